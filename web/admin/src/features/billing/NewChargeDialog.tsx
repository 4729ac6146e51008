// A charge raised by hand for a customer: catalogue item lines, each with its quantity and, when
// the price list is not to be used, its own unit price and discount. The VAT of each line follows
// its item; the figures shown while typing are an estimate, the saved charge carries the server's.
import {
  ActionIcon,
  Alert,
  Button,
  Grid,
  Group,
  Modal,
  Paper,
  Select,
  SimpleGrid,
  Stack,
  Table,
  Text,
  TextInput,
} from "@mantine/core";
import { useNavigate } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { parseMoney } from "@vorlo/shared/format/money";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useActiveItems, useCreateCharge, type ItemRecord } from "./api";
import { CustomerPicker, useFormat, vatRate } from "./common";
import { parseQuantity, priceLine, type LineFigures } from "./lines";

interface Draft {
  key: number;
  itemId: string | null;
  qty: string;
  unit: string;
  discount: string;
  description: string;
}

const LINE_FIELDS = [
  "lines",
  "lines.item_id",
  "lines.qty_milli",
  "lines.unit_cents",
  "lines.discount_cents",
  "lines.description",
];

function itemName(i: ItemRecord, locale: string): string {
  const n = i.name as Record<string, string | undefined>;
  return (locale.startsWith("en") ? n.en : undefined) ?? n.it ?? i.code;
}

