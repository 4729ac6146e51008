// The instalment plan of a contract: due dates and amounts that add up to the total, what is paid;
// issue, remind and settle the chosen ones, and replan to the early-payment plan with its preview.
import { Alert, Button, Checkbox, Group, Select, Stack, Table, Text, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useInstallmentBulk, usePlan, useReplan, useSettleInstallments, type Contract, type Installment, type SettlementMethod } from "./api";
import { ActionDialog, Refusal } from "./ContractDialogs";
import { AnchorLink, StateBadge, today, useFormat } from "./common";

export const SETTLE_METHODS = ["bank_transfer", "cash", "card_pos", "cheque", "other"] as const;

export function InstallmentState({ i }: { i: Installment }) {
  const { t } = useTranslation();
  const state = i.overdue && i.status !== "paid" && i.status !== "cancelled" ? "overdue" : i.status;
  return <StateBadge state={state} label={t(`contracts.installmentStates.${state}`)} />;
}

/** Issue, remind and settle buttons over a chosen set of instalments. */
export function InstallmentActions({ api, marinaId, chosen, onDone }: { api: Api; marinaId: string; chosen: Installment[]; onDone: () => void }) {
  const { t } = useTranslation();
  const bulkKey = useActionKey();
  const bulk = useInstallmentBulk(api, marinaId, bulkKey);
  const [settling, setSettling] = useState(false);
  const scheduled = chosen.filter((i) => i.status === "scheduled");
  const open = chosen.filter((i) => i.status === "issued" || i.status === "partially_paid");
  return (
    <Stack gap={4}>
      <Group gap="xs">
        <Button
          size="xs"
          disabled={scheduled.length === 0}
          loading={bulk.isPending && bulk.variables?.op === "issue"}
          onClick={() =>
            bulk.mutate(
              { op: "issue", ids: scheduled.map((i) => i.id) },
              {
                onSuccess: (r) => {
                  notifications.show({ color: "green", message: t("contracts.plan.issued", { count: r.issued, skipped: r.skipped }) });
                  onDone();
                },
              },
            )
          }
        >
          {t("contracts.plan.issue", { count: scheduled.length })}
        </Button>
        <Button
          size="xs"
          variant="default"
          disabled={open.length === 0}
          loading={bulk.isPending && bulk.variables?.op === "remind"}
          onClick={() =>
            bulk.mutate(
              { op: "remind", ids: open.map((i) => i.id) },
              {
                onSuccess: (r) => {
                  notifications.show({ color: "green", message: t("contracts.plan.reminded", { count: r.issued, skipped: r.skipped }) });
                  onDone();
                },
              },
            )
          }
        >
          {t("contracts.plan.remind", { count: open.length })}
        </Button>
        <Button size="xs" variant="default" disabled={open.length === 0} onClick={() => setSettling(true)}>
          {t("contracts.plan.settle", { count: open.length })}
        </Button>
      </Group>
      <Refusal error={bulk.error} />
      {settling && (
        <SettleDialog
          api={api}
          marinaId={marinaId}
          items={open}
          onClose={() => setSettling(false)}
          onDone={() => {
            setSettling(false);
            onDone();
          }}
        />
      )}
    </Stack>
  );
}

