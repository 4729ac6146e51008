// One price rule's fields, as the stored rule holds them: what the rule prices (base) or how it
// changes a price (surcharge, discount), its conditions and the scope it applies in.
import { ActionIcon, Checkbox, Group, MultiSelect, NumberInput, Select, SimpleGrid, Stack, Text, TextInput } from "@mantine/core";
import type { UseFormReturnType } from "@mantine/form";
import { IconTrash } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import type { Schemas } from "@vorlo/shared/api/client";
import type { Item, PriceListSave, PriceRule } from "./api";
import { MoneyInput, PercentInput, useName } from "./fields";

export type EditorForm = UseFormReturnType<PriceListSave>;

const STAGES: readonly PriceRule["stage"][] = ["base", "modifier", "discount"];
const BASES: readonly Schemas["PricingBasis"][] = ["per_berth", "length_band", "per_meter", "per_m2", "per_m2_berth", "flat", "metered"];
const UNITS: readonly Schemas["TimeUnit"][] = ["night", "week", "month", "season", "year", "stay", "hour", "half_day", "day"];
export const CONTRACT_TYPES: readonly Schemas["ContractType"][] = ["annual", "seasonal", "monthly", "transit", "storage", "charter"];
const CHANNELS: readonly Schemas["Channel"][] = ["desk", "online", "api", "external"];
const CUSTOMER_CATEGORIES: readonly Schemas["CustomerCategory"][] = ["member", "resident", "affiliated", "charter", "yard"];
const ITEM_TYPES: readonly Schemas["ItemType"][] = ["berth_fee", "service", "utility", "product", "labour", "material", "fee", "deposit"];
const HULLS: readonly Schemas["HullType"][] = ["monohull_motor", "monohull_sail", "catamaran", "trimaran", "rib", "gozzo", "other"];
const DISCOUNT_KINDS: readonly Schemas["DiscountKind"][] = ["customer", "promo", "automatic"];
const PER_UNIT = new Set(["per_meter", "per_m2", "per_m2_berth", "metered"]);

/** A whole number field that holds undefined when empty. */
export function IntField(props: {
  label: string;
  value: number | undefined;
  onChange: (v: number | undefined) => void;
  error?: string;
  disabled?: boolean;
  min?: number;
}) {
  return (
    <NumberInput
      label={props.label}
      value={props.value ?? ""}
      onChange={(v) => props.onChange(v === "" ? undefined : Number(v))}
      allowDecimal={false}
      min={props.min}
      error={props.error}
      disabled={props.disabled}
    />
  );
}

