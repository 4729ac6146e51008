// Small pieces the rights pages share: dates and money in the user's locale, the state badge,
// a labelled figure, typed links, and the customer picker that searches the registry.
import { Anchor, Paper, Select, Stack, Text, type AnchorProps } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { useQuery } from "@tanstack/react-query";
import { createLink } from "@tanstack/react-router";
import { call, type Api } from "@vorlo/shared/api/client";
import { formatCivilDate, formatMoney, formatQuantity } from "@vorlo/shared/format/money";
import { forwardRef, useState, type AnchorHTMLAttributes, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

export const CURRENCY = "EUR";

const AnchorBase = forwardRef<HTMLAnchorElement, AnchorProps & AnchorHTMLAttributes<HTMLAnchorElement>>(function AnchorBase(props, ref) {
  return <Anchor ref={ref} {...props} />;
});
/** A Mantine link to a typed route of the console. */
export const AnchorLink = createLink(AnchorBase);

export function useFormat() {
  const { i18n } = useTranslation();
  const locale = i18n.language === "en" ? "en-GB" : "it-IT";
  return {
    locale,
    money: (cents: number | undefined | null) => (cents === undefined || cents === null ? "—" : formatMoney(cents, CURRENCY, locale)),
    date: (d: string | undefined | null) => (d ? formatCivilDate(d.slice(0, 10), locale) : "—"),
    instant: (t: string | undefined | null) =>
      t ? new Intl.DateTimeFormat(locale, { dateStyle: "short", timeStyle: "short" }).format(new Date(t)) : "—",
    /** Basis points as a percentage: 5000 → "50 %". */
    percent: (bp: number | undefined | null) => (bp === undefined || bp === null ? "—" : `${formatQuantity(bp * 10, locale)} %`),
  };
}

const STATE_COLOURS: Record<string, string> = {
  active: "green",
  draft: "orange",
  awaiting_signature: "yellow",
  completed: "green",
  transferred: "gray",
  ended: "gray",
  cancelled: "gray",
  discarded: "gray",
  archived: "gray",
  approved: "green",
  closed: "gray",
  issued: "blue",
  scheduled: "orange",
  partially_paid: "yellow",
  paid: "green",
};

/** A state as a word with a coloured edge: the colour only repeats what the word says. */
export function StateBadge({ state, label, testId }: { state: string; label: string; testId?: string }) {
  const colour = STATE_COLOURS[state] ?? "blue";
  return (
    <Text
      span
      size="xs"
      fw={600}
      data-state={state}
      data-testid={testId}
      style={{
        display: "inline-block",
        whiteSpace: "nowrap",
        padding: "1px 8px",
        borderRadius: 4,
        borderLeft: `4px solid var(--mantine-color-${colour}-6)`,
        background: `var(--mantine-color-${colour}-0)`,
        color: "var(--mantine-color-dark-9)",
      }}
    >
      {label}
    </Text>
  );
}

export function Figure({ label, value, testId }: { label: string; value: ReactNode; testId?: string }) {
  return (
    <Stack gap={0} data-testid={testId}>
      <Text size="xs" c="gray.7">
        {label}
      </Text>
      <Text fw={600} size="lg" component="div" style={{ fontVariantNumeric: "tabular-nums" }}>
        {value}
      </Text>
    </Stack>
  );
}

/** Picks a customer of the marina by name, searching the registry as the user types. */
export function CustomerPicker(props: {
  api: Api;
  marinaId: string;
  label: string;
  value: string | undefined;
  valueName?: string;
  onChange: (id: string | undefined, name: string | undefined) => void;
  required?: boolean;
  error?: ReactNode;
  w?: number | string;
}) {
  const { t } = useTranslation();
  const [search, setSearch] = useState("");
  const [chosen, setChosen] = useState<{ id: string; name: string } | undefined>();
  const [q] = useDebouncedValue(search, 250);
  const found = useQuery({
    queryKey: ["rights-customer-search", props.marinaId, q],
    queryFn: () =>
      call(
        props.api.GET("/api/admin/v1/marinas/{marinaId}/customers", {
          params: { path: { marinaId: props.marinaId }, query: { q: q === "" ? undefined : q, limit: 20 } },
        }),
      ),
  });
  const options = (found.data?.items ?? []).map((c) => ({ value: c.id, label: c.display_name }));
  if (props.value !== undefined && !options.some((o) => o.value === props.value)) {
    const name = chosen?.id === props.value ? chosen.name : props.valueName;
    options.unshift({ value: props.value, label: name ?? props.value });
  }
  return (
    <Select
      label={props.label}
      placeholder={t("rights.common.customerSearch")}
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
      nothingFoundMessage={t("rights.common.noCustomer")}
      error={props.error}
      w={props.w}
      comboboxProps={{ withinPortal: true }}
    />
  );
}

/** A boxed notice on the page: a coloured edge, a dark title and text, so contrast holds on any colour. */
export function Notice({ tone, title, children, role }: { tone: "green" | "blue" | "orange" | "red"; title: string; children: ReactNode; role?: string }) {
  return (
    <Paper withBorder p="sm" role={role} style={{ borderLeft: `4px solid var(--mantine-color-${tone}-6)` }}>
      <Text fw={600} size="sm" mb={4}>
        {title}
      </Text>
      <div style={{ fontSize: "var(--mantine-font-size-sm)" }}>{children}</div>
    </Paper>
  );
}

/** A budget's name with its year, unless the name already says it ("Spese comuni 2026"). */
export function budgetName(b: { name: string; year: number }): string {
  const name = b.name.trim();
  if (name === "") return String(b.year);
  return name.includes(String(b.year)) ? name : `${name} ${b.year}`;
}
