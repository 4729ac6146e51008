// Settling many holder instalments at once: the office picks the instalments a bank statement or
// a cash count covers, reviews them with their total, and records one payment method for all. The
// server settles every picked instalment or none; the dialog then shows each row's outcome, and
// after a refusal it reads the picked rows again and marks those that someone changed meanwhile so they can be left out.
import { Alert, Box, Button, Checkbox, Group, Modal, Paper, Select, SimpleGrid, Stack, Table, Text, TextInput } from "@mantine/core";
import { useMediaQuery } from "@mantine/hooks";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { handleProblem, problemOf, problemTitle } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { fetchInstallmentsDue, useSettleInstallments, type HolderInstallment } from "./api";
import { StateBadge, useFormat } from "./common";
import type { Api, Schemas } from "@vorlo/shared/api/client";

const METHODS = ["bank_transfer", "cash", "card_pos", "cheque", "other"] as const;
type Method = Schemas["SettlementMethod"];

/** The statuses from which the server settles an instalment. */
export function settleable(i: HolderInstallment): boolean {
  return i.status === "scheduled" || i.status === "issued" || i.status === "partially_paid";
}

/** Why a picked row can no longer go into a settlement, judged on the row as the list now shows it. */
export function staleness(picked: HolderInstallment, now: HolderInstallment | undefined): "changed" | "unsettleable" | undefined {
  if (now === undefined) return undefined;
  if (!settleable(now)) return "unsettleable";
  return now.version !== picked.version ? "changed" : undefined;
}

