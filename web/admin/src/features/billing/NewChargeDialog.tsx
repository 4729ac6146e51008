// A charge raised by hand for a customer: catalogue item lines, each with its quantity and, when
// the price list is not to be used, its own unit price and discount. The VAT of each line follows
// its item; the figures shown while typing are an estimate, the saved charge carries the server's.
import { Button, Group, Modal, SimpleGrid, Stack, TextInput } from "@mantine/core";
import { useNavigate } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useActiveItems, useCreateCharge } from "./api";
import { ChargeLinesEditor, LINE_FIELDS, blankLine, lineErrorOf, linesOfDrafts, type LineDraft } from "./ChargeLines";
import { CustomerPicker, useLocale } from "./common";

export function NewChargeDialog(props: {
  api: Api;
  marinaId: string;
  slug: string;
  customer?: { id: string; name?: string };
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const locale = useLocale();
  const fmt = { locale };
  const navigate = useNavigate();
  const action = useActionKey();
  const create = useCreateCharge(props.api, props.marinaId, action);
  const items = useActiveItems(props.api, props.marinaId);
  const [customer, setCustomer] = useState<string | undefined>(
    props.customer?.id,
  );
  const [description, setDescription] = useState("");
  const [due, setDue] = useState("");
  const [lines, setLines] = useState<LineDraft[]>([blankLine(1)]);
  const [errors, setErrors] = useState<Record<string, string>>({});

  const submit = () => {
    const errs: Record<string, string> = {};
    if (customer === undefined)
      errs.customer_id = t("billing.newCharge.customerRequired");
    const { body, errors: lineErrors } = linesOfDrafts(lines, fmt.locale, t);
    Object.assign(errs, lineErrors);
    setErrors(errs);
    if (Object.keys(errs).length > 0 || customer === undefined) return;
    create.mutate(
      {
        origin_type: "manual",
        customer_id: customer,
        description: description.trim(),
        due_on: due || undefined,
        lines: body,
      },
      {
        onSuccess: (c) => {
          props.onClose();
          void navigate({
            to: "/$marina/billing/charges/$chargeId",
            params: { marina: props.slug, chargeId: c.id },
          });
        },
        onError: (err) =>
          handleProblem(t, err, {
            fields: ["customer_id", "description", "due_on", ...LINE_FIELDS],
            setFieldErrors: (e) => setErrors({ ...e, lines: lineErrorOf(e) }),
          }),
      },
    );
  };

  return (
    <Modal
      opened
      onClose={props.onClose}
      title={t("billing.newCharge.title")}
      size={1040}
      closeButtonProps={{ "aria-label": t("common.close") }}
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <SimpleGrid cols={{ base: 1, sm: 3 }} spacing="sm">
            <CustomerPicker
              api={props.api}
              marinaId={props.marinaId}
              label={t("billing.charge.customer")}
              value={customer}
              valueName={props.customer?.name}
              onChange={(id) => setCustomer(id)}
              required
              error={errors.customer_id}
            />
            <TextInput
              label={t("billing.charge.description")}
              value={description}
              onChange={(e) => setDescription(e.currentTarget.value)}
              error={errors.description}
            />
            <TextInput
              type="date"
              label={t("billing.charge.due")}
              description={t("billing.newCharge.dueHint")}
              value={due}
              onChange={(e) => setDue(e.currentTarget.value)}
              error={errors.due_on}
            />
          </SimpleGrid>
          <ChargeLinesEditor lines={lines} onChange={setLines} items={items.data?.items ?? []} errors={errors} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("billing.newCharge.submit")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
