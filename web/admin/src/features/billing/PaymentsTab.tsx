// The payment list with its filters in the URL, and the action that records one.
import { Anchor, Button, Checkbox, Group, Paper, Select, Stack, TextInput } from "@mantine/core";
import { useNavigate } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { fileUrl, usePayments, type Payment, type PaymentFilters } from "./api";
import { CustomerPicker, useFormat } from "./common";
import { RecordPaymentDialog } from "./RecordPaymentDialog";
import { PAYMENT_METHODS, type BillingSearch } from "./search";

export function PaymentsTab(props: {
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
  const [recording, setRecording] = useState(false);
  const f: PaymentFilters = { method: search.method, customer: search.customer, from: search.from, to: search.to, unallocated: search.unallocated };
  const pages = useCursorPages(search.cursor, (c) => setSearch({ cursor: c }), JSON.stringify(f));
  const list = usePayments(props.api, props.marinaId, f, pages.cursor);
  const open = (p: Payment) => void navigate({ to: "/$marina/billing/payments/$paymentId", params: { marina: props.slug, paymentId: p.id } });

  const columns: Column<Payment>[] = [
    { id: "number", header: t("billing.payment.number"), cell: (p) => <span style={{ whiteSpace: "nowrap" }}>{p.number}</span> },
    { id: "date", header: t("billing.payment.receivedOn"), cell: (p) => fmt.date(p.received_on), wide: true },
    { id: "customer", header: t("billing.charge.customer"), cell: (p) => p.customer?.display_name ?? "—" },
    { id: "method", header: t("billing.payment.method"), cell: (p) => t(`billing.methods.${p.method}`), wide: true },
    { id: "kind", header: t("billing.payment.kind"), cell: (p) => t(`billing.kinds.${p.kind}`), wide: true },
    { id: "amount", header: t("billing.payment.amount"), cell: (p) => fmt.money(p.amount_cents, p.currency), align: "right" },
    { id: "allocated", header: t("billing.payment.allocated"), cell: (p) => fmt.money(p.allocated_cents, p.currency), align: "right", wide: true },
    { id: "unallocated", header: t("billing.payment.unallocated"), cell: (p) => fmt.money(p.unallocated_cents, p.currency), align: "right", wide: true },
  ];

  return (
    <Stack gap="sm">
      <Paper withBorder p="sm" component="form" role="search" aria-label={t("billing.payments.filters")} onSubmit={(e) => e.preventDefault()}>
        <Group align="flex-end" gap="sm" wrap="wrap">
          <Select
            label={t("billing.payment.method")}
            data={PAYMENT_METHODS.map((m) => ({ value: m, label: t(`billing.methods.${m}`) }))}
            value={search.method ?? null}
            onChange={(v) => setSearch({ method: (v ?? undefined) as BillingSearch["method"] })}
            clearable
            placeholder={t("billing.common.all")}
            w={180}
          />
          <CustomerPicker
            api={props.api}
            marinaId={props.marinaId}
            label={t("billing.charge.customer")}
            value={search.customer}
            onChange={(id) => setSearch({ customer: id })}
            w={220}
          />
          <TextInput type="date" label={t("billing.payments.from")} value={search.from ?? ""} onChange={(e) => setSearch({ from: e.currentTarget.value || undefined })} w={160} />
          <TextInput type="date" label={t("billing.payments.to")} value={search.to ?? ""} onChange={(e) => setSearch({ to: e.currentTarget.value || undefined })} w={160} />
          <Checkbox
            label={t("billing.payments.unallocatedOnly")}
            checked={search.unallocated === true}
            onChange={(e) => setSearch({ unallocated: e.currentTarget.checked || undefined })}
            mb={8}
          />
        </Group>
      </Paper>
      <Group justify="space-between" gap="xs">
        <Group gap="xs">
          {(["csv", "xlsx"] as const).map((format) => (
            <Anchor
              key={format}
              size="sm"
              download
              href={fileUrl(`/api/admin/v1/marinas/${props.marinaId}/payments/export`, { from: search.from, to: search.to, method: search.method, format })}
            >
              {t(format === "csv" ? "billing.common.downloadCsv" : "billing.common.downloadXlsx")}
            </Anchor>
          ))}
        </Group>
        <Button onClick={() => setRecording(true)}>{t("billing.payment.record")}</Button>
      </Group>
      <DataTable
        label={t("billing.payments.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(p) => p.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={open}
        rowName={(p) => t("billing.payment.titleOf", { number: p.number })}
        empty={{ title: t("billing.payments.empty"), hint: t("billing.payments.emptyHint") }}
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
      {recording && (
        <RecordPaymentDialog api={props.api} marinaId={props.marinaId} opened onClose={() => setRecording(false)} onDone={open} />
      )}
    </Stack>
  );
}
