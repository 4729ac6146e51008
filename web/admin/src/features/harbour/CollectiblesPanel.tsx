// What the dock hand collects on the pontoon: the open charges of the contracts whose boat is in
// port on the chosen day, with who owes them, for which boat and contract.
import { Anchor, Stack, Text } from "@mantine/core";
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { Link, useNavigate } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { call, type Api, type Schemas } from "@vorlo/shared/api/client";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { formatCivilDate, formatMoney } from "@vorlo/shared/format/money";

type Collectible = Schemas["Collectible"];

export function CollectiblesPanel(props: {
  api: Api;
  marinaId: string;
  slug: string;
  date: string;
  currency: string;
  cursor: string | undefined;
  onCursor: (c: string | undefined) => void;
}) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const navigate = useNavigate();
  const pages = useCursorPages(props.cursor, props.onCursor, props.date);
  const list = useQuery({
    queryKey: ["billing", props.marinaId, "collectibles", props.date, pages.cursor ?? ""],
    queryFn: () =>
      call(
        props.api.GET("/api/admin/v1/marinas/{marinaId}/collectibles", {
          params: { path: { marinaId: props.marinaId }, query: { date: props.date, cursor: pages.cursor, limit: 50 } },
        }),
      ),
    placeholderData: keepPreviousData,
  });
  const columns: Column<Collectible>[] = [
    { id: "number", header: t("harbour.collect.number"), cell: (c) => c.number },
    {
      id: "customer",
      header: t("harbour.collect.customer"),
      cell: (c) => (
        <Anchor component={Link} to={"/$marina/registry/customers/$id" as never} params={{ marina: props.slug, id: c.customer_id } as never} size="sm">
          {c.customer_display_name ?? c.customer_id}
        </Anchor>
      ),
    },
    {
      id: "vessel",
      header: t("harbour.collect.vessel"),
      cell: (c) => (
        <Anchor component={Link} to={"/$marina/registry/vessels/$id" as never} params={{ marina: props.slug, id: c.vessel.id } as never} size="sm">
          {c.vessel.name}
        </Anchor>
      ),
    },
    {
      id: "contract",
      header: t("harbour.collect.contract"),
      wide: true,
      cell: (c) => (
        <Anchor component={Link} to={"/$marina/contracts/$id" as never} params={{ marina: props.slug, id: c.contract_id } as never} size="sm">
          {c.contract_code}
        </Anchor>
      ),
    },
    { id: "description", header: t("harbour.collect.description"), wide: true, cell: (c) => c.description },
    { id: "due", header: t("harbour.collect.due"), cell: (c) => formatCivilDate(c.due_on, lang) },
    { id: "residual", header: t("harbour.collect.residual"), align: "right", cell: (c) => formatMoney(c.residual_cents, props.currency, lang) },
  ];
  return (
    <Stack gap="xs" data-testid="collectibles">
      <Text size="sm" c="gray.7">
        {t("harbour.collect.intro", { date: formatCivilDate(props.date, lang) })}
      </Text>
      <DataTable
        label={t("harbour.collect.label", { date: formatCivilDate(props.date, lang) })}
        columns={columns}
        rows={list.data?.items}
        rowKey={(c) => c.charge_id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={(c) => void navigate({ to: "/$marina/billing/charges/$chargeId", params: { marina: props.slug, chargeId: c.charge_id } })}
        rowName={(c) => t("harbour.collect.open", { number: c.number })}
        empty={{ title: t("harbour.collect.empty") }}
        footer={
          <CursorPager
            page={pages.page}
            hasNext={!!list.data?.next_cursor}
            onPrevious={pages.previous}
            onNext={() => list.data?.next_cursor && pages.next(list.data.next_cursor)}
            busy={list.isFetching}
          />
        }
      />
    </Stack>
  );
}
