// The final account of a work order — what was quoted, what was done and what it cost, line by
// line — and its billings: a progress or final billing is shown as the server would charge it
// before it is made.
import { Button, Group, Modal, Stack, Table, Text, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { EmptyState, ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useBillings, useBillWorkOrder, useFinalAccount, type WorkOrder } from "./api";
import { Figure, StateBadge, useFormat, Scroll } from "./common";

type BillKind = Schemas["WorkOrderBillingInputKind"];

export function AccountSection({ api, marinaId, order, manager }: { api: Api; marinaId: string; order: WorkOrder; manager: boolean }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const account = useFinalAccount(api, marinaId, order.id);
  const billings = useBillings(api, marinaId, order.id);
  const action = useActionKey();
  const bill = useBillWorkOrder(api, marinaId, action);
  const [preview, setPreview] = useState<{ kind: BillKind; result: Schemas["WorkOrderBillingResult"] }>();

  const ask = (kind: BillKind) =>
    bill.mutate(
      { workOrderId: order.id, body: { kind }, dryRun: true },
      { onSuccess: (result) => setPreview({ kind, result }), onError: (err) => handleProblem(t, err) },
    );
  const confirm = () => {
    if (!preview) return;
    bill.mutate(
      { workOrderId: order.id, body: { kind: preview.kind }, dryRun: false },
      {
        onSuccess: () => {
          notifications.show({ color: "green", message: t("yard.account.billed") });
          setPreview(undefined);
        },
        onError: (err) => handleProblem(t, err),
      },
    );
  };

  if (account.isPending) return <LoadingRows rows={6} />;
  if (account.isError) return <ErrorState error={account.error} onRetry={() => void account.refetch()} />;
  const a = account.data;
  const base = `/api/admin/v1/marinas/${marinaId}/yard/work-orders/${order.id}/account`;
  const canFinal = order.status === "completed" || order.status === "delivered";
  const canProgress = ["planned", "in_progress", "on_hold", "completed", "delivered"].includes(order.status) && order.billing_mode === "progress";

  return (
    <Stack gap="md">
      <Group gap="xl" wrap="wrap">
        <Figure label={t("yard.account.quoted")} value={fmt.money(a.quote_net_cents)} testId="account-quoted" />
        <Figure label={t("yard.account.revenue")} value={fmt.money(a.totals.revenue_cents)} testId="account-revenue" />
        <Figure label={t("yard.account.cost")} value={fmt.money(a.totals.cost_cents)} testId="account-cost" />
        <Figure label={t("yard.account.margin")} value={`${fmt.money(a.totals.margin_cents)}${a.totals.margin_bp !== undefined ? ` · ${fmt.percent(a.totals.margin_bp)}` : ""}`} testId="account-margin" />
        <Figure label={t("yard.account.gross")} value={fmt.money(a.totals.gross_cents)} testId="account-gross" />
        <Figure label={t("yard.account.charged")} value={fmt.money(a.charged_gross_cents)} testId="account-charged" />
        <Figure label={t("yard.account.remaining")} value={fmt.money(a.remaining_gross_cents)} testId="account-remaining" />
      </Group>
      <Group gap="xs">
        <Button component="a" variant="default" size="xs" href={`${base}?format=csv`} download>
          {t("yard.account.csv")}
        </Button>
        <Button component="a" variant="default" size="xs" href={`${base}?format=xlsx`} download>
          {t("yard.account.xlsx")}
        </Button>
        {manager && canProgress && (
          <Button variant="light" size="xs" onClick={() => ask("progress")} loading={bill.isPending && bill.variables.body.kind === "progress"}>
            {t("yard.account.billProgress")}
          </Button>
        )}
        {manager && canFinal && (
          <Button size="xs" onClick={() => ask("final")} loading={bill.isPending && bill.variables.body.kind === "final"}>
            {t("yard.account.billFinal")}
          </Button>
        )}
        {manager && order.status === "invoiced" && (
          <Button variant="light" size="xs" onClick={() => ask("adjustment")}>
            {t("yard.account.billAdjustment")}
          </Button>
        )}
      </Group>
      <Scroll minWidth={720} label={t("yard.account.lines")}>
        <Table aria-label={t("yard.account.lines")} verticalSpacing={4} striped>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("yard.quote.line")}</Table.Th>
              <Table.Th>{t("yard.account.source")}</Table.Th>
              <Table.Th ta="right">{t("yard.account.budgetQty")}</Table.Th>
              <Table.Th ta="right">{t("yard.account.qty")}</Table.Th>
              <Table.Th ta="right">{t("yard.account.budget")}</Table.Th>
              <Table.Th ta="right">{t("yard.account.revenue")}</Table.Th>
              <Table.Th ta="right">{t("yard.account.cost")}</Table.Th>
              <Table.Th ta="right">{t("yard.account.margin")}</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {a.lines.map((l) => (
              <Table.Tr key={l.key}>
                <Table.Td>
                  <Text size="sm">{l.description ?? l.item_code ?? l.key}</Text>
                </Table.Td>
                <Table.Td>{t(`yard.account.sources.${l.source}`, { defaultValue: l.source })}</Table.Td>
                <Table.Td ta="right">{fmt.qty(l.budget_qty_milli)}</Table.Td>
                <Table.Td ta="right">{fmt.qty(l.qty_milli)}</Table.Td>
                <Table.Td ta="right">{fmt.money(l.budget_net_cents)}</Table.Td>
                <Table.Td ta="right">{fmt.money(l.revenue_cents)}</Table.Td>
                <Table.Td ta="right">{fmt.money(l.cost_cents)}</Table.Td>
                <Table.Td ta="right">{fmt.money(l.margin_cents)}</Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </Scroll>
      <Title order={2} size="h4">
        {t("yard.account.billings")}
      </Title>
      {billings.isPending ? (
        <LoadingRows rows={2} />
      ) : billings.isError ? (
        <ErrorState error={billings.error} onRetry={() => void billings.refetch()} />
      ) : billings.data.items.length === 0 ? (
        <EmptyState title={t("yard.account.noBillings")} />
      ) : (
        <Table aria-label={t("yard.account.billings")} verticalSpacing={4}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("yard.account.kind")}</Table.Th>
              <Table.Th>{t("yard.common.status")}</Table.Th>
              <Table.Th>{t("yard.account.charge")}</Table.Th>
              <Table.Th ta="right">{t("yard.account.gross")}</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {billings.data.items.map((b) => (
              <Table.Tr key={b.id} data-testid={`billing-${b.kind}`}>
                <Table.Td>{t(`yard.account.kinds.${b.kind}`)}</Table.Td>
                <Table.Td>
                  <StateBadge state={b.status} label={t(`yard.account.billingStates.${b.status}`, { defaultValue: b.status })} />
                </Table.Td>
                <Table.Td>{b.charge_number ?? "—"}</Table.Td>
                <Table.Td ta="right">{fmt.money(b.gross_cents)}</Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      )}
      <Modal opened={preview !== undefined} onClose={() => setPreview(undefined)} title={preview ? t(`yard.account.confirm.${preview.kind}`) : ""} centered size="lg">
        {preview && (
          <Stack>
            <Text size="sm">{t("yard.account.confirmHint", { amount: fmt.money(preview.result.gross_cents) })}</Text>
            <Table aria-label={t("yard.account.previewLines")} verticalSpacing={4}>
              <Table.Tbody>
                {preview.result.lines.map((l) => (
                  <Table.Tr key={l.plan_key}>
                    <Table.Td>{l.description}</Table.Td>
                    <Table.Td ta="right">{fmt.money(l.gross_cents)}</Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
            <Group justify="flex-end">
              <Button variant="default" onClick={() => setPreview(undefined)}>
                {t("common.cancel")}
              </Button>
              <Button onClick={confirm} loading={bill.isPending}>
                {t("yard.account.issue")}
              </Button>
            </Group>
          </Stack>
        )}
      </Modal>
    </Stack>
  );
}
