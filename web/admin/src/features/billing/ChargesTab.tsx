// The charge list: filters in the URL, the totals of the filtered set from the server, rows that
// open the charge, and the downloads of the same set.
import { Anchor, Button, Checkbox, Group, Paper, Select, SimpleGrid, Stack, Text, TextInput } from "@mantine/core";
import { useNavigate } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { NewChargeDialog } from "./NewChargeDialog";
import { chargeQuery, fileUrl, useChargeTotals, useCharges, type Charge } from "./api";
import { CustomerPicker, Figure, StateBadge, useFormat } from "./common";
import { CHARGE_STATES, ORIGINS, filtersOutsideTotals, type BillingSearch, type ChargeFilters } from "./search";

export function ChargesTab(props: {
  api: Api;
  marinaId: string;
  slug: string;
  search: BillingSearch;
  setSearch: (patch: Partial<BillingSearch>) => void;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const { search, setSearch } = props;
  const f: ChargeFilters = {
    state: search.state,
    origin: search.origin,
    customer: search.customer,
    dueFrom: search.dueFrom,
    dueTo: search.dueTo,
    overdue: search.overdue,
    revenueClass: search.revenueClass,
    q: search.q,
  };
  const pages = useCursorPages(search.cursor, (c) => setSearch({ cursor: c }), JSON.stringify(f));
  const list = useCharges(props.api, props.marinaId, f, pages.cursor);
  const totals = useChargeTotals(props.api, props.marinaId, f);
  const outside = filtersOutsideTotals(f);
  const [creating, setCreating] = useState(false);

  const columns: Column<Charge>[] = [
    { id: "number", header: t("billing.charge.number"), cell: (c) => <span style={{ whiteSpace: "nowrap" }}>{c.number}</span> },
    { id: "customer", header: t("billing.charge.customer"), cell: (c) => c.customer?.display_name ?? "—" },
    { id: "description", header: t("billing.charge.description"), cell: (c) => c.description, wide: true },
    { id: "origin", header: t("billing.charge.origin"), cell: (c) => t(`billing.origins.${c.origin_type}`, { defaultValue: c.origin_type }), wide: true },
    { id: "issued", header: t("billing.charge.issued"), cell: (c) => fmt.date(c.issued_on), wide: true },
    { id: "due", header: t("billing.charge.due"), cell: (c) => fmt.date(c.due_on), wide: true },
    {
      id: "state",
      header: t("billing.charge.state"),
      cell: (c) => <StateBadge state={c.payment_status} label={t(`billing.states.${c.payment_status}`)} />,
    },
    { id: "total", header: t("billing.charge.total"), cell: (c) => fmt.money(c.total_cents), align: "right" },
    { id: "residual", header: t("billing.charge.residual"), cell: (c) => fmt.money(c.residual_cents), align: "right", wide: true },
  ];

  const download = (format: "csv" | "xlsx") =>
    fileUrl(`/api/admin/v1/marinas/${props.marinaId}/charges`, {
      ...Object.fromEntries(Object.entries(chargeQuery(f)).map(([k, v]) => [k, v === undefined ? undefined : String(v)])),
      format,
    });

  return (
    <Stack gap="sm">
      <Paper withBorder p="sm" component="form" role="search" aria-label={t("billing.charges.filters")} onSubmit={(e) => e.preventDefault()}>
        <Group align="flex-end" gap="sm" wrap="wrap">
          <TextInput
            label={t("billing.charges.search")}
            defaultValue={search.q ?? ""}
            key={`q-${search.q ?? ""}`}
            onKeyDown={(e) => {
              if (e.key === "Enter") setSearch({ q: e.currentTarget.value.trim() || undefined });
            }}
            onBlur={(e) => setSearch({ q: e.currentTarget.value.trim() || undefined })}
            w={180}
          />
          <Select
            label={t("billing.charge.state")}
            data={CHARGE_STATES.map((s) => ({ value: s, label: t(`billing.states.${s}`) }))}
            value={search.state ?? null}
            onChange={(v) => setSearch({ state: (v ?? undefined) as ChargeFilters["state"] })}
            clearable
            placeholder={t("billing.common.all")}
            w={170}
          />
          <Select
            label={t("billing.charge.origin")}
            data={ORIGINS.map((s) => ({ value: s, label: t(`billing.origins.${s}`) }))}
            value={search.origin ?? null}
            onChange={(v) => setSearch({ origin: (v ?? undefined) as ChargeFilters["origin"] })}
            clearable
            placeholder={t("billing.common.all")}
            w={190}
          />
          <CustomerPicker
            api={props.api}
            marinaId={props.marinaId}
            label={t("billing.charge.customer")}
            value={search.customer}
            onChange={(id) => setSearch({ customer: id })}
            w={220}
          />
          <TextInput
            type="date"
            label={t("billing.charges.dueFrom")}
            value={search.dueFrom ?? ""}
            onChange={(e) => setSearch({ dueFrom: e.currentTarget.value || undefined })}
            w={160}
          />
          <TextInput
            type="date"
            label={t("billing.charges.dueTo")}
            value={search.dueTo ?? ""}
            onChange={(e) => setSearch({ dueTo: e.currentTarget.value || undefined })}
            w={160}
          />
          <TextInput
            label={t("billing.charge.revenueClass")}
            defaultValue={search.revenueClass ?? ""}
            key={`rc-${search.revenueClass ?? ""}`}
            onKeyDown={(e) => {
              if (e.key === "Enter") setSearch({ revenueClass: e.currentTarget.value.trim() || undefined });
            }}
            onBlur={(e) => setSearch({ revenueClass: e.currentTarget.value.trim() || undefined })}
            w={150}
          />
          <Checkbox
            label={t("billing.charges.overdue")}
            checked={search.overdue === true}
            onChange={(e) => setSearch({ overdue: e.currentTarget.checked || undefined })}
            mb={8}
          />
          <Button
            variant="subtle"
            onClick={() =>
              setSearch({
                state: undefined,
                origin: undefined,
                customer: undefined,
                dueFrom: undefined,
                dueTo: undefined,
                overdue: undefined,
                revenueClass: undefined,
                q: undefined,
              })
            }
          >
            {t("billing.common.clearFilters")}
          </Button>
        </Group>
      </Paper>

      <Paper withBorder p="sm" aria-label={t("billing.charges.totals")} role="region" data-testid="charge-totals">
        <SimpleGrid cols={{ base: 2, sm: 3, lg: 6 }} spacing="sm">
          {(["total", "not_due", "d0_30", "d31_60", "d61_90", "d90_plus"] as const).map((b) => (
            <Figure
              key={b}
              label={t(`billing.ageing.${b}`)}
              value={totals.data ? fmt.money(totals.data[`${b}_cents`]) : "…"}
              testId={`totals-${b}`}
            />
          ))}
        </SimpleGrid>
        {outside.length > 0 && (
          <Text size="xs" c="gray.7" mt={6}>
            {t("billing.charges.totalsIgnore", { filters: outside.map((k) => t(`billing.charges.filterNames.${k}`)).join(", ") })}
          </Text>
        )}
        {totals.isError && (
          <Text size="xs" c="red.8" mt={6}>
            {t("billing.charges.totalsFailed")}
          </Text>
        )}
      </Paper>

      <Group justify="space-between" gap="xs">
        <Group gap="xs">
          <Anchor href={download("csv")} size="sm" download>
            {t("billing.common.downloadCsv")}
          </Anchor>
          <Anchor href={download("xlsx")} size="sm" download>
            {t("billing.common.downloadXlsx")}
          </Anchor>
        </Group>
        <Button onClick={() => setCreating(true)}>{t("billing.newCharge.title")}</Button>
      </Group>
      {creating && <NewChargeDialog api={props.api} marinaId={props.marinaId} slug={props.slug} onClose={() => setCreating(false)} />}

      <DataTable
        label={t("billing.charges.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(c) => c.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={(c) => void navigate({ to: "/$marina/billing/charges/$chargeId", params: { marina: props.slug, chargeId: c.id } })}
        rowName={(c) => t("billing.charge.titleOf", { number: c.number })}
        rowTone={(c) => (c.payment_status === "cancelled" ? "muted" : undefined)}
        empty={{ title: t("billing.charges.empty"), hint: t("billing.charges.emptyHint") }}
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
