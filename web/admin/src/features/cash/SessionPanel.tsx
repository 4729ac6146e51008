// The open session beside the till: what the drawer should hold, the session's payments with
// their refunds, and the actions of the shift (cash in and out, collecting charges, closing).
import {
  Alert,
  Anchor,
  Button,
  Checkbox,
  Group,
  Modal,
  Paper,
  SegmentedControl,
  SimpleGrid,
  Stack,
  Table,
  Text,
  TextInput,
  Textarea,
  Title,
} from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useNavigate } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { parseMoney } from "@vorlo/shared/format/money";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useAddMovement, useCloseSession, useCollect, useOpenCharges, useRefund, useSessionPayments, type CashSession, type Payment } from "./api";
import { countedOf, differenceOf } from "./cart";
import { AnchorLink, CustomerField, moneyInput, useFormat } from "./common";

// Labels that wrap in a narrow column rather than being cut.
const WRAP = { root: { height: "auto", minHeight: 40, paddingBlock: 6 }, label: { whiteSpace: "normal" as const, textAlign: "center" as const } };

type Dialog = { kind: "in" | "out" } | { kind: "close" } | { kind: "collect" } | { kind: "refund"; payment: Payment } | undefined;

export function SessionPanel(props: { api: Api; marinaId: string; slug: string; session: CashSession; registerId: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const s = props.session;
  const [dialog, setDialog] = useState<Dialog>();
  const payments = useSessionPayments(props.api, props.marinaId, s.id);
  const cash = s.summary.expected.find((e) => e.method === "cash")?.amount_cents ?? s.float_cents;
  return (
    <Stack gap="sm">
      <Paper withBorder p="sm">
        <Stack gap="xs">
          <Group justify="space-between">
            <Title order={2} size="h4">
              {t("cash.session.title")}
            </Title>
            <AnchorLink size="sm" to="/$marina/cash/sessions/$sessionId" params={{ marina: props.slug, sessionId: s.id }}>
              {t("cash.session.open", { date: fmt.date(s.business_date) })}
            </AnchorLink>
          </Group>
          <Group justify="space-between" align="flex-end">
            <Stack gap={0}>
              <Text size="xs" c="gray.7">
                {t("cash.session.inDrawer")}
              </Text>
              <Text fw={700} fz={26} data-testid="drawer-cash" style={{ fontVariantNumeric: "tabular-nums" }}>
                {fmt.money(cash)}
              </Text>
            </Stack>
            <Text size="xs" c="gray.7" ta="right">
              {t("cash.session.openedAt", { at: fmt.instant(s.opened_at), float: fmt.money(s.float_cents) })}
            </Text>
          </Group>
          <Table aria-label={t("cash.session.expected")} verticalSpacing={2}>
            <Table.Tbody>
              {s.summary.expected.map((e) => (
                <Table.Tr key={e.method}>
                  <Table.Td>{t(`cash.methods.${e.method}`)}</Table.Td>
                  <Table.Td ta="right">{fmt.money(e.amount_cents)}</Table.Td>
                </Table.Tr>
              ))}
              <Table.Tr>
                <Table.Td c="gray.7">{t("cash.session.movements")}</Table.Td>
                <Table.Td ta="right" c="gray.7">
                  +{fmt.money(s.summary.movements_in_cents)} / −{fmt.money(s.summary.movements_out_cents)}
                </Table.Td>
              </Table.Tr>
            </Table.Tbody>
          </Table>
          <SimpleGrid cols={2} spacing="xs">
            <Button variant="default" onClick={() => setDialog({ kind: "in" })} styles={WRAP}>
              {t("cash.movement.in")}
            </Button>
            <Button variant="default" onClick={() => setDialog({ kind: "out" })} styles={WRAP}>
              {t("cash.movement.out")}
            </Button>
            <Button variant="light" onClick={() => setDialog({ kind: "collect" })} styles={WRAP}>
              {t("cash.collect.action")}
            </Button>
            <Button color="dark" onClick={() => setDialog({ kind: "close" })} styles={WRAP}>
              {t("cash.close.action")}
            </Button>
          </SimpleGrid>
        </Stack>
      </Paper>
      <Paper withBorder p="sm">
        <Stack gap={4}>
          <Title order={2} size="h4">
            {t("cash.session.payments")}
          </Title>
          {payments.isPending ? (
            <LoadingRows rows={2} />
          ) : (payments.data?.items ?? []).length === 0 ? (
            <Text size="sm" c="gray.7">
              {t("cash.session.noPayments")}
            </Text>
          ) : (
            <Table aria-label={t("cash.session.payments")} verticalSpacing={2}>
              <Table.Tbody>
                {(payments.data?.items ?? []).slice(0, 8).map((p) => (
                  <Table.Tr key={p.id}>
                    <Table.Td>
                      <Text size="sm" style={{ whiteSpace: "nowrap" }}>
                        {p.number}
                      </Text>
                      <Text size="xs" c="gray.7">
                        {t(`cash.methods.${p.method}`)}
                        {p.customer ? ` · ${p.customer.display_name}` : ""}
                      </Text>
                    </Table.Td>
                    <Table.Td ta="right">
                      <Text size="sm">{fmt.money(p.amount_cents)}</Text>
                      {p.refunded_cents > 0 && (
                        <Text size="xs" c="gray.7">
                          {t("cash.refund.refunded", { amount: fmt.money(p.refunded_cents) })}
                        </Text>
                      )}
                    </Table.Td>
                    <Table.Td ta="right" w={90}>
                      {p.kind === "payment" && p.refunded_cents < p.amount_cents && (
                        <Button
                          size="compact-xs"
                          variant="subtle"
                          onClick={() => setDialog({ kind: "refund", payment: p })}
                          aria-label={t("cash.refund.actionOf", { number: p.number })}
                        >
                          {t("cash.refund.action")}
                        </Button>
                      )}
                    </Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          )}
        </Stack>
      </Paper>
      {(dialog?.kind === "in" || dialog?.kind === "out") && (
        <MovementDialog api={props.api} marinaId={props.marinaId} session={s} kind={dialog.kind} onClose={() => setDialog(undefined)} />
      )}
      {dialog?.kind === "close" && <CloseDialog api={props.api} marinaId={props.marinaId} slug={props.slug} session={s} onClose={() => setDialog(undefined)} />}
      {dialog?.kind === "collect" && (
        <CollectDialog api={props.api} marinaId={props.marinaId} registerId={props.registerId} onClose={() => setDialog(undefined)} />
      )}
      {dialog?.kind === "refund" && (
        <RefundDialog api={props.api} marinaId={props.marinaId} registerId={props.registerId} payment={dialog.payment} onClose={() => setDialog(undefined)} />
      )}
    </Stack>
  );
}

function MovementDialog(props: { api: Api; marinaId: string; session: CashSession; kind: "in" | "out"; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const add = useAddMovement(props.api, props.marinaId, action);
  const [amount, setAmount] = useState("");
  const [reason, setReason] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const submit = () => {
    const cents = parseMoney(amount, fmt.locale);
    const e: Record<string, string> = {};
    if (cents === undefined || cents <= 0) e.amount_cents = t("cash.common.amountInvalid");
    if (reason.trim() === "") e.reason = t("cash.movement.reasonNeeded");
    setErrors(e);
    if (Object.keys(e).length > 0 || cents === undefined) return;
    add.mutate(
      { sessionId: props.session.id, body: { kind: props.kind, amount_cents: cents, reason: reason.trim() } },
      {
        onSuccess: (m) => {
          notifications.show({ color: "green", message: t(`cash.movement.done_${m.kind}`, { amount: fmt.money(m.amount_cents) }) });
          props.onClose();
        },
        onError: (err) => handleProblem(t, err, { fields: ["amount_cents", "reason", "kind"], setFieldErrors: setErrors }),
      },
    );
  };
  return (
    <Modal opened onClose={props.onClose} title={t(`cash.movement.title_${props.kind}`)} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <TextInput
            label={t("cash.common.amount")}
            withAsterisk
            value={amount}
            onChange={(e) => setAmount(e.currentTarget.value)}
            error={errors.amount_cents}
            inputMode="decimal"
            rightSection="€"
            data-autofocus
          />
          <TextInput
            label={t("cash.movement.reason")}
            withAsterisk
            value={reason}
            onChange={(e) => setReason(e.currentTarget.value)}
            error={errors.reason}
            maxLength={300}
          />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={add.isPending}>
              {t(`cash.movement.${props.kind}`)}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function CloseDialog(props: { api: Api; marinaId: string; slug: string; session: CashSession; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const close = useCloseSession(props.api, props.marinaId);
  const expected = props.session.summary.expected;
  // Cash is counted in the drawer; the other methods start from their own totals (the POS slip).
  const [texts, setTexts] = useState<Record<string, string>>(() =>
    Object.fromEntries(expected.map((e) => [e.method, e.method === "cash" ? "" : moneyInput(e.amount_cents, fmt.locale)])),
  );
  const [notes, setNotes] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const parsed = Object.fromEntries(expected.map((e) => [e.method, texts[e.method]?.trim() ? parseMoney(texts[e.method] ?? "", fmt.locale) : undefined]));
  const bad = expected
    .filter((e) => (texts[e.method] ?? "").trim() !== "" && (parsed[e.method] === undefined || (parsed[e.method] ?? 0) < 0))
    .map((e) => e.method);
  const counted = countedOf(expected, parsed);
  const diff = differenceOf(expected, counted);
  const cashMissing = (texts.cash ?? "").trim() === "";
  const submit = () => {
    if (bad.length > 0) return;
    if (cashMissing) {
      setErrors({ cash: t("cash.close.countCash") });
      return;
    }
    close.mutate(
      {
        session: props.session,
        body: { counted: counted.map((c) => ({ method: c.method as "cash", amount_cents: c.amount_cents })), notes: notes.trim() || undefined },
      },
      {
        onSuccess: (s) => {
          notifications.show({
            color: s.summary.difference_cents === 0 ? "green" : "orange",
            message: t("cash.close.done", { difference: fmt.money(s.summary.difference_cents) }),
          });
          props.onClose();
          void navigate({ to: "/$marina/cash/sessions/$sessionId", params: { marina: props.slug, sessionId: s.id } });
        },
        onError: (err) => handleProblem(t, err, { fields: ["counted", "notes"], setFieldErrors: setErrors }),
      },
    );
  };
  return (
    <Modal opened onClose={props.onClose} title={t("cash.close.title")} size="lg" closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <Text size="sm" c="gray.7">
            {t("cash.close.hint")}
          </Text>
          <Table aria-label={t("cash.close.count")} verticalSpacing={4}>
            <Table.Thead>
              <Table.Tr>
                <Table.Th>{t("cash.close.method")}</Table.Th>
                <Table.Th ta="right">{t("cash.close.expected")}</Table.Th>
                <Table.Th ta="right">{t("cash.close.counted")}</Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {expected.map((e, i) => (
                <Table.Tr key={e.method}>
                  <Table.Td>{t(`cash.methods.${e.method}`)}</Table.Td>
                  <Table.Td ta="right">{fmt.money(e.amount_cents)}</Table.Td>
                  <Table.Td>
                    <TextInput
                      aria-label={t("cash.close.countedOf", { method: t(`cash.methods.${e.method}`) })}
                      value={texts[e.method] ?? ""}
                      onChange={(ev) => {
                        const v = ev.currentTarget.value;
                        setTexts((x) => ({ ...x, [e.method]: v }));
                        setErrors({});
                      }}
                      error={bad.includes(e.method) ? t("cash.common.amountInvalid") : errors[e.method]}
                      inputMode="decimal"
                      rightSection="€"
                      w={150}
                      ml="auto"
                      data-autofocus={i === 0 ? true : undefined}
                    />
                  </Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
          <Group justify="space-between">
            <Text fw={600}>{t("cash.close.difference")}</Text>
            <Text fw={700} data-testid="close-difference" c={diff === 0 ? undefined : "red.8"}>
              {cashMissing ? "—" : fmt.money(diff)}
            </Text>
          </Group>
          {errors.counted && <Alert color="red">{errors.counted}</Alert>}
          <Textarea
            label={t("cash.close.notes")}
            value={notes}
            onChange={(e) => setNotes(e.currentTarget.value)}
            error={errors.notes}
            maxLength={2000}
            autosize
            minRows={2}
          />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" color="dark" loading={close.isPending} disabled={bad.length > 0}>
              {t("cash.close.confirm")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function CollectDialog(props: { api: Api; marinaId: string; registerId: string; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const collect = useCollect(props.api, props.marinaId, action);
  const [customer, setCustomer] = useState<{ id: string; name: string } | undefined>();
  const open = useOpenCharges(props.api, props.marinaId, customer?.id);
  const [chosen, setChosen] = useState<Record<string, boolean>>({});
  const [method, setMethod] = useState<"cash" | "card_pos">("cash");
  const [error, setError] = useState<string | undefined>();
  const [done, setDone] = useState<Payment | undefined>();
  const charges = (open.data ?? []).filter((c) => chosen[c.id] !== false);
  const total = charges.reduce((s, c) => s + c.residual_cents, 0);
  const submit = () => {
    if (customer === undefined) {
      setError(t("cash.collect.customerNeeded"));
      return;
    }
    if (total <= 0) return;
    collect.mutate(
      {
        kind: "payment",
        customer_id: customer.id,
        method,
        amount_cents: total,
        cash_register_id: props.registerId,
        matches: charges.map((c) => ({ charge_id: c.id, amount_cents: c.residual_cents })),
      },
      {
        onSuccess: (p) => {
          notifications.show({ color: "green", message: t("cash.collect.done", { number: p.number, amount: fmt.money(p.amount_cents) }) });
          setDone(p);
        },
        onError: (err) => handleProblem(t, err, { fields: ["customer_id"], setFieldErrors: (e) => setError(e.customer_id) }),
      },
    );
  };
  if (done !== undefined) {
    return (
      <Modal opened onClose={props.onClose} title={t("cash.collect.doneTitle", { number: done.number })} closeButtonProps={{ "aria-label": t("common.close") }}>
        <Stack gap="sm">
          <Text fw={700} fz={24}>
            {fmt.money(done.amount_cents)}
          </Text>
          <Group gap="sm">
            <Anchor href={`/api/admin/v1/marinas/${props.marinaId}/payments/${done.id}/receipt?format=80`} target="_blank" rel="noopener" size="sm">
              {t("cash.done.r80")}
            </Anchor>
            <Anchor href={`/api/admin/v1/marinas/${props.marinaId}/payments/${done.id}/receipt?format=a4`} target="_blank" rel="noopener" size="sm">
              {t("cash.done.a4")}
            </Anchor>
          </Group>
          <Group justify="flex-end">
            <Button onClick={props.onClose}>{t("cash.done.next")}</Button>
          </Group>
        </Stack>
      </Modal>
    );
  }
  return (
    <Modal opened onClose={props.onClose} title={t("cash.collect.title")} size="lg" closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <CustomerField
            api={props.api}
            marinaId={props.marinaId}
            label={t("cash.sale.customer")}
            value={customer}
            onChange={(c) => {
              setCustomer(c);
              setChosen({});
            }}
            required
            error={error}
          />
          {customer !== undefined &&
            (open.isPending ? (
              <LoadingRows rows={2} />
            ) : (open.data ?? []).length === 0 ? (
              <Text size="sm" c="gray.7">
                {t("cash.collect.nothingOpen")}
              </Text>
            ) : (
              <Table aria-label={t("cash.collect.charges")} verticalSpacing={2}>
                <Table.Tbody>
                  {(open.data ?? []).map((c) => (
                    <Table.Tr key={c.id}>
                      <Table.Td>
                        <Checkbox
                          label={`${c.number} · ${c.description}`}
                          checked={chosen[c.id] !== false}
                          onChange={(e) => {
                            const on = e.currentTarget.checked;
                            setChosen((x) => ({ ...x, [c.id]: on }));
                          }}
                        />
                      </Table.Td>
                      <Table.Td>{fmt.date(c.due_on)}</Table.Td>
                      <Table.Td ta="right">{fmt.money(c.residual_cents)}</Table.Td>
                    </Table.Tr>
                  ))}
                </Table.Tbody>
              </Table>
            ))}
          <SegmentedControl
            aria-label={t("cash.common.method")}
            data={[
              { value: "cash", label: t("cash.methods.cash") },
              { value: "card_pos", label: t("cash.methods.card_pos") },
            ]}
            value={method}
            onChange={(v) => setMethod(v as "cash" | "card_pos")}
          />
          <Group justify="space-between">
            <Text fw={600}>{t("cash.collect.total", { amount: fmt.money(total) })}</Text>
            <Group gap="xs">
              <Button variant="default" onClick={props.onClose}>
                {t("common.cancel")}
              </Button>
              <Button type="submit" loading={collect.isPending} disabled={total <= 0}>
                {t("cash.collect.confirm")}
              </Button>
            </Group>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function RefundDialog(props: { api: Api; marinaId: string; registerId: string; payment: Payment; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const refund = useRefund(props.api, props.marinaId, action);
  const left = props.payment.amount_cents - props.payment.refunded_cents;
  const [amount, setAmount] = useState(moneyInput(left, fmt.locale));
  const [reason, setReason] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const submit = () => {
    const cents = parseMoney(amount, fmt.locale);
    const e: Record<string, string> = {};
    if (cents === undefined || cents <= 0 || cents > left) e.amount_cents = t("cash.refund.amountInvalid", { max: fmt.money(left) });
    if (reason.trim() === "") e.reason = t("cash.movement.reasonNeeded");
    setErrors(e);
    if (Object.keys(e).length > 0 || cents === undefined) return;
    refund.mutate(
      {
        paymentId: props.payment.id,
        body: { amount_cents: cents, reason: reason.trim(), method: props.payment.method === "cash" ? "cash" : undefined, cash_register_id: props.registerId },
      },
      {
        onSuccess: (r) => {
          notifications.show({ color: "green", message: t("cash.refund.done", { number: r.number, amount: fmt.money(r.amount_cents) }) });
          props.onClose();
        },
        onError: (err) => handleProblem(t, err, { fields: ["amount_cents", "reason", "method"], setFieldErrors: setErrors }),
      },
    );
  };
  return (
    <Modal
      opened
      onClose={props.onClose}
      title={t("cash.refund.title", { number: props.payment.number })}
      closeButtonProps={{ "aria-label": t("common.close") }}
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <Text size="sm" c="gray.7">
            {t("cash.refund.hint", { method: t(`cash.methods.${props.payment.method}`) })}
          </Text>
          <TextInput
            label={t("cash.common.amount")}
            withAsterisk
            value={amount}
            onChange={(e) => setAmount(e.currentTarget.value)}
            error={errors.amount_cents}
            inputMode="decimal"
            rightSection="€"
            data-autofocus
          />
          <TextInput
            label={t("cash.movement.reason")}
            withAsterisk
            value={reason}
            onChange={(e) => setReason(e.currentTarget.value)}
            error={errors.reason}
            maxLength={300}
          />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" color="red" loading={refund.isPending}>
              {t("cash.refund.confirm")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
