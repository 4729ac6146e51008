// Picks a customer of the marina by name, searching the registry as the user types.
import { Select } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { call, type Api } from "../api/client";

export function CustomerPicker(props: {
  api: Api;
  marinaId: string;
  label: string;
  value: string | undefined;
  /** The name of the chosen customer when known, so the field shows it before any search. */
  valueName?: string;
  onChange: (id: string | undefined, name: string | undefined) => void;
  required?: boolean;
  error?: ReactNode;
  description?: ReactNode;
  w?: number | string;
  miw?: number | string;
}) {
  const { t } = useTranslation();
  const [search, setSearch] = useState("");
  // The name of the customer last chosen here, so the field keeps showing it whatever the search finds.
  const [chosen, setChosen] = useState<{ id: string; name: string } | undefined>();
  const [q] = useDebouncedValue(search, 250);
  const found = useQuery({
    // Outside every area's keys: a record changed elsewhere does not make the search stale.
    queryKey: ["customer-search", props.marinaId, q],
    queryFn: () =>
      call(
        props.api.GET("/api/admin/v1/marinas/{marinaId}/customers", {
          params: { path: { marinaId: props.marinaId }, query: { q: q === "" ? undefined : q, limit: 20 } },
        }),
      ),
    // The last answer stays listed while the next one is on its way.
    placeholderData: keepPreviousData,
  });
  const options = (found.data?.items ?? []).map((c) => ({ value: c.id, label: c.display_name }));
  if (props.value !== undefined && !options.some((o) => o.value === props.value)) {
    const name = chosen?.id === props.value ? chosen.name : props.valueName;
    options.unshift({ value: props.value, label: name ?? props.value });
  }
  return (
    <Select
      label={props.label}
      description={props.description}
      placeholder={t("common.customerSearch")}
      data={options}
      value={props.value ?? null}
      onChange={(v, o) => {
        if (v !== null && o) setChosen({ id: v, name: o.label });
        props.onChange(v ?? undefined, o?.label);
      }}
      searchable
      clearable={!props.required}
      withAsterisk={props.required}
      searchValue={search}
      onSearchChange={setSearch}
      filter={({ options: o }) => o}
      nothingFoundMessage={t("common.noCustomer")}
      error={props.error}
      w={props.w}
      miw={props.miw}
      comboboxProps={{ withinPortal: true }}
    />
  );
}