export function RuleFields(props: {
  form: EditorForm;
  index: number;
  items: readonly Item[];
  categories: readonly string[];
  readOnly: boolean;
  onRemove: () => void;
}) {
  const { t } = useTranslation();
  const name = useName();
  const { form, index: i, readOnly } = props;
  const rule = form.values.rules[i]!;
  const p = (f: string) => `rules.${i}.${f}`;
  const err = (f: string) => form.errors[p(f)] as string | undefined;
  const set = (f: string, v: unknown) => form.setFieldValue(p(f), v as never);
  const list = (v: string[]) => (v.length === 0 ? undefined : v);
  const opts = <T extends string>(vals: readonly T[], group: string) => vals.map((v) => ({ value: v, label: t(`pricing.${group}.${v}`) }));
  const periodCodes = form.values.periods.map((x) => x.code).filter((c) => c !== "");
  const base = rule.stage === "base";
  const bandKeys =
    rule.basis === "length_band" ? form.values.bands.map((b) => b.code) : rule.basis === "per_berth" ? (rule.scope.categories ?? []) : [];
  const amountKeys = [...new Set([...bandKeys, ...Object.keys(rule.amounts ?? {})])].filter((k) => k !== "");

  return (
    <Stack gap="sm">
      <SimpleGrid cols={{ base: 1, xs: 2, md: 4 }}>
        <TextInput label={t("pricing.common.name")} required value={rule.name} onChange={(e) => set("name", e.currentTarget.value)} error={err("name")} disabled={readOnly} />
        <Select label={t("pricing.editor.stage")} required allowDeselect={false} data={opts(STAGES, "stage")} value={rule.stage} onChange={(v) => v && set("stage", v)} error={err("stage")} disabled={readOnly} />
        <IntField label={t("pricing.editor.priority")} value={rule.priority} onChange={(v) => set("priority", v ?? 0)} error={err("priority")} disabled={readOnly} />
        <Group gap="md" pt={24}>
          <Checkbox label={t("pricing.common.active")} checked={rule.active !== false} onChange={(e) => set("active", e.currentTarget.checked)} disabled={readOnly} />
          <Checkbox label={t("pricing.editor.stackable")} checked={rule.stackable} onChange={(e) => set("stackable", e.currentTarget.checked)} disabled={readOnly} />
        </Group>
      </SimpleGrid>
      {base ? (
        <SimpleGrid cols={{ base: 1, xs: 2, md: 4 }}>
          <Select
            label={t("pricing.editor.item")}
            required
            searchable
            data={props.items.map((it) => ({ value: it.id, label: `${it.code} · ${name(it.name)}` }))}
            value={rule.item_id ?? null}
            onChange={(v) => set("item_id", v ?? undefined)}
            error={err("item_id")}
            disabled={readOnly}
          />
          <Select label={t("pricing.editor.basis")} data={opts(BASES, "basis")} value={rule.basis ?? null} onChange={(v) => set("basis", v ?? undefined)} error={err("basis")} disabled={readOnly} />
          <Select label={t("pricing.editor.unit")} data={opts(UNITS, "timeUnit")} value={rule.unit ?? null} onChange={(v) => set("unit", v ?? undefined)} error={err("unit")} disabled={readOnly} />
          {PER_UNIT.has(rule.basis ?? "") ? (
            <MoneyInput label={t("pricing.editor.unitAmount")} value={rule.unit_cents} onChange={(c) => set("unit_cents", c)} error={err("unit_cents")} disabled={readOnly} />
          ) : (
            <MoneyInput label={t("pricing.editor.amount")} value={rule.amount_cents} onChange={(c) => set("amount_cents", c)} error={err("amount_cents")} disabled={readOnly} />
          )}
        </SimpleGrid>
      ) : (
        <SimpleGrid cols={{ base: 1, xs: 2, md: 4 }}>
          <PercentInput signed label={t("pricing.editor.effectPercent")} value={rule.effect.percent_bp} onChange={(v) => set("effect.percent_bp", v)} error={err("effect.percent_bp") ?? err("effect")} disabled={readOnly} />
          <MoneyInput label={t("pricing.editor.effectAmount")} value={rule.effect.amount_cents} onChange={(v) => set("effect.amount_cents", v)} error={err("effect.amount_cents")} disabled={readOnly} />
          <MultiSelect label={t("pricing.items.type")} data={opts(ITEM_TYPES, "itemType")} value={rule.target_item_types ?? []} onChange={(v) => set("target_item_types", list(v))} error={err("target_item_types")} disabled={readOnly} />
          {rule.stage === "discount" ? (
            <Group grow align="flex-start">
              <Select label={t("pricing.editor.discountKind")} clearable data={opts(DISCOUNT_KINDS, "discountKind")} value={rule.discount_kind ?? null} onChange={(v) => set("discount_kind", v ?? undefined)} error={err("discount_kind")} disabled={readOnly} />
              <TextInput label={t("pricing.editor.promoCode")} value={rule.promo_code ?? ""} onChange={(e) => set("promo_code", e.currentTarget.value || undefined)} error={err("promo_code")} disabled={readOnly} />
            </Group>
          ) : (
            <div />
          )}
        </SimpleGrid>
      )}
      {base && amountKeys.length > 0 && (
        <Stack gap={4}>
          <Text size="sm" fw={500}>
            {t("pricing.editor.amounts")}
          </Text>
          {err("amounts") && (
            <Text size="xs" c="red.8" role="alert">
              {err("amounts")}
            </Text>
          )}
          <SimpleGrid cols={{ base: 2, sm: 4, lg: 8 }} spacing="xs">
            {amountKeys.map((k) => (
              <MoneyInput
                key={k}
                label={t("pricing.editor.amountFor", { code: k })}
                value={rule.amounts?.[k]}
                onChange={(c) => {
                  const next = { ...(rule.amounts ?? {}) };
                  if (c === undefined) delete next[k];
                  else next[k] = c;
                  set("amounts", Object.keys(next).length === 0 ? undefined : next);
                }}
                disabled={readOnly}
              />
            ))}
          </SimpleGrid>
        </Stack>
      )}
      <SimpleGrid cols={{ base: 1, xs: 2, md: 4 }}>
        <MultiSelect label={t("pricing.editor.scopePeriods")} data={periodCodes} value={rule.scope.periods ?? []} onChange={(v) => set("scope.periods", list(v))} error={err("scope.periods")} disabled={readOnly} />
        <MultiSelect label={t("pricing.editor.scopeCategories")} data={[...new Set([...props.categories, ...(rule.scope.categories ?? [])])]} value={rule.scope.categories ?? []} onChange={(v) => set("scope.categories", list(v))} error={err("scope.categories")} disabled={readOnly} />
        <MultiSelect label={t("pricing.editor.scopeContracts")} data={opts(CONTRACT_TYPES, "contractType")} value={rule.scope.contract_types ?? []} onChange={(v) => set("scope.contract_types", list(v))} error={err("scope.contract_types")} disabled={readOnly} />
        <MultiSelect label={t("pricing.editor.scopeChannels")} data={opts(CHANNELS, "channel")} value={rule.scope.channels ?? []} onChange={(v) => set("scope.channels", list(v))} error={err("scope.channels")} disabled={readOnly} />
        <MultiSelect label={t("pricing.simulator.customerCategory")} data={opts(CUSTOMER_CATEGORIES, "customerCategory")} value={rule.scope.customer_categories ?? []} onChange={(v) => set("scope.customer_categories", list(v))} error={err("scope.customer_categories")} disabled={readOnly} />
        <MultiSelect label={t("pricing.simulator.hullType")} data={HULLS.map((h) => ({ value: h, label: t(`pricing.simulator.hull.${h}`) }))} value={rule.conditions.hull_types ?? []} onChange={(v) => set("conditions.hull_types", list(v))} disabled={readOnly} />
        <IntField label={t("pricing.editor.minNights")} min={0} value={rule.conditions.min_nights} onChange={(v) => set("conditions.min_nights", v)} error={err("conditions.min_nights")} disabled={readOnly} />
        <IntField label={t("pricing.editor.maxNights")} min={0} value={rule.conditions.max_nights} onChange={(v) => set("conditions.max_nights", v)} error={err("conditions.max_nights")} disabled={readOnly} />
      </SimpleGrid>
      {!readOnly && (
        <Group justify="flex-end">
          <ActionIcon variant="subtle" color="red" onClick={props.onRemove} aria-label={t("pricing.editor.removeRule", { name: rule.name })}>
            <IconTrash size={18} aria-hidden />
          </ActionIcon>
        </Group>
      )}
    </Stack>
  );
}
