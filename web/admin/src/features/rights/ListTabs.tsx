// The lists of the rights page: transfers, management mandates and the holders' instalments.
import { Anchor, Button, Checkbox, Group, Paper, Select, Stack } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useNavigate } from "@tanstack/react-router";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import {
  fileUrl,
  useAccrueMandates,
  useInstallments,
  useMandates,
  useSettleInstallment,
  useTransfers,
  type HolderInstallment,
  type Mandate,
  type Transfer,
} from "./api";
import { BulkSettleDialog, PickBar, settleable } from "./BulkSettle";
import { CustomerPicker, StateBadge, useFormat } from "./common";
import { ConfirmDialog } from "./parts";
import type { RightsTabProps } from "./RightsPage";
import { INSTALLMENT_SOURCES, INSTALLMENT_STATES, MANDATE_STATES, TRANSFER_STATES } from "./search";

function holders(list: Transfer["to_holders"]): string {
  return list.map((h) => `${h.customer.display_name ?? h.customer.id} (${h.share_millis}‰)`).join(", ");
}

export function TransfersTab(props: RightsTabProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const { search, setSearch } = props;
  const f = { status: search.tstatus };
  const pages = useCursorPages(search.cursor, (c) => setSearch({ cursor: c }), JSON.stringify(f));
  const list = useTransfers(props.api, props.marinaId, f, pages.cursor);
  const columns: Column<Transfer>[] = [
    { id: "effective", header: t("rights.transfer.effective"), cell: (x) => <span style={{ whiteSpace: "nowrap" }}>{fmt.date(x.effective_on)}</span> },
    { id: "from", header: t("rights.transfer.from"), cell: (x) => holders(x.from_holders), wide: true },
    { id: "to", header: t("rights.transfer.to"), cell: (x) => holders(x.to_holders) },
    { id: "status", header: t("rights.transfer.status"), cell: (x) => <StateBadge state={x.status} label={t(`rights.transferStates.${x.status}`)} /> },
  ];
  return (
    <Stack gap="sm">
      <Paper withBorder p="sm" component="form" role="search" aria-label={t("rights.transfers.filters")} onSubmit={(e) => e.preventDefault()}>
        <Select
          label={t("rights.transfer.status")}
          data={TRANSFER_STATES.map((s) => ({ value: s, label: t(`rights.transferStates.${s}`) }))}
          value={search.tstatus ?? null}
          onChange={(v) => setSearch({ tstatus: (v ?? undefined) as typeof search.tstatus })}
          clearable
          placeholder={t("rights.common.all")}
          w={200}
        />
      </Paper>
      <DataTable
        label={t("rights.transfers.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(x) => x.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={(x) => void navigate({ to: "/$marina/rights/transfers/$transferId", params: { marina: props.slug, transferId: x.id } })}
        rowName={(x) => t("rights.transfer.titleOf", { date: fmt.date(x.effective_on) })}
        rowTone={(x) => (x.status === "cancelled" ? "muted" : undefined)}
        empty={{ title: t("rights.transfers.empty"), hint: t("rights.transfers.emptyHint") }}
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

export function MandatesTab(props: RightsTabProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const { search, setSearch } = props;
  const f = { status: search.mstatus };
  const pages = useCursorPages(search.cursor, (c) => setSearch({ cursor: c }), JSON.stringify(f));
  const list = useMandates(props.api, props.marinaId, f, pages.cursor);
  const action = useActionKey();
  const accrue = useAccrueMandates(props.api, props.marinaId, action);
  const columns: Column<Mandate>[] = [
    { id: "period", header: t("rights.mandate.period"), cell: (m) => <span style={{ whiteSpace: "nowrap" }}>{`${fmt.date(m.from_on)} – ${fmt.date(m.to_on)}`}</span> },
    { id: "share", header: t("rights.mandate.ownerShare"), cell: (m) => fmt.percent(m.owner_share_bp), align: "right" },
    { id: "revenue", header: t("rights.mandate.revenue"), cell: (m) => fmt.money(m.revenue_cents), align: "right", wide: true },
    { id: "owner", header: t("rights.mandate.ownerAmount"), cell: (m) => fmt.money(m.owner_share_cents), align: "right" },
    { id: "status", header: t("rights.mandate.status"), cell: (m) => <StateBadge state={m.status} label={t(`rights.mandateStates.${m.status}`)} /> },
  ];
  return (
    <Stack gap="sm">
      <Group justify="space-between" align="flex-end" wrap="wrap">
        <Paper withBorder p="sm" component="form" role="search" aria-label={t("rights.mandates.filters")} onSubmit={(e) => e.preventDefault()}>
          <Select
            label={t("rights.mandate.status")}
            data={MANDATE_STATES.map((s) => ({ value: s, label: t(`rights.mandateStates.${s}`) }))}
            value={search.mstatus ?? null}
            onChange={(v) => setSearch({ mstatus: (v ?? undefined) as typeof search.mstatus })}
            clearable
            placeholder={t("rights.common.all")}
            w={200}
          />
        </Paper>
        <Button
          variant="default"
          loading={accrue.isPending}
          onClick={() =>
            accrue.mutate(undefined, {
              onSuccess: (r) => notifications.show({ color: "green", message: t("rights.mandates.accrued", { count: r.rows }) }),
              onError: (err) => handleProblem(t, err),
            })
          }
        >
          {t("rights.mandates.accrue")}
        </Button>
      </Group>
      <DataTable
        label={t("rights.mandates.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(m) => m.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={(m) => void navigate({ to: "/$marina/rights/mandates/$mandateId", params: { marina: props.slug, mandateId: m.id } })}
        rowName={(m) => t("rights.mandate.titleOf", { from: fmt.date(m.from_on) })}
        rowTone={(m) => (m.status === "active" ? undefined : "muted")}
        empty={{ title: t("rights.mandates.empty"), hint: t("rights.mandates.emptyHint") }}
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

export function InstallmentsTab(props: RightsTabProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const { search, setSearch } = props;
  const f = { status: search.istatus, source: search.source, customer: search.customer };
  const pages = useCursorPages(search.cursor, (c) => setSearch({ cursor: c }), JSON.stringify(f));
  const list = useInstallments(props.api, props.marinaId, f, pages.cursor);
  const action = useActionKey();
  const settle = useSettleInstallment(props.api, props.marinaId, action);
  const [settling, setSettling] = useState<HolderInstallment | undefined>();
  const [method, setMethod] = useState<"bank_transfer" | "cash" | "card_pos" | "cheque" | "other">("bank_transfer");
  // The instalments picked for one settlement, kept across pages and filters until settled.
  const [picked, setPicked] = useState<ReadonlyMap<string, HolderInstallment>>(new Map());
  const [settlingMany, setSettlingMany] = useState(false);
  const pick = (rows: readonly HolderInstallment[], on: boolean) =>
    setPicked((m) => {
      const n = new Map(m);
      for (const i of rows) {
        if (on) n.set(i.id, i);
        else n.delete(i.id);
      }
      return n;
    });
  const pageRows = list.data?.items ?? [];
  const columns: Column<HolderInstallment>[] = [
    {
      id: "pick",
      header: t("rights.bulkSettle.pick"),
      cell: (i) =>
        settleable(i) ? (
          <Checkbox
            aria-label={t("rights.bulkSettle.pickRow", { name: i.customer.display_name ?? i.customer.id, due: fmt.date(i.due_on), amount: fmt.money(i.amount_cents) })}
            checked={picked.has(i.id)}
            onChange={(e) => pick([i], e.currentTarget.checked)}
          />
        ) : null,
      width: 48,
    },
    { id: "due", header: t("rights.installment.due"), cell: (i) => <span style={{ whiteSpace: "nowrap" }}>{fmt.date(i.due_on)}</span> },
    { id: "customer", header: t("rights.installment.customer"), cell: (i) => i.customer.display_name ?? i.customer.id },
    { id: "source", header: t("rights.installment.source"), cell: (i) => t(`rights.sources.${i.source_type}`), wide: true },
    { id: "amount", header: t("rights.installment.amount"), cell: (i) => fmt.money(i.amount_cents), align: "right" },
    {
      id: "status",
      header: t("rights.installment.status"),
      cell: (i) => (
        <Group gap={4} wrap="nowrap">
          <StateBadge state={i.status} label={t(`rights.installmentStates.${i.status}`)} />
          {i.overdue && <StateBadge state="overdue" label={t("rights.installmentStates.overdue")} />}
        </Group>
      ),
    },
    {
      id: "actions",
      header: t("rights.common.actions"),
      cell: (i) =>
        i.status === "issued" || i.status === "partially_paid" ? (
          <Button size="compact-xs" variant="light" onClick={() => setSettling(i)}>
            {t("rights.installment.settle")}
          </Button>
        ) : i.charge_id ? (
          <Anchor size="sm" onClick={() => void navigate({ to: "/$marina/billing/charges/$chargeId", params: { marina: props.slug, chargeId: i.charge_id ?? "" } })}>
            {t("rights.installment.charge")}
          </Anchor>
        ) : null,
      wide: true,
    },
  ];
  const download = fileUrl(`/api/admin/v1/marinas/${props.marinaId}/holder-installments`, {
    status: f.status,
    source_type: f.source,
    customer_id: f.customer,
    format: "csv",
  });
  return (
    <Stack gap="sm">
      <Paper withBorder p="sm" component="form" role="search" aria-label={t("rights.installments.filters")} onSubmit={(e) => e.preventDefault()}>
        <Group align="flex-end" gap="sm" wrap="wrap">
          <Select
            label={t("rights.installment.status")}
            data={INSTALLMENT_STATES.map((s) => ({ value: s, label: t(`rights.installmentStates.${s}`) }))}
            value={search.istatus ?? null}
            onChange={(v) => setSearch({ istatus: (v ?? undefined) as typeof search.istatus })}
            clearable
            placeholder={t("rights.common.all")}
            w={180}
          />
          <Select
            label={t("rights.installment.source")}
            data={INSTALLMENT_SOURCES.map((s) => ({ value: s, label: t(`rights.sources.${s}`) }))}
            value={search.source ?? null}
            onChange={(v) => setSearch({ source: (v ?? undefined) as typeof search.source })}
            clearable
            placeholder={t("rights.common.all")}
            w={220}
          />
          <CustomerPicker
            api={props.api}
            marinaId={props.marinaId}
            label={t("rights.installment.customer")}
            value={search.customer}
            onChange={(id) => setSearch({ customer: id })}
            w={240}
          />
          <Anchor href={download} size="sm" download mb={8}>
            {t("rights.common.downloadCsv")}
          </Anchor>
        </Group>
      </Paper>
      <PickBar
        picked={picked}
        pageRows={pageRows}
        onPickPage={(on) => pick(pageRows.filter(settleable), on)}
        onClear={() => setPicked(new Map())}
        onSettle={() => setSettlingMany(true)}
      />
      <DataTable
        label={t("rights.installments.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(i) => i.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        rowTone={(i) => (i.status === "cancelled" ? "muted" : undefined)}
        empty={{ title: t("rights.installments.empty") }}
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
      {settlingMany && (
        <BulkSettleDialog
          api={props.api}
          marinaId={props.marinaId}
          items={[...picked.values()]}
          onLeaveOut={(ids) => pick(ids.map((id) => picked.get(id)).filter((i) => i !== undefined), false)}
          onClose={() => setSettlingMany(false)}
          onDone={() => {
            setSettlingMany(false);
            setPicked(new Map());
          }}
        />
      )}
      {settling && (
        <ConfirmDialog
          title={t("rights.installment.settleTitle")}
          explain={t("rights.installment.settleExplain", {
            amount: fmt.money(settling.amount_cents),
            name: settling.customer.display_name ?? settling.customer.id,
          })}
          confirm={t("rights.installment.settle")}
          busy={settle.isPending}
          onClose={() => setSettling(undefined)}
          onConfirm={() =>
            settle.mutate(
              { item: settling, method },
              {
                onSuccess: () => {
                  notifications.show({ color: "green", message: t("rights.installment.settled") });
                  setSettling(undefined);
                },
                onError: (err) => handleProblem(t, err, { onReload: () => setSettling(undefined) }),
              },
            )
          }
        >
          <Select
            label={t("rights.installment.method")}
            data={(["bank_transfer", "cash", "card_pos", "cheque", "other"] as const).map((m) => ({ value: m, label: t(`rights.methods.${m}`) }))}
            value={method}
            onChange={(v) => v && setMethod(v as typeof method)}
            allowDeselect={false}
            withAsterisk
          />
        </ConfirmDialog>
      )}
    </Stack>
  );
}
