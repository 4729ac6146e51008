// A customer's statement: what was charged and paid in a period, with the running balance and
// the same statement as PDF or CSV.
import { Breadcrumbs, Button, Group, Paper, SimpleGrid, Stack, Text, TextInput } from "@mantine/core";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { useTranslation } from "react-i18next";
import { fileUrl, useCustomerDashboard, useStatement } from "./api";
import { AnchorLink, Figure, useFormat } from "./common";
import { RecordPaymentDialog } from "./RecordPaymentDialog";
import { useState } from "react";
import { NewChargeDialog } from "./NewChargeDialog";
import { SepaSection } from "./SepaSection";

type Row = Schemas["StatementRow"];

export function StatementPage(props: {
  api: Api;
  marinaId: string;
  marinaName: string;
  slug: string;
  customerId: string;
  from?: string;
  to?: string;
  setPeriod: (p: { from?: string; to?: string }) => void;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const [paying, setPaying] = useState(false);
  const [charging, setCharging] = useState(false);
  const q = useStatement(props.api, props.marinaId, props.customerId, props.from, props.to);
  const dash = useCustomerDashboard(props.api, props.marinaId, props.customerId);
  const d = dash.data;
  const next = d?.future_installments?.[0];
  const s = q.data;
  const name = s?.customer.display_name;
  const link = (r: Row) =>
    r.id === undefined ? (
      r.number
    ) : r.kind.startsWith("charge") ? (
      <AnchorLink to="/$marina/billing/charges/$chargeId" params={{ marina: props.slug, chargeId: r.id }}>
        {r.number}
      </AnchorLink>
    ) : r.kind.startsWith("payment") ? (
      <AnchorLink to="/$marina/billing/payments/$paymentId" params={{ marina: props.slug, paymentId: r.id }}>
        {r.number}
      </AnchorLink>
    ) : (
      r.number
    );
  const columns: Column<Row>[] = [
    { id: "date", header: t("billing.statement.date"), cell: (r) => fmt.date(r.date), wide: true },
    { id: "number", header: t("billing.statement.document"), cell: (r) => <span style={{ whiteSpace: "nowrap" }}>{link(r)}</span> },
    {
      id: "description",
      header: t("billing.charge.description"),
      // Payment rows are described by their method's code: the method's name reads better.
      cell: (r) => (r.kind === "charge" ? r.description : t(`billing.methods.${r.description}`, { defaultValue: r.description })),
      wide: true,
    },
    { id: "due", header: t("billing.charge.due"), cell: (r) => fmt.date(r.due_on), wide: true },
    { id: "debit", header: t("billing.statement.debit"), cell: (r) => (r.debit_cents ? fmt.money(r.debit_cents) : ""), align: "right" },
    { id: "credit", header: t("billing.statement.credit"), cell: (r) => (r.credit_cents ? fmt.money(r.credit_cents) : ""), align: "right" },
    { id: "balance", header: t("billing.statement.balance"), cell: (r) => fmt.money(r.balance_cents), align: "right" },
  ];
  const file = (format: "pdf" | "csv") =>
    fileUrl(`/api/admin/v1/marinas/${props.marinaId}/customers/${props.customerId}/statement`, { from: props.from, to: props.to, format });
  return (
    <Stack gap="xs">
      <Breadcrumbs separator="›">
        <AnchorLink to="/$marina/billing" params={{ marina: props.slug }} size="sm">
          {t("areas.billing.title")}
        </AnchorLink>
        <Text size="sm">{name ?? "…"}</Text>
      </Breadcrumbs>
      <PageFrame
        title={name ? t("billing.statement.titleOf", { name }) : t("billing.statement.title")}
        marina={props.marinaName}
        actions={
          <>
            <Button variant="default" component="a" href={file("pdf")} download>
              {t("billing.statement.pdf")}
            </Button>
            <Button variant="default" component="a" href={file("csv")} download>
              {t("billing.common.downloadCsv")}
            </Button>
            <Button variant="default" onClick={() => setCharging(true)} disabled={s === undefined}>
              {t("billing.newCharge.title")}
            </Button>
            <Button onClick={() => setPaying(true)} disabled={s === undefined}>
              {t("billing.payment.record")}
            </Button>
          </>
        }
      >
        <Group align="flex-end" gap="sm" wrap="wrap">
          <TextInput type="date" label={t("billing.payments.from")} value={props.from ?? ""} onChange={(e) => props.setPeriod({ from: e.currentTarget.value || undefined, to: props.to })} w={170} />
          <TextInput type="date" label={t("billing.payments.to")} value={props.to ?? ""} onChange={(e) => props.setPeriod({ from: props.from, to: e.currentTarget.value || undefined })} w={170} />
          <AnchorLink size="sm" mb={8} to="/$marina/billing" params={{ marina: props.slug }} search={{ customer: props.customerId }}>
            {t("billing.statement.charges")}
          </AnchorLink>
        </Group>
        <Paper withBorder p="sm">
          <SimpleGrid cols={{ base: 2, sm: 4 }} spacing="sm">
            <Figure label={t("billing.statement.period")} value={s ? `${fmt.date(s.from)} – ${fmt.date(s.to)}` : "…"} />
            <Figure label={t("billing.statement.opening")} value={s ? fmt.money(s.opening_cents) : "…"} />
            <Figure label={t("billing.statement.closing")} value={s ? fmt.money(s.closing_cents) : "…"} testId="statement-closing" />
          </SimpleGrid>
          <SimpleGrid cols={{ base: 2, sm: 4 }} spacing="sm" mt="sm" role="group" aria-label={t("billing.statement.today")}>
            <Figure label={t("billing.statement.owedToday")} value={d ? fmt.money(d.arrears?.total_cents ?? 0) : "…"} testId="customer-owed" />
            <Figure
              label={t("billing.overview.overdue")}
              value={d ? fmt.money((d.arrears?.total_cents ?? 0) - (d.arrears?.not_due_cents ?? 0)) : "…"}
              testId="customer-overdue"
            />
            <Figure label={t("billing.overview.credit")} value={d ? fmt.money(d.credit_cents ?? 0) : "…"} testId="customer-credit" />
            <Figure
              label={t("billing.statement.nextInstalment")}
              value={d ? (next ? `${fmt.date(next.due_on)} · ${fmt.money(next.residual_cents)}` : "—") : "…"}
            />
          </SimpleGrid>
        </Paper>
        <DataTable
          label={t("billing.statement.table")}
          columns={columns}
          rows={s?.rows}
          rowKey={(r) => `${r.kind}-${r.id ?? r.number}-${r.date}`}
          loading={q.isPending}
          error={q.error ?? undefined}
          onRetry={() => void q.refetch()}
          empty={{ title: t("billing.statement.empty") }}
        />
        <SepaSection api={props.api} marinaId={props.marinaId} customerId={props.customerId} customerName={name} />
      </PageFrame>
      {charging && s && (
        <NewChargeDialog api={props.api} marinaId={props.marinaId} slug={props.slug} customer={{ id: s.customer.id, name: s.customer.display_name }} onClose={() => setCharging(false)} />
      )}
      {paying && s && (
        <RecordPaymentDialog api={props.api} marinaId={props.marinaId} opened onClose={() => setPaying(false)} customer={{ id: s.customer.id, name: s.customer.display_name }} />
      )}
    </Stack>
  );
}
