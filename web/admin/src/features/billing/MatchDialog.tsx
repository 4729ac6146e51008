// Matches the money a payment still holds to the customer's open charges: the proposal spreads it
// oldest due first, each amount editable; what stays unmatched remains the customer's credit.
import { Alert, Button, Group, Modal, Stack, Text } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { parseMoney } from "@vorlo/shared/format/money";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { LoadingRows } from "@vorlo/shared/ui/states";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { AllocationTable } from "./AllocationTable";
import { useMatchPayment, useOpenCharges, type Payment } from "./api";
import { moneyInput, useFormat } from "./common";
import { allocate } from "./search";

export function MatchDialog(props: { api: Api; marinaId: string; payment: Payment; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const p = props.payment;
  const match = useMatchPayment(props.api, props.marinaId, action);
  const open = useOpenCharges(props.api, props.marinaId, p.customer?.id);
  const charges = open.data ?? [];
  const [chosen, setChosen] = useState<Record<string, string>>({});
  const [error, setError] = useState<string | undefined>();
  useEffect(() => {
    if (!open.data) return;
    const next: Record<string, string> = {};
    for (const m of allocate(p.unallocated_cents, open.data)) next[m.charge_id] = moneyInput(m.amount_cents, fmt.locale);
    setChosen(next);
  }, [open.data, p.unallocated_cents, fmt.locale]);
  const matches = Object.entries(chosen)
    .map(([charge_id, text]) => ({ charge_id, amount_cents: parseMoney(text, fmt.locale) }))
    .filter((m): m is { charge_id: string; amount_cents: number } => m.amount_cents !== undefined && m.amount_cents > 0);
  const total = matches.reduce((s, m) => s + m.amount_cents, 0);
  const bad = Object.values(chosen).some((s) => s.trim() !== "" && parseMoney(s, fmt.locale) === undefined);
  const over = total > p.unallocated_cents;
  const submit = () => {
    if (bad || over || matches.length === 0) return;
    match.mutate(
      { paymentId: p.id, matches },
      {
        onSuccess: () => {
          notifications.show({ color: "green", message: t("billing.match.done", { count: matches.length, amount: fmt.money(total, p.currency) }) });
          props.onClose();
        },
        onError: (err) => handleProblem(t, err, { fields: ["matches"], setFieldErrors: (e) => setError(Object.values(e)[0]) }),
      },
    );
  };
  return (
    <Modal opened onClose={props.onClose} title={t("billing.match.title", { number: p.number })} size="lg" closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <Text size="sm">{t("billing.match.explain", { amount: fmt.money(p.unallocated_cents, p.currency), customer: p.customer?.display_name ?? "" })}</Text>
          {open.isPending ? (
            <LoadingRows rows={3} />
          ) : charges.length === 0 ? (
            <Text size="sm" c="gray.7">
              {t("billing.payment.noOpenCharges")}
            </Text>
          ) : (
            <AllocationTable charges={charges} chosen={chosen} setChosen={setChosen} />
          )}
          <Text size="sm" data-testid="match-summary">
            {t("billing.payment.allocatedOf", { allocated: fmt.money(total), unallocated: fmt.money(Math.max(0, p.unallocated_cents - total)) })}
          </Text>
          {over && (
            <Alert color="red" variant="light">
              {t("billing.match.over", { amount: fmt.money(p.unallocated_cents, p.currency) })}
            </Alert>
          )}
          {error && (
            <Alert color="red" variant="light">
              {error}
            </Alert>
          )}
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={match.isPending} disabled={bad || over || matches.length === 0}>
              {t("billing.match.confirm")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
