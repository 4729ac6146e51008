// The lines of a charge while they are typed, for a new charge and for an edit: catalogue items,
// each with its quantity and, when the price list is not to be used, its own unit price and
// discount. The VAT of each line follows its item; the figures shown are an estimate, the saved
// charge carries the server's.
import { ActionIcon, Alert, Button, Grid, Group, Paper, Select, Stack, Table, Text, TextInput } from "@mantine/core";
import { parseMoney } from "@vorlo/shared/format/money";
import type { Dispatch, SetStateAction } from "react";
import type { TFunction } from "i18next";
import { useTranslation } from "react-i18next";
import type { ChargeLine, ItemRecord } from "./api";
import { moneyInput, useFormat, vatRate } from "./common";
import { parseQuantity, priceLine, type LineFigures } from "./lines";

export interface LineDraft {
  key: number;
  itemId: string | null;
  qty: string;
  unit: string;
  discount: string;
  description: string;
}

/** The fields a server refusal of the lines names; they are shown under the lines. */
export const LINE_FIELDS = [
  "lines",
  "lines.item_id",
  "lines.qty_milli",
  "lines.unit_cents",
  "lines.discount_cents",
  "lines.description",
];

export function blankLine(key: number): LineDraft {
  return { key, itemId: null, qty: "1", unit: "", discount: "", description: "" };
}

/** A saved line as the text the editor shows, so that saving it unchanged asks for the same line. */
export function draftOfLine(l: ChargeLine, key: number, locale: string): LineDraft {
  const decimal = new Intl.NumberFormat(locale).formatToParts(1.5).find((p) => p.type === "decimal")?.value ?? ".";
  const qty = (l.qty_milli / 1000).toString().replace(".", decimal);
  return {
    key,
    itemId: l.item_id ?? null,
    qty,
    unit: moneyInput(l.unit_cents, locale),
    discount: l.discount_cents === 0 ? "" : moneyInput(l.discount_cents, locale),
    description: l.description,
  };
}

export function itemName(i: ItemRecord, locale: string): string {
  const n = i.name as Record<string, string | undefined>;
  return (locale.startsWith("en") ? n.en : undefined) ?? n.it ?? i.code;
}

/** Adjustment lines: a unit price may be negative (a delta that lowers the charge) and there is no discount. */
export interface LineOptions {
  signed?: boolean;
  noDiscount?: boolean;
}

export type LineInput = {
  item_id: string;
  qty_milli: number;
  unit_cents?: number;
  discount_cents?: number;
  description?: string;
};

/** The request's lines from the drafts, and the errors of the fields that cannot be sent. */
export function linesOfDrafts(
  lines: readonly LineDraft[],
  locale: string,
  t: TFunction,
  opts: LineOptions = {},
): { body: LineInput[]; errors: Record<string, string> } {
  const errors: Record<string, string> = {};
  const body = lines.map((l) => {
    const qty = parseQuantity(l.qty, locale);
    const unit = l.unit.trim() === "" ? undefined : parseMoney(l.unit, locale);
    const discount = l.discount.trim() === "" ? undefined : parseMoney(l.discount, locale);
    if (l.itemId === null) errors[`item-${l.key}`] = t("billing.newCharge.itemRequired");
    if (qty === undefined) errors[`qty-${l.key}`] = t("billing.newCharge.qtyInvalid");
    if (l.unit.trim() !== "" && (unit === undefined || (unit < 0 && !opts.signed)))
      errors[`unit-${l.key}`] = t(opts.signed ? "billing.adjust.amountInvalid" : "billing.newCharge.amountInvalid");
    if (l.discount.trim() !== "" && (discount === undefined || discount < 0)) errors[`discount-${l.key}`] = t("billing.newCharge.amountInvalid");
    return {
      item_id: l.itemId ?? "",
      qty_milli: qty ?? 0,
      unit_cents: unit,
      discount_cents: opts.noDiscount ? undefined : discount,
      description: l.description.trim() || undefined,
    };
  });
  return { body, errors };
}

/** Puts a server refusal of the lines under the lines (the server does not say which line). */
export function lineErrorOf(e: Record<string, string>): string {
  return LINE_FIELDS.map((f) => e[f]).find((x) => x !== undefined) ?? "";
}

export function ChargeLinesEditor(props: {
  lines: LineDraft[];
  onChange: Dispatch<SetStateAction<LineDraft[]>>;
  items: readonly ItemRecord[];
  errors: Record<string, string>;
  options?: LineOptions;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const lines = props.lines;
  const byId = new Map(props.items.map((i) => [i.id, i]));
  const options = props.items.map((i) => ({ value: i.id, label: `${i.code} · ${itemName(i, fmt.locale)}` }));
  const set = (key: number, patch: Partial<LineDraft>) => props.onChange((ls) => ls.map((l) => (l.key === key ? { ...l, ...patch } : l)));
  const figures = (l: LineDraft): LineFigures | undefined => {
    const item = l.itemId ? byId.get(l.itemId) : undefined;
    const qty = parseQuantity(l.qty, fmt.locale);
    const unit = parseMoney(l.unit, fmt.locale);
    const discount = l.discount.trim() === "" || props.options?.noDiscount ? 0 : parseMoney(l.discount, fmt.locale);
    if (item === undefined || qty === undefined || unit === undefined || discount === undefined) return undefined;
    return priceLine(qty, unit, discount, item.vat_rate_bp, item.price_includes_vat);
  };
  const shown = lines.map(figures);
  const known = shown.every((f) => f !== undefined);
  const total = shown.reduce((s, f) => s + (f?.gross_cents ?? 0), 0);
  return (
    <>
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
                        error={props.errors[`item-${l.key}`]}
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
                        error={props.errors[`qty-${l.key}`]}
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
                        error={props.errors[`unit-${l.key}`]}
                      />
                    </Grid.Col>
                    {!props.options?.noDiscount && (
                    <Grid.Col span={{ base: 6, sm: 4, md: 1.8 }}>
                      <TextInput
                        label={t("billing.newCharge.discount")}
                        inputMode="decimal"
                        rightSection="€"
                        value={l.discount}
                        onChange={(e) =>
                          set(l.key, { discount: e.currentTarget.value })
                        }
                        error={props.errors[`discount-${l.key}`]}
                      />
                    </Grid.Col>
                    )}
                    <Grid.Col span={props.options?.noDiscount ? { base: 12, sm: 12, md: 4.4 } : { base: 6, sm: 8, md: 2.6 }}>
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
                          props.onChange((ls) => ls.filter((x) => x.key !== l.key))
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
          {props.errors.lines && (
            <Alert color="red" variant="light" role="alert">
              {props.errors.lines}
            </Alert>
          )}
          <Group justify="space-between" wrap="wrap">
            <Button
              variant="default"
              disabled={lines.length >= 200}
              onClick={() =>
                props.onChange((ls) => [
                  ...ls,
                  {
                    ...blankLine(Math.max(...ls.map((x) => x.key)) + 1),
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
    </>
  );
}
