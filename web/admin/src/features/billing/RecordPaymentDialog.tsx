// Records a payment a customer made and allocates it to their open charges: oldest due first
// by default, each amount editable; what is not allocated stays on the payment as credit.
import { Alert, Button, Group, Modal, Select, Stack, Text, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { parseMoney, todayIn } from "@vorlo/shared/format/money";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { LoadingRows } from "@vorlo/shared/ui/states";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useOpenCharges, useRecordPayment, type Payment, type RecordPaymentMethod } from "./api";
import { AllocationTable } from "./AllocationTable";
import { CustomerPicker, moneyInput, useFormat } from "./common";
import { RECORD_METHODS, allocate } from "./search";

export function RecordPaymentDialog(props: {
  api: Api;
  marinaId: string;
  opened: boolean;
  onClose: () => void;
  onDone?: (p: Payment) => void;
  customer?: { id: string; name?: string };
  /** The charge the payment is for: its residual is the proposed amount. */
  chargeId?: string;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const record = useRecordPayment(props.api, props.marinaId, action);
  const [customer, setCustomer] = useState<{ id?: string; name?: string }>(props.customer ?? {});
  const [amountText, setAmountText] = useState("");
  const [method, setMethod] = useState<RecordPaymentMethod>("bank_transfer");
  const [receivedOn, setReceivedOn] = useState(todayIn("Europe/Rome"));
  const [reference, setReference] = useState("");
  const [notes, setNotes] = useState("");
  const [chosen, setChosen] = useState<Record<string, string>>({});
  const [errors, setErrors] = useState<Record<string, string>>({});
  const open = useOpenCharges(props.api, props.marinaId, customer.id);
  const amount = parseMoney(amountText, fmt.locale);

  // The proposal: when the amount or the open charges change, spread it oldest due first.
  const charges = useMemo(() => {
    const all = open.data ?? [];
    // The charge the dialog was opened for comes first.
    return props.chargeId === undefined ? all : [...all.filter((c) => c.id === props.chargeId), ...all.filter((c) => c.id !== props.chargeId)];
  }, [open.data, props.chargeId]);
  const proposed = useRef(false);
  useEffect(() => {
    const first = charges[0];
    if (proposed.current || props.chargeId === undefined || first?.id !== props.chargeId) return;
    proposed.current = true;
    setAmountText(moneyInput(first.residual_cents, fmt.locale));
  }, [charges, props.chargeId, fmt.locale]);
  useEffect(() => {
    const next: Record<string, string> = {};
    for (const m of allocate(amount ?? 0, charges)) next[m.charge_id] = moneyInput(m.amount_cents, fmt.locale);
    setChosen(next);
  }, [amount, charges, fmt.locale]);

  const matches = Object.entries(chosen)
    .map(([charge_id, text]) => ({ charge_id, amount_cents: parseMoney(text, fmt.locale) }))
    .filter((m) => m.amount_cents !== undefined && m.amount_cents > 0) as { charge_id: string; amount_cents: number }[];
  const allocated = matches.reduce((s, m) => s + m.amount_cents, 0);
  const badMatch = Object.values(chosen).some((s) => s.trim() !== "" && parseMoney(s, fmt.locale) === undefined);
  const over = amount !== undefined && allocated > amount;

  const submit = () => {
    const errs: Record<string, string> = {};
    if (customer.id === undefined) errs.customer_id = t("billing.payment.customerRequired");
    if (amount === undefined || amount <= 0) errs.amount_cents = t("billing.payment.amountInvalid");
    setErrors(errs);
    if (Object.keys(errs).length > 0 || badMatch || over || amount === undefined) return;
    record.mutate(
      {
        kind: "payment",
        customer_id: customer.id,
        amount_cents: amount,
        method,
        received_on: receivedOn,
        reference: reference.trim() || undefined,
        notes: notes.trim() || undefined,
        matches: matches.length > 0 ? matches : undefined,
      },
      {
        onSuccess: (p) => {
          notifications.show({ color: "green", message: t("billing.payment.recorded", { number: p.number, amount: fmt.money(p.amount_cents, p.currency) }) });
          props.onDone?.(p);
          props.onClose();
        },
        onError: (err) => handleProblem(t, err, { fields: ["customer_id", "amount_cents", "method", "received_on", "reference"], setFieldErrors: setErrors }),
      },
    );
  };

  return (
    <Modal opened={props.opened} onClose={props.onClose} title={t("billing.payment.recordTitle")} size="lg" closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <CustomerPicker
            api={props.api}
            marinaId={props.marinaId}
            label={t("billing.charge.customer")}
            value={customer.id}
            valueName={customer.name}
            onChange={(id, name) => setCustomer({ id, name })}
            required
            error={errors.customer_id}
          />
          <Group grow align="flex-start" wrap="wrap">
            <TextInput
              label={t("billing.payment.amount")}
              withAsterisk
              value={amountText}
              onChange={(e) => setAmountText(e.currentTarget.value)}
              error={errors.amount_cents ?? (amountText !== "" && amount === undefined ? t("billing.payment.amountInvalid") : undefined)}
              inputMode="decimal"
              rightSection="€"
              data-autofocus
            />
            <Select
              label={t("billing.payment.method")}
              withAsterisk
              data={RECORD_METHODS.map((m) => ({ value: m, label: t(`billing.methods.${m}`) }))}
              value={method}
              onChange={(v) => v && setMethod(v as RecordPaymentMethod)}
              allowDeselect={false}
              error={errors.method}
            />
            <TextInput
              type="date"
              label={t("billing.payment.receivedOn")}
              withAsterisk
              value={receivedOn}
              onChange={(e) => setReceivedOn(e.currentTarget.value)}
              error={errors.received_on}
            />
          </Group>
          <Group grow align="flex-start" wrap="wrap">
            <TextInput label={t("billing.payment.reference")} value={reference} onChange={(e) => setReference(e.currentTarget.value)} error={errors.reference} />
            <TextInput label={t("billing.payment.notes")} value={notes} onChange={(e) => setNotes(e.currentTarget.value)} />
          </Group>

          {customer.id !== undefined && (
            <Stack gap={4}>
              <Text fw={600} size="sm">
                {t("billing.payment.allocation")}
              </Text>
              {open.isPending ? (
                <LoadingRows rows={2} />
              ) : charges.length === 0 ? (
                <Text size="sm" c="gray.7">
                  {t("billing.payment.noOpenCharges")}
                </Text>
              ) : (
                <AllocationTable charges={charges} chosen={chosen} setChosen={setChosen} />
              )}
              <Text size="sm" data-testid="allocation-summary">
                {t("billing.payment.allocatedOf", {
                  allocated: fmt.money(allocated),
                  unallocated: fmt.money(Math.max(0, (amount ?? 0) - allocated)),
                })}
              </Text>
              {over && (
                <Alert color="red" variant="light">
                  {t("billing.payment.overAllocated")}
                </Alert>
              )}
            </Stack>
          )}

          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={record.isPending} disabled={badMatch || over}>
              {t("billing.payment.record")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