export function NewChargeDialog(props: {
  api: Api;
  marinaId: string;
  slug: string;
  customer?: { id: string; name?: string };
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const action = useActionKey();
  const create = useCreateCharge(props.api, props.marinaId, action);
  const items = useActiveItems(props.api, props.marinaId);
  const [customer, setCustomer] = useState<string | undefined>(
    props.customer?.id,
  );
  const [description, setDescription] = useState("");
  const [due, setDue] = useState("");
  const [lines, setLines] = useState<Draft[]>([
    { key: 1, itemId: null, qty: "1", unit: "", discount: "", description: "" },
  ]);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const byId = new Map((items.data?.items ?? []).map((i) => [i.id, i]));
  const options = (items.data?.items ?? []).map((i) => ({
    value: i.id,
    label: `${i.code} · ${itemName(i, fmt.locale)}`,
  }));

  const set = (key: number, patch: Partial<Draft>) =>
    setLines((ls) => ls.map((l) => (l.key === key ? { ...l, ...patch } : l)));
  const figures = (l: Draft): LineFigures | undefined => {
    const item = l.itemId ? byId.get(l.itemId) : undefined;
    const qty = parseQuantity(l.qty, fmt.locale);
    const unit = parseMoney(l.unit, fmt.locale);
    const discount =
      l.discount.trim() === "" ? 0 : parseMoney(l.discount, fmt.locale);
    if (
      item === undefined ||
      qty === undefined ||
      unit === undefined ||
      discount === undefined
    )
      return undefined;
    return priceLine(
      qty,
      unit,
      discount,
      item.vat_rate_bp,
      item.price_includes_vat,
    );
  };
  const shown = lines.map(figures);
  const known = shown.every((f) => f !== undefined);
  const total = shown.reduce((s, f) => s + (f?.gross_cents ?? 0), 0);

  const submit = () => {
    const errs: Record<string, string> = {};
    if (customer === undefined)
      errs.customer_id = t("billing.newCharge.customerRequired");
    const body = lines.map((l) => {
      const qty = parseQuantity(l.qty, fmt.locale);
      const unit =
        l.unit.trim() === "" ? undefined : parseMoney(l.unit, fmt.locale);
      const discount =
        l.discount.trim() === ""
          ? undefined
          : parseMoney(l.discount, fmt.locale);
      if (l.itemId === null)
        errs[`item-${l.key}`] = t("billing.newCharge.itemRequired");
      if (qty === undefined)
        errs[`qty-${l.key}`] = t("billing.newCharge.qtyInvalid");
      if (l.unit.trim() !== "" && (unit === undefined || unit < 0))
        errs[`unit-${l.key}`] = t("billing.newCharge.amountInvalid");
      if (l.discount.trim() !== "" && (discount === undefined || discount < 0))
        errs[`discount-${l.key}`] = t("billing.newCharge.amountInvalid");
      return {
        item_id: l.itemId ?? "",
        qty_milli: qty ?? 0,
        unit_cents: unit,
        discount_cents: discount,
        description: l.description.trim() || undefined,
      };
    });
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
            setFieldErrors: (e) => {
              const lineError = LINE_FIELDS.map((f) => e[f]).find(
                (x) => x !== undefined,
              );
              setErrors({ ...e, lines: lineError ?? "" });
            },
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
          <Text size="sm" fw={600}>
            {t("billing.charge.lines")}
          </Text>
          <Stack gap="xs" role="group" aria-label={t("billing.charge.lines")}>
            {lines.map((l, i) => {
              const item = l.itemId ? byId.get(l.itemId) : undefined;
              const f = shown[i];
              const n = i + 1;
              return (
                <Paper
                  key={l.key}
                  withBorder
                  p="xs"
                  role="group"
                  aria-label={t("billing.newCharge.lineOf", { n })}
                >
                  <Grid gap="xs">
                    <Grid.Col span={{ base: 12, sm: 6, md: 4 }}>
                      <Select
                        label={t("billing.newCharge.item")}
                        withAsterisk
                        searchable
                        data={options}
                        value={l.itemId}
                        onChange={(v) => set(l.key, { itemId: v })}
                        error={errors[`item-${l.key}`]}
                        nothingFoundMessage={t("billing.newCharge.noItems")}
                      />
                    </Grid.Col>
                    <Grid.Col span={{ base: 6, sm: 3, md: 1.6 }}>
                      <TextInput
                        label={t("billing.charge.qty")}
                        withAsterisk
                        inputMode="decimal"
                        value={l.qty}
                        onChange={(e) =>
                          set(l.key, { qty: e.currentTarget.value })
                        }
                        error={errors[`qty-${l.key}`]}
                      />
                    </Grid.Col>
                    <Grid.Col span={{ base: 6, sm: 3, md: 2 }}>
                      <TextInput
                        label={t("billing.charge.unit")}
                        placeholder={t("billing.newCharge.fromPriceList")}
                        inputMode="decimal"
                        rightSection="€"
                        value={l.unit}
                        onChange={(e) =>
                          set(l.key, { unit: e.currentTarget.value })
                        }
                        error={errors[`unit-${l.key}`]}
                      />
                    </Grid.Col>
                    <Grid.Col span={{ base: 6, sm: 4, md: 1.8 }}>
                      <TextInput
                        label={t("billing.newCharge.discount")}
                        inputMode="decimal"
                        rightSection="€"
                        value={l.discount}
                        onChange={(e) =>
                          set(l.key, { discount: e.currentTarget.value })
                        }
                        error={errors[`discount-${l.key}`]}
                      />
                    </Grid.Col>
                    <Grid.Col span={{ base: 6, sm: 8, md: 2.6 }}>
                      <TextInput
                        label={t("billing.newCharge.lineText")}
                        placeholder={
                          item ? itemName(item, fmt.locale) : undefined
                        }
                        value={l.description}
                        onChange={(e) =>
                          set(l.key, { description: e.currentTarget.value })
                        }
                      />
                    </Grid.Col>
                  </Grid>
                  <Group justify="space-between" mt={4} wrap="nowrap">
                    <Text
                      size="xs"
                      c="gray.7"
                      data-testid={`line-${n}-figures`}
                    >
                      {item === undefined
                        ? t("billing.newCharge.pickItem")
                        : f === undefined
                          ? t("billing.newCharge.vatOnly", {
                              vat:
                                item.vat_nature ??
                                vatRate(item.vat_rate_bp, fmt.locale),
                            })
                          : t("billing.newCharge.figures", {
                              vat:
                                item.vat_nature ??
                                vatRate(item.vat_rate_bp, fmt.locale),
                              net: fmt.money(f.net_cents),
                              tax: fmt.money(f.vat_cents),
                              gross: fmt.money(f.gross_cents),
                            })}
                    </Text>
                    {lines.length > 1 && (
                      <ActionIcon
                        variant="subtle"
                        color="red"
                        aria-label={t("billing.newCharge.removeLine", { n })}
                        onClick={() =>
                          setLines((ls) => ls.filter((x) => x.key !== l.key))
                        }
                      >
                        ×
                      </ActionIcon>
                    )}
                  </Group>
                </Paper>
              );
            })}
          </Stack>
          {errors.lines && (
            <Alert color="red" variant="light" role="alert">
              {errors.lines}
            </Alert>
          )}
          <Group justify="space-between" wrap="wrap">
            <Button
              variant="default"
              disabled={lines.length >= 200}
              onClick={() =>
                setLines((ls) => [
                  ...ls,
                  {
                    key: Math.max(...ls.map((x) => x.key)) + 1,
                    itemId: null,
                    qty: "1",
                    unit: "",
                    discount: "",
                    description: "",
                  },
                ])
              }
            >
              {t("billing.newCharge.addLine")}
            </Button>
            <Table
              w="auto"
              aria-label={t("billing.newCharge.estimate")}
              verticalSpacing={2}
            >
              <Table.Tbody>
                <Table.Tr>
                  <Table.Th>{t("billing.newCharge.estimate")}</Table.Th>
                  <Table.Td ta="right" data-testid="new-charge-total">
                    {known
                      ? fmt.money(total)
                      : t("billing.newCharge.fromServer")}
                  </Table.Td>
                </Table.Tr>
              </Table.Tbody>
            </Table>
          </Group>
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
