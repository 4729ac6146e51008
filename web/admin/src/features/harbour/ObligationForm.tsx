// A new obligation of the concession: what it is, the day it falls due, an amount when it has
// one and whether it comes back every year.
import { Button, Group, Modal, Select, SimpleGrid, Stack, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { parseMoney } from "@vorlo/shared/format/money";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useCreateObligation } from "./editApi";

const KINDS = ["fee_instalment", "deposit", "insurance", "periodic_report", "other"] as const;
const FIELDS = ["kind", "description", "due_on", "amount_cents", "recurrence"];

export function ObligationForm(props: { api: Api; marinaId: string; currency: string; today: string; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const create = useCreateObligation(props.api, props.marinaId);
  const [f, setF] = useState({ kind: "fee_instalment" as string, description: "", due_on: props.today, amount: "", recurrence: "none" as string });
  const [errors, setErrors] = useState<Record<string, string>>({});
  // A field typed again loses its error until the next try.
  const set = (k: keyof typeof f) => (v: string) => {
    setF((cur) => ({ ...cur, [k]: v }));
    const field = k === "amount" ? "amount_cents" : k;
    setErrors((cur) => (cur[field] === undefined ? cur : Object.fromEntries(Object.entries(cur).filter(([n]) => n !== field))));
  };
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const found: Record<string, string> = {};
    const amount = f.amount.trim() === "" ? undefined : parseMoney(f.amount, i18n.language);
    if (f.amount.trim() !== "" && (amount === undefined || amount < 0)) found.amount_cents = t("harbour.concession.amountInvalid");
    if (f.due_on === "") found.due_on = t("fieldErrors.required");
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    const body: Schemas["ConcessionObligationInput"] = {
      kind: f.kind as Schemas["ObligationKind"],
      description: f.description.trim(),
      due_on: f.due_on,
      recurrence: f.recurrence as Schemas["ConcessionObligationInputRecurrence"],
      ...(amount !== undefined ? { amount_cents: amount } : {}),
    };
    create.mutate(body, {
      onSuccess: () => {
        notifications.show({ color: "green", message: t("harbour.concession.created") });
        props.onClose();
      },
      onError: (err) => handleProblem(t, err, { fields: FIELDS, setFieldErrors: setErrors }),
    });
  };
  return (
    <Modal opened onClose={props.onClose} title={t("harbour.concession.addTitle")} centered size="lg" closeButtonProps={{ "aria-label": t("common.close") }}>
      <form onSubmit={submit} noValidate>
        <Stack gap="sm">
          <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="xs">
            <Select
              label={t("harbour.concession.kind")}
              data={KINDS.map((k) => ({ value: k, label: t(`harbour.concession.kinds.${k}`) }))}
              value={f.kind}
              onChange={(v) => v !== null && set("kind")(v)}
              allowDeselect={false}
              error={errors.kind}
            />
            <Select
              label={t("harbour.concession.recurrence")}
              data={(["none", "yearly"] as const).map((r) => ({ value: r, label: t(`harbour.concession.recurrences.${r}`) }))}
              value={f.recurrence}
              onChange={(v) => v !== null && set("recurrence")(v)}
              allowDeselect={false}
              error={errors.recurrence}
            />
          </SimpleGrid>
          <TextInput label={t("harbour.concession.description")} value={f.description} onChange={(e) => set("description")(e.currentTarget.value)} error={errors.description} />
          <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="xs">
            <TextInput type="date" label={t("harbour.concession.dueOn")} value={f.due_on} onChange={(e) => set("due_on")(e.currentTarget.value)} error={errors.due_on} required />
            <TextInput
              label={t("harbour.concession.amount", { currency: props.currency })}
              value={f.amount}
              onChange={(e) => set("amount")(e.currentTarget.value)}
              error={errors.amount_cents}
              inputMode="decimal"
            />
          </SimpleGrid>
          <Group justify="flex-end" gap="xs">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("harbour.concession.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
