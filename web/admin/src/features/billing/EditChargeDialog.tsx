// Edits a charge in place. The due date and the description can change until the charge is
// cancelled; the customer and the lines only while nothing has settled, exported or corrected it,
// and the lines only on charges raised by hand or at the counter. Anything else is corrected by an
// adjustment. Only what the office changed is sent; the server's refusals land on their fields.
import { Alert, Button, Group, Modal, SimpleGrid, Stack, Text, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useActiveItems, useUpdateCharge, type Charge } from "./api";
import { ChargeLinesEditor, LINE_FIELDS, draftOfLine, lineErrorOf, linesOfDrafts, type LineDraft } from "./ChargeLines";
import { CustomerPicker, useLocale } from "./common";

/** Whether the charge may still change its customer and lines in place (else it takes an adjustment). */
export function chargeEditable(c: Charge): boolean {
  return (
    c.invoicing_status === "to_invoice" &&
    c.payment_status === "open" &&
    c.paid_amount_cents === 0 &&
    c.credited_cents === 0 &&
    c.total_cents > 0 &&
    (c.matches ?? []).length === 0 &&
    (c.corrections ?? []).every((r) => r.payment_status === "cancelled")
  );
}

export function linesEditable(c: Charge): boolean {
  return chargeEditable(c) && (c.origin_type === "manual" || c.origin_type === "counter_sale");
}

export function EditChargeDialog(props: { api: Api; marinaId: string; charge: Charge; onClose: () => void }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const c = props.charge;
  const editable = chargeEditable(c);
  const withLines = linesEditable(c);
  const update = useUpdateCharge(props.api, props.marinaId);
  const items = useActiveItems(props.api, props.marinaId);
  const [description, setDescription] = useState(c.description);
  const [due, setDue] = useState(c.due_on);
  const [customer, setCustomer] = useState<string | undefined>(c.customer?.id);
  const initialLines = (c.lines ?? []).map((l, i) => draftOfLine(l, i + 1, locale));
  const [lines, setLines] = useState<LineDraft[]>(initialLines);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const linesChanged = JSON.stringify(lines) !== JSON.stringify(initialLines);

  const submit = () => {
    const patch: { description?: string; due_on?: string; customer_id?: string; lines?: ReturnType<typeof linesOfDrafts>["body"] } = {};
    const errs: Record<string, string> = {};
    if (description !== c.description) patch.description = description;
    if (due !== c.due_on) {
      if (due === "") errs.due_on = t("billing.edit.dueRequired");
      else patch.due_on = due;
    }
    if (editable && customer !== undefined && customer !== c.customer?.id) patch.customer_id = customer;
    if (withLines && linesChanged) {
      const r = linesOfDrafts(lines, locale, t);
      Object.assign(errs, r.errors);
      patch.lines = r.body;
    }
    setErrors(errs);
    if (Object.keys(errs).length > 0) return;
    if (Object.keys(patch).length === 0) {
      props.onClose();
      return;
    }
    update.mutate(
      { charge: c, patch },
      {
        onSuccess: () => {
          notifications.show({ color: "green", message: t("billing.edit.done", { number: c.number }) });
          props.onClose();
        },
        onError: (err) =>
          handleProblem(t, err, {
            fields: ["customer_id", "description", "due_on", ...LINE_FIELDS],
            setFieldErrors: (e) => setErrors({ ...e, lines: lineErrorOf(e) }),
            onReload: props.onClose,
          }),
      },
    );
  };

  return (
    <Modal
      opened
      onClose={props.onClose}
      title={t("billing.edit.title", { number: c.number })}
      size={withLines ? 1040 : "lg"}
      closeButtonProps={{ "aria-label": t("common.close") }}
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <SimpleGrid cols={{ base: 1, sm: editable ? 3 : 2 }} spacing="sm">
            {editable && (
              <CustomerPicker
                api={props.api}
                marinaId={props.marinaId}
                label={t("billing.charge.customer")}
                value={customer}
                valueName={c.customer?.display_name}
                onChange={(id) => setCustomer(id)}
                error={errors.customer_id}
              />
            )}
            <TextInput
              label={t("billing.charge.description")}
              value={description}
              onChange={(e) => setDescription(e.currentTarget.value)}
              error={errors.description}
              data-autofocus
            />
            <TextInput
              type="date"
              label={t("billing.charge.due")}
              withAsterisk
              value={due}
              onChange={(e) => setDue(e.currentTarget.value)}
              error={errors.due_on}
            />
          </SimpleGrid>
          {withLines ? (
            <ChargeLinesEditor lines={lines} onChange={setLines} items={items.data?.items ?? []} errors={errors} />
          ) : (
            <Alert variant="light" color="blue">
              <Text size="sm">{editable ? t("billing.edit.linesOfOrigin") : t("billing.edit.settled")}</Text>
            </Alert>
          )}
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={update.isPending}>
              {t("billing.edit.submit")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
