// One payment: what came in, how it is allocated to charges, its refunds; a refund asks first.
import { Breadcrumbs, Button, Group, Modal, Paper, Select, SimpleGrid, Stack, Table, Text, Textarea, TextInput, Title, VisuallyHidden } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { parseMoney } from "@vorlo/shared/format/money";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { usePayment, useRefund, useRetainDeposit, useReverseMatch, type Payment } from "./api";
import { MatchDialog } from "./MatchDialog";
import type { Schemas } from "@vorlo/shared/api/client";
import { AnchorLink, Figure, moneyInput, useFormat, VatSplitTable } from "./common";
import { RECORD_METHODS } from "./search";

export function PaymentPage(props: { api: Api; marinaId: string; marinaName: string; slug: string; paymentId: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const q = usePayment(props.api, props.marinaId, props.paymentId);
  const [refunding, setRefunding] = useState(false);
  const [matching, setMatching] = useState(false);
  const [retaining, setRetaining] = useState(false);
  const [reversing, setReversing] = useState<PaymentMatch | null>(null);
  const p = q.data;
  const refundable = p !== undefined ? p.amount_cents - p.refunded_cents : 0;
  return (
    <Stack gap="xs">
      <Breadcrumbs separator="›">
        <AnchorLink to="/$marina/billing" params={{ marina: props.slug }} search={{ tab: "payments" }} size="sm">
          {t("areas.billing.title")}
        </AnchorLink>
        <Text size="sm">{p?.number ?? "…"}</Text>
      </Breadcrumbs>
      <PageFrame
        title={p ? t("billing.payment.titleOf", { number: p.number }) : t("billing.payment.title")}
        marina={props.marinaName}
        actions={
          p !== undefined ? (
            <Group gap="xs">
              {p.unallocated_cents > 0 && p.customer && p.kind !== "deposit" && (
                <Button onClick={() => setMatching(true)}>{t("billing.match.action")}</Button>
              )}
              {p.kind === "deposit" && p.unallocated_cents > 0 && p.customer && (
                <Button variant="light" onClick={() => setRetaining(true)}>
                  {t("billing.retain.action")}
                </Button>
              )}
              {refundable > 0 && p.kind !== "credit" && (
                <Button color="red" variant="light" onClick={() => setRefunding(true)}>
                  {t("billing.refund.action")}
                </Button>
              )}
            </Group>
          ) : undefined
        }
      >
        {q.isPending ? (
          <LoadingRows rows={6} />
        ) : q.isError ? (
          <ErrorState error={q.error} onRetry={() => void q.refetch()} />
        ) : (
          p && (
            <Stack gap="md">
              <Paper withBorder p="sm">
                <SimpleGrid cols={{ base: 2, sm: 3, lg: 6 }} spacing="sm">
                  <Figure
                    label={t("billing.charge.customer")}
                    value={
                      p.customer ? (
                        <AnchorLink to="/$marina/billing/customers/$customerId" params={{ marina: props.slug, customerId: p.customer.id }}>
                          {p.customer.display_name ?? p.customer.id}
                        </AnchorLink>
                      ) : (
                        "—"
                      )
                    }
                  />
                  <Figure label={t("billing.payment.receivedOn")} value={fmt.date(p.received_on)} />
                  <Figure label={t("billing.payment.method")} value={t(`billing.methods.${p.method}`)} />
                  <Figure label={t("billing.payment.amount")} value={fmt.money(p.amount_cents, p.currency)} />
                  <Figure label={t("billing.payment.allocated")} value={fmt.money(p.allocated_cents, p.currency)} />
                  <Figure label={t("billing.payment.refunded")} value={fmt.money(p.refunded_cents, p.currency)} />
                </SimpleGrid>
                {p.notes && (
                  <Text size="sm" mt="xs">
                    {p.notes}
                  </Text>
                )}
              </Paper>
              <SimpleGrid cols={{ base: 1, md: 2 }} spacing="md">
                <Stack gap={4}>
                  <Title order={2} size="h4">
                    {t("billing.payment.matches")}
                  </Title>
                  {(p.matches ?? []).length === 0 ? (
                    <Text size="sm" c="gray.7">
                      {t("billing.payment.noMatches")}
                    </Text>
                  ) : (
                    <div style={{ overflowX: "auto" }} tabIndex={0} role="region" aria-label={t("billing.payment.matches")}>
                    <Table aria-label={t("billing.payment.matches")} verticalSpacing={4} miw={380}>
                      <Table.Thead>
                        <Table.Tr>
                          <Table.Th>{t("billing.charge.number")}</Table.Th>
                          <Table.Th>{t("billing.payment.matchedAt")}</Table.Th>
                          <Table.Th ta="right">{t("billing.payment.amount")}</Table.Th>
                          <Table.Th>
                            <VisuallyHidden>{t("billing.match.actions")}</VisuallyHidden>
                          </Table.Th>
                        </Table.Tr>
                      </Table.Thead>
                      <Table.Tbody>
                        {(p.matches ?? []).map((m) => (
                          <Table.Tr key={m.id}>
                            <Table.Td>
                              <AnchorLink to="/$marina/billing/charges/$chargeId" params={{ marina: props.slug, chargeId: m.charge_id }}>
                                {m.charge_number}
                              </AnchorLink>
                              {m.reversed && (
                                <Text span size="xs" c="gray.7">
                                  {" "}
                                  · {t("billing.payment.reversed")}
                                </Text>
                              )}
                            </Table.Td>
                            <Table.Td>{fmt.instant(m.created_at)}</Table.Td>
                            <Table.Td ta="right">{fmt.money(m.amount_cents, p.currency)}</Table.Td>
                            <Table.Td ta="right">
                              {!m.reversed && !m.reverses_match_id && m.amount_cents > 0 && (
                                <Button size="compact-xs" variant="subtle" color="red" onClick={() => setReversing(m)} aria-label={t("billing.match.reverseOf", { number: m.charge_number })}>
                                  {t("billing.match.reverse")}
                                </Button>
                              )}
                            </Table.Td>
                          </Table.Tr>
                        ))}
                      </Table.Tbody>
                    </Table>
                    </div>
                  )}
                </Stack>
                <VatSplitTable rows={p.vat_split} currency={p.currency} />
              </SimpleGrid>
              {(p.refunds ?? []).length > 0 && (
                <Stack gap={4}>
                  <Title order={2} size="h4">
                    {t("billing.refund.list")}
                  </Title>
                  <Table aria-label={t("billing.refund.list")} verticalSpacing={4}>
                    <Table.Thead>
                      <Table.Tr>
                        <Table.Th>{t("billing.payment.number")}</Table.Th>
                        <Table.Th>{t("billing.payment.receivedOn")}</Table.Th>
                        <Table.Th>{t("billing.charge.reason")}</Table.Th>
                        <Table.Th ta="right">{t("billing.payment.amount")}</Table.Th>
                      </Table.Tr>
                    </Table.Thead>
                    <Table.Tbody>
                      {(p.refunds ?? []).map((r) => (
                        <Table.Tr key={r.id}>
                          <Table.Td>{r.number}</Table.Td>
                          <Table.Td>{fmt.date(r.business_date)}</Table.Td>
                          <Table.Td>{r.reason}</Table.Td>
                          <Table.Td ta="right">{fmt.money(r.amount_cents, p.currency)}</Table.Td>
                        </Table.Tr>
                      ))}
                    </Table.Tbody>
                  </Table>
                </Stack>
              )}
            </Stack>
          )
        )}
      </PageFrame>
      {p && matching && <MatchDialog api={props.api} marinaId={props.marinaId} payment={p} onClose={() => setMatching(false)} />}
      {p && reversing && <ReverseMatchDialog api={props.api} marinaId={props.marinaId} payment={p} match={reversing} onClose={() => setReversing(null)} />}
      {p && retaining && <RetainDialog api={props.api} marinaId={props.marinaId} payment={p} onClose={() => setRetaining(false)} />}
      {p && refunding && <RefundDialog api={props.api} marinaId={props.marinaId} payment={p} max={refundable} onClose={() => setRefunding(false)} />}
    </Stack>
  );
}

type PaymentMatch = Schemas["PaymentMatch"];

function ReverseMatchDialog(props: { api: Api; marinaId: string; payment: Payment; match: PaymentMatch; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const reverse = useReverseMatch(props.api, props.marinaId, action);
  const { payment: p, match: m } = props;
  const amount = fmt.money(m.amount_cents - m.reversed_cents, p.currency);
  return (
    <Modal opened onClose={props.onClose} title={t("billing.match.reverseTitle", { number: m.charge_number })} closeButtonProps={{ "aria-label": t("common.close") }}>
      <Stack gap="sm">
        <Text size="sm">{t("billing.match.reverseExplain", { amount, number: m.charge_number, payment: p.number })}</Text>
        <Group justify="flex-end">
          <Button variant="default" onClick={props.onClose}>
            {t("common.cancel")}
          </Button>
          <Button
            color="red"
            loading={reverse.isPending}
            data-autofocus
            onClick={() =>
              reverse.mutate(
                { paymentId: p.id, matchId: m.id },
                {
                  onSuccess: () => {
                    notifications.show({ color: "green", message: t("billing.match.reversed", { amount, number: m.charge_number }) });
                    props.onClose();
                  },
                  onError: (err) => handleProblem(t, err),
                },
              )
            }
          >
            {t("billing.match.reverseConfirm")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

function RefundDialog(props: { api: Api; marinaId: string; payment: Payment; max: number; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const refund = useRefund(props.api, props.marinaId, action);
  const p = props.payment;
  const [amountText, setAmountText] = useState(moneyInput(props.max, fmt.locale));
  const [reason, setReason] = useState("");
  const [method, setMethod] = useState<string>(RECORD_METHODS.includes(p.method as (typeof RECORD_METHODS)[number]) ? p.method : "bank_transfer");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const amount = parseMoney(amountText, fmt.locale);
  const submit = () => {
    const errs: Record<string, string> = {};
    if (amount === undefined || amount <= 0 || amount > props.max) errs.amount_cents = t("billing.refund.amountInvalid", { max: fmt.money(props.max, p.currency) });
    if (reason.trim() === "") errs.reason = t("billing.charge.reasonRequired");
    setErrors(errs);
    if (Object.keys(errs).length > 0 || amount === undefined) return;
    // A refund of money already allocated to charges takes it back from them, latest first.
    const free = p.unallocated_cents;
    let toUnmatch = Math.max(0, amount - free);
    const unmatch: { match_id: string; amount_cents: number }[] = [];
    for (const m of [...(p.matches ?? [])].reverse()) {
      if (toUnmatch <= 0) break;
      const left = m.amount_cents - m.reversed_cents;
      if (m.reversed || m.reverses_match_id || left <= 0) continue;
      const take = Math.min(left, toUnmatch);
      unmatch.push({ match_id: m.id, amount_cents: take });
      toUnmatch -= take;
    }
    refund.mutate(
      {
        paymentId: p.id,
        body: { amount_cents: amount, reason: reason.trim(), method: method as (typeof RECORD_METHODS)[number], unmatch: unmatch.length > 0 ? unmatch : undefined },
      },
      {
        onSuccess: (r) => {
          notifications.show({ color: "green", message: t("billing.refund.done", { number: r.number, amount: fmt.money(r.amount_cents, p.currency) }) });
          props.onClose();
        },
        onError: (err) => handleProblem(t, err, { fields: ["amount_cents", "reason", "method"], setFieldErrors: setErrors }),
      },
    );
  };
  return (
    <Modal opened onClose={props.onClose} title={t("billing.refund.title", { number: p.number })} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <Text size="sm">{t("billing.refund.explain", { max: fmt.money(props.max, p.currency) })}</Text>
          <Group grow align="flex-start">
            <TextInput label={t("billing.payment.amount")} withAsterisk value={amountText} onChange={(e) => setAmountText(e.currentTarget.value)} error={errors.amount_cents} inputMode="decimal" rightSection="€" />
            <Select
              label={t("billing.payment.method")}
              data={RECORD_METHODS.map((m) => ({ value: m, label: t(`billing.methods.${m}`) }))}
              value={method}
              onChange={(v) => v && setMethod(v)}
              allowDeselect={false}
              error={errors.method}
            />
          </Group>
          <Textarea label={t("billing.charge.reason")} withAsterisk value={reason} onChange={(e) => setReason(e.currentTarget.value)} error={errors.reason} autosize minRows={2} data-autofocus />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" color="red" loading={refund.isPending}>
              {t("billing.refund.confirm")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

/** Keeps part or all of a deposit for a written reason: the kept money pays a retention charge. */
function RetainDialog(props: { api: Api; marinaId: string; payment: Payment; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const retain = useRetainDeposit(props.api, props.marinaId, action);
  const p = props.payment;
  const [amountText, setAmountText] = useState(moneyInput(p.unallocated_cents, fmt.locale));
  const [reason, setReason] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const amount = parseMoney(amountText, fmt.locale);
  const submit = () => {
    const errs: Record<string, string> = {};
    if (amount === undefined || amount <= 0 || amount > p.unallocated_cents) errs.amount_cents = t("billing.refund.amountInvalid", { max: fmt.money(p.unallocated_cents, p.currency) });
    if (reason.trim() === "") errs.reason = t("billing.charge.reasonRequired");
    setErrors(errs);
    if (Object.keys(errs).length > 0 || amount === undefined) return;
    retain.mutate(
      { paymentId: p.id, body: { amount_cents: amount, reason: reason.trim() } },
      {
        onSuccess: (c) => {
          notifications.show({ color: "green", message: t("billing.retain.done", { number: c.number, amount: fmt.money(amount, p.currency) }) });
          props.onClose();
        },
        onError: (err) => handleProblem(t, err, { fields: ["amount_cents", "reason"], setFieldErrors: setErrors }),
      },
    );
  };
  return (
    <Modal opened onClose={props.onClose} title={t("billing.retain.title", { number: p.number })} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <Text size="sm">{t("billing.retain.explain", { max: fmt.money(p.unallocated_cents, p.currency) })}</Text>
          <TextInput label={t("billing.payment.amount")} withAsterisk value={amountText} onChange={(e) => setAmountText(e.currentTarget.value)} error={errors.amount_cents} inputMode="decimal" rightSection="€" />
          <Textarea label={t("billing.charge.reason")} withAsterisk value={reason} onChange={(e) => setReason(e.currentTarget.value)} error={errors.reason} autosize minRows={2} data-autofocus />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={retain.isPending}>
              {t("billing.retain.confirm")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