function SettleDialog(props: { api: Api; marinaId: string; items: Installment[]; onClose: () => void; onDone: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const key = useActionKey();
  const settle = useSettleInstallments(props.api, props.marinaId, key);
  const [method, setMethod] = useState<SettlementMethod>("bank_transfer");
  const [reference, setReference] = useState("");
  const [on, setOn] = useState(today());
  const sum = props.items.reduce((s, i) => s + i.amount_cents, 0);
  return (
    <ActionDialog
      title={t("contracts.plan.settleTitle")}
      onClose={props.onClose}
      confirm={t("contracts.plan.settleConfirm")}
      busy={settle.isPending}
      error={settle.error}
      onConfirm={() =>
        settle.mutate(
          { items: props.items, method, reference, settled_on: on },
          {
            onSuccess: (r) => {
              notifications.show({ color: "green", message: t("contracts.plan.settled", { count: r.settled }) });
              props.onDone();
            },
          },
        )
      }
    >
      <Text size="sm">{t("contracts.plan.settleBody", { count: props.items.length, amount: fmt.money(sum) })}</Text>
      <Select
        label={t("contracts.plan.method")}
        required
        data={SETTLE_METHODS.map((m) => ({ value: m, label: t(`contracts.methods.${m}`) }))}
        value={method}
        onChange={(v) => v && setMethod(v as SettlementMethod)}
        allowDeselect={false}
        comboboxProps={{ withinPortal: true }}
      />
      <TextInput type="date" label={t("contracts.plan.settledOn")} value={on} onChange={(e) => setOn(e.currentTarget.value)} />
      <TextInput label={t("contracts.plan.reference")} value={reference} onChange={(e) => setReference(e.currentTarget.value)} />
    </ActionDialog>
  );
}

export function PlanSection({ api, marinaId, slug, contract, openReplan }: { api: Api; marinaId: string; slug: string; contract: Contract; openReplan: boolean }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const plan = usePlan(api, marinaId, contract.id);
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const [replan, setReplan] = useState(openReplan);
  const items = plan.data?.items ?? [];
  const live = items.filter((i) => i.status !== "cancelled");
  const mismatch = plan.data !== undefined && live.length > 0 && plan.data.sum_cents !== plan.data.total_cents;
  const toggle = (id: string, on: boolean) =>
    setChosen((s) => {
      const n = new Set(s);
      if (on) n.add(id);
      else n.delete(id);
      return n;
    });
  return (
    <Stack gap={4}>
      <Group justify="space-between">
        <Title order={2} size="h4">
          {t("contracts.plan.title")}
        </Title>
        {plan.data?.alternatives && items.some((i) => i.status === "scheduled") && (
          <Button size="xs" variant="default" onClick={() => setReplan(true)}>
            {t("contracts.plan.replan")}
          </Button>
        )}
      </Group>
      {plan.isPending ? (
        <LoadingRows rows={3} />
      ) : plan.isError ? (
        <ErrorState error={plan.error} onRetry={() => void plan.refetch()} />
      ) : items.length === 0 ? (
        <Text size="sm" c="gray.7">
          {t("contracts.plan.empty")}
        </Text>
      ) : (
        <>
          <Table.ScrollContainer minWidth={340} type="native" tabIndex={0}>
          <Table aria-label={t("contracts.plan.title")} verticalSpacing={4}>
            <Table.Thead>
              <Table.Tr>
                <Table.Th w={36}>
                  <Checkbox
                    aria-label={t("contracts.plan.chooseAll")}
                    checked={chosen.size > 0 && chosen.size === live.length}
                    indeterminate={chosen.size > 0 && chosen.size < live.length}
                    onChange={(e) => setChosen(e.currentTarget.checked ? new Set(live.map((i) => i.id)) : new Set())}
                  />
                </Table.Th>
                <Table.Th>{t("contracts.plan.seq")}</Table.Th>
                <Table.Th>{t("contracts.plan.due")}</Table.Th>
                <Table.Th visibleFrom="sm">{t("contracts.plan.issueOn")}</Table.Th>
                <Table.Th>{t("contracts.common.state")}</Table.Th>
                <Table.Th ta="right">{t("contracts.common.amount")}</Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {items.map((i) => (
                <Table.Tr key={i.id} data-testid="installment-row" style={i.status === "cancelled" ? { color: "var(--mantine-color-gray-7)" } : undefined}>
                  <Table.Td>
                    {i.status !== "cancelled" && (
                      <Checkbox
                        aria-label={t("contracts.plan.choose", { seq: i.seq })}
                        checked={chosen.has(i.id)}
                        onChange={(e) => toggle(i.id, e.currentTarget.checked)}
                      />
                    )}
                  </Table.Td>
                  <Table.Td>{t(`contracts.installmentKinds.${i.kind}`, { seq: i.seq })}</Table.Td>
                  <Table.Td>{fmt.date(i.due_on)}</Table.Td>
                  <Table.Td visibleFrom="sm">{fmt.date(i.issue_on)}</Table.Td>
                  <Table.Td>
                    <InstallmentState i={i} />
                    {i.charge_id && (
                      <AnchorLink to="/$marina/billing/charges/$chargeId" params={{ marina: slug, chargeId: i.charge_id }} size="xs" ml={6}>
                        {t("contracts.plan.charge")}
                      </AnchorLink>
                    )}
                  </Table.Td>
                  <Table.Td ta="right">{fmt.money(i.amount_cents)}</Table.Td>
                </Table.Tr>
              ))}
              <Table.Tr>
                <Table.Td />
                <Table.Td fw={600} colSpan={3}>
                  {t("contracts.plan.sum")}
                </Table.Td>
                <Table.Td visibleFrom="sm" />
                <Table.Td ta="right" fw={600} data-testid="plan-sum">
                  {fmt.money(plan.data?.sum_cents ?? 0)}
                </Table.Td>
              </Table.Tr>
            </Table.Tbody>
          </Table>
          </Table.ScrollContainer>
          {mismatch && (
            <Alert color="orange" variant="light">
              {t("contracts.plan.mismatch", { sum: fmt.money(plan.data!.sum_cents), total: fmt.money(plan.data!.total_cents) })}
            </Alert>
          )}
          <InstallmentActions api={api} marinaId={marinaId} chosen={items.filter((i) => chosen.has(i.id))} onDone={() => setChosen(new Set())} />
        </>
      )}
      {replan && plan.data && <ReplanDialog api={api} marinaId={marinaId} contract={contract} plan={plan.data} onClose={() => setReplan(false)} />}
    </Stack>
  );
}

function ReplanDialog(props: { api: Api; marinaId: string; contract: Contract; plan: Schemas["InstallmentPlan"]; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const key = useActionKey();
  const replan = useReplan(props.api, props.marinaId, key);
  const alt = props.plan.alternatives?.early_payment;
  return (
    <ActionDialog
      title={t("contracts.plan.replanTitle")}
      onClose={props.onClose}
      confirm={t("contracts.plan.replanConfirm")}
      busy={replan.isPending}
      error={replan.error}
      onConfirm={() =>
        replan.mutate(
          { contract: props.contract, plan: "early_payment" },
          {
            onSuccess: () => {
              notifications.show({ color: "green", message: t("contracts.plan.replanned") });
              props.onClose();
            },
          },
        )
      }
    >
      {alt === undefined ? (
        <Text size="sm">{t("contracts.plan.noAlternative")}</Text>
      ) : (
        <>
          <Text size="sm">
            {t("contracts.plan.replanBody", { total: fmt.money(alt.total_cents), discount: fmt.money(alt.discount_cents), before: fmt.money(props.plan.total_cents) })}
          </Text>
          <Table aria-label={t("contracts.plan.preview")} verticalSpacing={2}>
            <Table.Thead>
              <Table.Tr>
                <Table.Th>{t("contracts.plan.seq")}</Table.Th>
                <Table.Th>{t("contracts.plan.due")}</Table.Th>
                <Table.Th ta="right">{t("contracts.common.amount")}</Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {alt.items.map((i) => (
                <Table.Tr key={i.seq}>
                  <Table.Td>{t(`contracts.installmentKinds.${i.kind}`, { seq: i.seq })}</Table.Td>
                  <Table.Td>{fmt.date(i.due_on)}</Table.Td>
                  <Table.Td ta="right">{fmt.money(i.amount_cents)}</Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
        </>
      )}
    </ActionDialog>
  );
}