/** The picking bar above the instalments: how many are picked, their total and the action. */
export function PickBar(props: {
  picked: ReadonlyMap<string, HolderInstallment>;
  pageRows: readonly HolderInstallment[];
  onPickPage: (on: boolean) => void;
  onClear: () => void;
  onSettle: () => void;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const open = props.pageRows.filter(settleable);
  const onPage = open.filter((i) => props.picked.has(i.id)).length;
  const total = [...props.picked.values()].reduce((s, i) => s + i.amount_cents, 0);
  return (
    <Paper withBorder p="xs" role="region" aria-label={t("rights.bulkSettle.bar")}>
      <Group justify="space-between" gap="xs" wrap="wrap">
        <Checkbox
          label={t("rights.bulkSettle.pickPage")}
          checked={open.length > 0 && onPage === open.length}
          indeterminate={onPage > 0 && onPage < open.length}
          disabled={open.length === 0}
          onChange={(e) => props.onPickPage(e.currentTarget.checked)}
        />
        <Group gap="xs" wrap="wrap">
          <Text size="sm" data-testid="picked-summary" aria-live="polite">
            {props.picked.size === 0 ? t("rights.bulkSettle.none") : t("rights.bulkSettle.summary", { count: props.picked.size, amount: fmt.money(total) })}
          </Text>
          {props.picked.size > 0 && (
            <Button size="xs" variant="subtle" onClick={props.onClear}>
              {t("rights.bulkSettle.clear")}
            </Button>
          )}
          <Button size="xs" disabled={props.picked.size === 0} onClick={props.onSettle}>
            {t("rights.bulkSettle.open")}
          </Button>
        </Group>
      </Group>
    </Paper>
  );
}

export function BulkSettleDialog(props: {
  api: Api;
  marinaId: string;
  items: readonly HolderInstallment[];
  onLeaveOut: (ids: readonly string[]) => void;
  onClose: () => void;
  onDone: () => void;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const key = useActionKey();
  const phone = useMediaQuery("(max-width: 48em)") ?? false;
  const settle = useSettleInstallments(props.api, props.marinaId, key);
  const [method, setMethod] = useState<Method>("bank_transfer");
  const [settledOn, setSettledOn] = useState("");
  const [reference, setReference] = useState("");
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const [refusal, setRefusal] = useState<string | undefined>();
  const [fresh, setFresh] = useState<ReadonlyMap<string, HolderInstallment>>(new Map());
  const [outcome, setOutcome] = useState<{ settled: number; rows: readonly HolderInstallment[] } | undefined>();
  const rows = outcome?.rows ?? props.items;
  const total = rows.reduce((s, i) => s + i.amount_cents, 0);
  const stale = outcome ? [] : props.items.filter((i) => staleness(i, fresh.get(i.id)) !== undefined);

  const submit = () => {
    setFieldErrors({});
    setRefusal(undefined);
    settle.mutate(
      { items: props.items, method, reference, settled_on: settledOn },
      {
        onSuccess: (r) => setOutcome({ settled: r.settled, rows: props.items }),
        onError: (err) => {
          const p = problemOf(err);
          if (p.status === 400 && p.errors?.length) {
            handleProblem(t, err, { fields: ["method", "settled_on", "reference"], setFieldErrors });
            return;
          }
          setRefusal(p.type === "conflict" ? t("rights.bulkSettle.conflict") : `${problemTitle(t, p)}${p.detail ? ` — ${p.detail}` : ""}`);
          if (p.type === "conflict" || p.type === "not_found") {
            const dues = props.items.map((i) => i.due_on).sort();
            fetchInstallmentsDue(props.api, props.marinaId, dues[0]!, dues[dues.length - 1]!).then(setFresh, () => setFresh(new Map()));
          }
        },
      },
    );
  };

  const rowOutcome = (i: HolderInstallment) => {
    if (outcome) return <StateBadge state="paid" label={t("rights.installmentStates.paid")} />;
    const why = staleness(i, fresh.get(i.id));
    if (why) return <StateBadge state="overdue" label={t(`rights.bulkSettle.stale.${why}`)} />;
    return <StateBadge state={i.status} label={t(`rights.installmentStates.${i.status}`)} />;
  };

  return (
    <Modal opened onClose={outcome ? props.onDone : props.onClose} size="lg" fullScreen={phone} title={outcome ? t("rights.bulkSettle.doneTitle") : t("rights.bulkSettle.title")} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (outcome) props.onDone();
          else submit();
        }}
      >
        <Stack gap="sm">
          {outcome ? (
            <Alert color={outcome.settled === outcome.rows.length ? "green" : "orange"} variant="light" role="status">
              {t("rights.bulkSettle.done", { count: outcome.settled, amount: fmt.money(total) })}
            </Alert>
          ) : (
            <Text size="sm">{t("rights.bulkSettle.explain", { count: props.items.length, amount: fmt.money(total) })}</Text>
          )}
          <Box style={{ maxHeight: 280, overflow: "auto" }} tabIndex={0} role="region" aria-label={t("rights.bulkSettle.rows")}>
            <Table aria-label={t("rights.bulkSettle.rows")} verticalSpacing={4} data-testid="bulk-settle-rows">
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>{t("rights.installment.customer")}</Table.Th>
                  <Table.Th visibleFrom="sm">{t("rights.installment.due")}</Table.Th>
                  <Table.Th visibleFrom="sm">{t("rights.installment.source")}</Table.Th>
                  <Table.Th ta="right">{t("rights.installment.amount")}</Table.Th>
                  <Table.Th>{t("rights.bulkSettle.outcome")}</Table.Th>
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {rows.map((i) => (
                  <Table.Tr key={i.id}>
                    <Table.Td>{i.customer.display_name ?? i.customer.id}</Table.Td>
                    <Table.Td visibleFrom="sm" style={{ whiteSpace: "nowrap" }}>
                      {fmt.date(i.due_on)}
                    </Table.Td>
                    <Table.Td visibleFrom="sm">{t(`rights.sources.${i.source_type}`)}</Table.Td>
                    <Table.Td ta="right" style={{ whiteSpace: "nowrap" }}>
                      {fmt.money(i.amount_cents)}
                    </Table.Td>
                    <Table.Td>{rowOutcome(i)}</Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          </Box>
          {!outcome && (
            <>
              <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
                <Select
                  label={t("rights.installment.method")}
                  data={METHODS.map((m) => ({ value: m, label: t(`rights.methods.${m}`) }))}
                  value={method}
                  onChange={(v) => v && setMethod(v as Method)}
                  allowDeselect={false}
                  withAsterisk
                  error={fieldErrors.method}
                />
                <TextInput
                  type="date"
                  label={t("rights.bulkSettle.settledOn")}
                  description={t("rights.bulkSettle.settledOnHint")}
                  value={settledOn}
                  onChange={(e) => setSettledOn(e.currentTarget.value)}
                  error={fieldErrors.settled_on}
                />
              </SimpleGrid>
              <TextInput
                label={t("rights.bulkSettle.reference")}
                description={t("rights.bulkSettle.referenceHint")}
                value={reference}
                onChange={(e) => setReference(e.currentTarget.value)}
                error={fieldErrors.reference}
                maxLength={200}
              />
              {refusal && (
                <Alert color="red" variant="light" role="alert" title={t("rights.bulkSettle.refused")}>
                  <Stack gap={6}>
                    <Text size="sm">{refusal}</Text>
                    {stale.length > 0 && (
                      <Group>
                        <Button size="xs" variant="default" onClick={() => {
                            setRefusal(undefined);
                            props.onLeaveOut(stale.map((i) => i.id));
                          }}>
                          {t("rights.bulkSettle.leaveOut", { count: stale.length })}
                        </Button>
                      </Group>
                    )}
                  </Stack>
                </Alert>
              )}
            </>
          )}
          <Group justify="flex-end">
            {outcome ? (
              <Button type="submit">{t("common.close")}</Button>
            ) : (
              <>
                <Button variant="default" onClick={props.onClose}>
                  {t("common.cancel")}
                </Button>
                <Button type="submit" loading={settle.isPending} disabled={props.items.length === 0}>
                  {t("rights.bulkSettle.confirm", { count: props.items.length })}
                </Button>
              </>
            )}
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
