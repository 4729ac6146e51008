// The catalogue's items: searched and filtered by the server, paged by cursor, each opening a
// form; VAT is typed as a percentage and kept in basis points.
import { Badge, Button, Checkbox, Group, Modal, Select, SimpleGrid, Stack, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useItems, usePricingSettings, useRevenueClasses, useSaveItem, type Item, type ItemCreate, type ItemType, type ItemUnit } from "./api";
import { FORM_CONTRAST, PercentInput, useLocale, useName } from "./fields";
import { formatPercentBp } from "./model";

export const ITEM_TYPES: readonly ItemType[] = ["berth_fee", "service", "utility", "product", "labour", "material", "fee", "deposit"];
export const ITEM_UNITS: readonly ItemUnit[] = ["night", "month", "season", "year", "m", "m2", "kwh", "m3", "hour", "piece", "lump"];

export function ItemsTab(props: {
  api: Api;
  marinaId: string;
  search: { q?: string; type?: string; cursor?: string };
  onSearch: (s: { q?: string; type?: string; cursor?: string }) => void;
}) {
  const { t } = useTranslation();
  const locale = useLocale();
  const name = useName();
  const { q, cursor } = props.search;
  const type = ITEM_TYPES.includes(props.search.type as ItemType) ? (props.search.type as ItemType) : undefined;
  const pages = useCursorPages(cursor, (c) => props.onSearch({ q, type, cursor: c }), `${q ?? ""}|${type ?? ""}`);
  const items = useItems(props.api, props.marinaId, { q, type, cursor: pages.cursor });
  const classes = useRevenueClasses(props.api, props.marinaId);
  const className = (id: string) => classes.data?.items.find((c) => c.id === id)?.code ?? "";
  const [editing, setEditing] = useState<Item | "new" | null>(null);
  const [qText, setQText] = useState(q ?? "");

  const columns: Column<Item>[] = [
    { id: "code", header: t("pricing.common.code"), cell: (r) => r.code },
    { id: "name", header: t("pricing.common.name"), cell: (r) => name(r.name) },
    { id: "type", header: t("pricing.items.type"), wide: true, cell: (r) => t(`pricing.itemType.${r.item_type}`) },
    { id: "unit", header: t("pricing.items.unit"), wide: true, cell: (r) => t(`pricing.itemUnit.${r.unit}`) },
    {
      id: "vat",
      header: t("pricing.items.vat"),
      align: "right",
      cell: (r) => `${formatPercentBp(r.vat_rate_bp, locale)}%${r.vat_nature ? ` ${r.vat_nature}` : ""}`,
    },
    { id: "class", header: t("pricing.items.revenueClass"), wide: true, cell: (r) => className(r.revenue_class_id) },
    {
      id: "active",
      header: t("pricing.common.active"),
      wide: true,
      cell: (r) => (
        <Badge variant="light" color={r.active ? "green" : "gray"} c="dark.8">
          {r.active ? t("pricing.common.yes") : t("pricing.common.no")}
        </Badge>
      ),
    },
  ];

  return (
    <Stack gap="sm">
      <Group justify="space-between" align="flex-end" wrap="wrap">
        <Group align="flex-end" wrap="wrap" gap="sm">
          <form
            onSubmit={(e) => {
              e.preventDefault();
              props.onSearch({ q: qText.trim() || undefined, type });
            }}
          >
            <TextInput
              type="search"
              label={t("pricing.common.search")}
              value={qText}
              onChange={(e) => setQText(e.currentTarget.value)}
              onBlur={() => qText.trim() !== (q ?? "") && props.onSearch({ q: qText.trim() || undefined, type })}
            />
          </form>
          <Select
            label={t("pricing.items.filterType")}
            data={[{ value: "", label: t("pricing.common.all") }, ...ITEM_TYPES.map((v) => ({ value: v, label: t(`pricing.itemType.${v}`) }))]}
            value={type ?? ""}
            onChange={(v) => props.onSearch({ q, type: v || undefined })}
            allowDeselect={false}
            w={200}
          />
        </Group>
        <Button onClick={() => setEditing("new")}>{t("pricing.items.newTitle")}</Button>
      </Group>
      <DataTable
        label={t("pricing.items.label")}
        columns={columns}
        rows={items.data?.items}
        rowKey={(r) => r.id}
        loading={items.isPending}
        error={items.error ?? undefined}
        onRetry={() => void items.refetch()}
        onOpen={(r) => setEditing(r)}
        rowName={(r) => `${r.code} ${name(r.name)}`}
        rowTone={(r) => (r.active ? undefined : "muted")}
        empty={{ title: t("pricing.items.empty"), hint: t("pricing.items.emptyHint") }}
        footer={
          <CursorPager
            page={pages.page}
            hasNext={!!items.data?.next_cursor}
            onNext={() => items.data?.next_cursor && pages.next(items.data.next_cursor)}
            onPrevious={pages.previous}
            busy={items.isFetching}
          />
        }
      />
      {editing !== null && (
        <ItemForm api={props.api} marinaId={props.marinaId} item={editing === "new" ? undefined : editing} onClose={() => setEditing(null)} />
      )}
    </Stack>
  );
}

const FIELDS = [
  "code", "name", "name.it", "name.en", "item_type", "unit", "vat_rate_bp", "vat_nature", "price_includes_vat",
  "revenue_class_id", "external_code", "active", "online_visible", "sort_order",
] as const;

function ItemForm({ api, marinaId, item, onClose }: { api: Api; marinaId: string; item?: Item; onClose: () => void }) {
  const { t } = useTranslation();
  const name = useName();
  const key = useActionKey();
  const save = useSaveItem(api, marinaId, key);
  const classes = useRevenueClasses(api, marinaId);
  const settings = usePricingSettings(api, marinaId);
  const form = useForm<ItemCreate>({
    initialValues: item
      ? {
          code: item.code,
          name: { it: item.name.it, en: item.name.en ?? "" },
          item_type: item.item_type,
          unit: item.unit,
          vat_rate_bp: item.vat_rate_bp,
          vat_nature: item.vat_nature,
          price_includes_vat: item.price_includes_vat,
          revenue_class_id: item.revenue_class_id,
          external_code: item.external_code,
          active: item.active,
          online_visible: item.online_visible,
        }
      : {
          code: "",
          name: { it: "", en: "" },
          item_type: "service",
          unit: "piece",
          vat_rate_bp: settings.data?.default_vat_rate_bp,
          price_includes_vat: settings.data?.default_price_includes_vat ?? true,
          revenue_class_id: "",
          external_code: "",
          active: true,
          online_visible: false,
        },
    validate: {
      code: (v) => (v.trim() === "" ? t("pricing.common.required") : null),
      name: { it: (v) => (v.trim() === "" ? t("pricing.common.required") : null) },
      revenue_class_id: (v) => (v === "" ? t("pricing.common.required") : null),
    },
  });
  const submit = form.onSubmit((v) => {
    const body: ItemCreate = { ...v, name: { it: v.name.it, ...(v.name.en ? { en: v.name.en } : {}) } };
    save.mutate(
      { existing: item, body },
      {
        onSuccess: () => {
          notifications.show({ color: "green", message: item ? t("pricing.common.saved") : t("pricing.items.created") });
          onClose();
        },
        onError: (err) => handleProblem(t, err, { fields: FIELDS, setFieldErrors: form.setErrors, onReload: onClose }),
      },
    );
  });
  return (
    <Modal opened onClose={onClose} closeButtonProps={{ "aria-label": t("common.close") }} style={FORM_CONTRAST} title={item ? t("pricing.items.editTitle", { code: item.code }) : t("pricing.items.newTitle")} size="lg">
      <form onSubmit={submit} noValidate>
        <Stack gap="sm">
          <SimpleGrid cols={{ base: 1, sm: 2 }}>
            <TextInput label={t("pricing.common.code")} required {...form.getInputProps("code")} />
            <TextInput label={t("pricing.items.externalCode")} {...form.getInputProps("external_code")} />
            <TextInput label={t("pricing.common.nameIt")} required {...form.getInputProps("name.it")} />
            <TextInput label={t("pricing.common.nameEn")} {...form.getInputProps("name.en")} />
            <Select
              label={t("pricing.items.type")}
              required
              allowDeselect={false}
              data={ITEM_TYPES.map((v) => ({ value: v, label: t(`pricing.itemType.${v}`) }))}
              {...form.getInputProps("item_type")}
            />
            <Select
              label={t("pricing.items.unit")}
              required
              allowDeselect={false}
              data={ITEM_UNITS.map((v) => ({ value: v, label: t(`pricing.itemUnit.${v}`) }))}
              {...form.getInputProps("unit")}
            />
            <PercentInput
              label={t("pricing.items.vatRate")}
              value={form.values.vat_rate_bp}
              onChange={(bp) => form.setFieldValue("vat_rate_bp", bp)}
              error={form.errors.vat_rate_bp}
            />
            <Select
              label={t("pricing.items.vatNature")}
              clearable
              data={["N1", "N2.1", "N2.2", "N3.1", "N3.2", "N3.3", "N3.4", "N3.5", "N3.6", "N4", "N5", "N6.1", "N6.2", "N6.3", "N6.4", "N6.5", "N6.6", "N6.7", "N6.8", "N6.9", "N7"]}
              value={form.values.vat_nature ?? null}
              onChange={(v) => form.setFieldValue("vat_nature", (v ?? undefined) as ItemCreate["vat_nature"])}
              error={form.errors.vat_nature}
            />
            <Select
              label={t("pricing.items.revenueClass")}
              required
              searchable
              data={(classes.data?.items ?? [])
                .filter((c) => !c.archived || c.id === item?.revenue_class_id)
                .map((c) => ({ value: c.id, label: `${c.code} · ${name(c.name)}` }))}
              {...form.getInputProps("revenue_class_id")}
            />
          </SimpleGrid>
          <Group gap="lg">
            <Checkbox label={t("pricing.items.includesVat")} {...form.getInputProps("price_includes_vat", { type: "checkbox" })} />
            <Checkbox label={t("pricing.common.active")} {...form.getInputProps("active", { type: "checkbox" })} />
            <Checkbox label={t("pricing.items.online")} {...form.getInputProps("online_visible", { type: "checkbox" })} />
          </Group>
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={save.isPending}>
              {t("pricing.common.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
