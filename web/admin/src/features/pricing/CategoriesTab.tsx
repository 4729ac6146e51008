// Berth categories with what uses them, the sync that creates the categories the harbour's
// berths name, and how many customers each customer category holds.
import { Alert, Button, Checkbox, Group, Modal, NumberInput, SimpleGrid, Stack, Table, Text, TextInput, Title } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useBerthCategories, useCustomerCategoryCounts, useSaveBerthCategory, useSyncBerthCategories, type BerthCategory } from "./api";
import { ALERT_TITLE, FORM_CONTRAST, useName } from "./fields";

type Target = Schemas["CategoryTarget"];
const TARGETS: readonly Target[] = ["berth", "dynamic_area", "land_resource"];

export function CategoriesTab({ api, marinaId }: { api: Api; marinaId: string }) {
  const { t } = useTranslation();
  const name = useName();
  const cats = useBerthCategories(api, marinaId);
  const counts = useCustomerCategoryCounts(api, marinaId);
  const syncKey = useActionKey();
  const sync = useSyncBerthCategories(api, marinaId, syncKey);
  const [editing, setEditing] = useState<BerthCategory | "new" | null>(null);
  const columns: Column<BerthCategory>[] = [
    { id: "code", header: t("pricing.common.code"), cell: (r) => r.code },
    { id: "name", header: t("pricing.common.name"), cell: (r) => name(r.name) },
    { id: "applies", header: t("pricing.categories.appliesTo"), wide: true, cell: (r) => r.applies_to.map((a) => t(`pricing.target.${a}`)).join(", ") },
    { id: "berths", header: t("pricing.categories.berths"), align: "right", cell: (r) => r.usage.berths },
    { id: "areas", header: t("pricing.categories.areas"), align: "right", wide: true, cell: (r) => r.usage.dynamic_areas },
    { id: "land", header: t("pricing.categories.land"), align: "right", wide: true, cell: (r) => r.usage.land_resources },
    { id: "rules", header: t("pricing.categories.rules"), align: "right", cell: (r) => r.usage.rules },
  ];
  const unknown = cats.data?.unknown_in_use ?? [];
  return (
    <Stack gap="md">
      <Group justify="flex-end" gap="xs">
        <Button
          variant="default"
          loading={sync.isPending}
          onClick={() =>
            sync.mutate(undefined, {
              onSuccess: (r) =>
                notifications.show({
                  color: "green",
                  message: r.created.length === 0 ? t("pricing.categories.syncedNone") : t("pricing.categories.synced", { count: r.created.length }),
                }),
              onError: (err) => handleProblem(t, err),
            })
          }
        >
          {t("pricing.categories.sync")}
        </Button>
        <Button onClick={() => setEditing("new")}>{t("pricing.categories.newTitle")}</Button>
      </Group>
      {unknown.length > 0 && (
        <Alert styles={ALERT_TITLE} color="yellow" variant="light" title={t("pricing.categories.unknown")}>
          {unknown.map((u) => `${u.code} (${u.count})`).join(", ")}
        </Alert>
      )}
      <DataTable
        label={t("pricing.categories.label")}
        columns={columns}
        rows={cats.data?.items}
        rowKey={(r) => r.id}
        loading={cats.isPending}
        error={cats.error ?? undefined}
        onRetry={() => void cats.refetch()}
        onOpen={(r) => setEditing(r)}
        rowName={(r) => `${r.code} ${name(r.name)}`}
        rowTone={(r) => (r.archived ? "muted" : undefined)}
        empty={{ title: t("pricing.categories.empty"), hint: t("pricing.categories.emptyHint") }}
      />
      <Stack gap={6} maw={480}>
        <Title order={2} size="h4">
          {t("pricing.categories.customerTitle")}
        </Title>
        {counts.data && (
          <Table aria-label={t("pricing.categories.customerLabel")} striped verticalSpacing={4}>
            <Table.Thead>
              <Table.Tr>
                <Table.Th scope="col">{t("pricing.categories.customerCategory")}</Table.Th>
                <Table.Th scope="col" ta="right">
                  {t("pricing.categories.customers")}
                </Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {counts.data.items.map((c) => (
                <Table.Tr key={c.code}>
                  <Table.Td>{t(`pricing.customerCategory.${c.code}`, { defaultValue: c.code })}</Table.Td>
                  <Table.Td ta="right">{c.count}</Table.Td>
                </Table.Tr>
              ))}
              <Table.Tr>
                <Table.Td>
                  <Text size="sm" c="gray.7">
                    {t("pricing.categories.uncategorised")}
                  </Text>
                </Table.Td>
                <Table.Td ta="right">{counts.data.uncategorised}</Table.Td>
              </Table.Tr>
            </Table.Tbody>
          </Table>
        )}
      </Stack>
      {editing !== null && (
        <CategoryForm api={api} marinaId={marinaId} existing={editing === "new" ? undefined : editing} onClose={() => setEditing(null)} />
      )}
    </Stack>
  );
}

interface CategoryValues {
  code: string;
  name: { it: string; en: string };
  applies_to: Target[];
  sort_order: number | string;
  archived: boolean;
}

function CategoryForm(props: { api: Api; marinaId: string; existing?: BerthCategory; onClose: () => void }) {
  const { t } = useTranslation();
  const key = useActionKey();
  const save = useSaveBerthCategory(props.api, props.marinaId, key);
  const e = props.existing;
  const form = useForm<CategoryValues>({
    initialValues: {
      code: e?.code ?? "",
      name: { it: e?.name.it ?? "", en: e?.name.en ?? "" },
      applies_to: e ? [...e.applies_to] : ["berth"],
      sort_order: e?.sort_order ?? 0,
      archived: e?.archived ?? false,
    },
    validate: {
      code: (v) => (v.trim() === "" ? t("pricing.common.required") : null),
      name: { it: (v) => (v.trim() === "" ? t("pricing.common.required") : null) },
    },
  });
  const submit = form.onSubmit((v) => {
    const body = {
      code: v.code,
      name: { it: v.name.it, ...(v.name.en ? { en: v.name.en } : {}) },
      applies_to: v.applies_to,
      sort_order: Number(v.sort_order) || 0,
      ...(e ? { archived: v.archived } : {}),
    };
    save.mutate(
      { existing: e, body },
      {
        onSuccess: () => {
          notifications.show({ color: "green", message: t("pricing.common.saved") });
          props.onClose();
        },
        onError: (err) =>
          handleProblem(t, err, { fields: ["code", "name", "applies_to", "sort_order", "archived"], setFieldErrors: form.setErrors, onReload: props.onClose }),
      },
    );
  });
  return (
    <Modal opened onClose={props.onClose} closeButtonProps={{ "aria-label": t("common.close") }} style={FORM_CONTRAST} title={e ? t("pricing.categories.editTitle", { code: e.code }) : t("pricing.categories.newTitle")}>
      <form onSubmit={submit} noValidate>
        <Stack gap="sm">
          <SimpleGrid cols={{ base: 1, sm: 2 }}>
            <TextInput label={t("pricing.common.code")} required disabled={e !== undefined} {...form.getInputProps("code")} />
            <NumberInput label={t("pricing.common.sortOrder")} allowDecimal={false} {...form.getInputProps("sort_order")} />
            <TextInput label={t("pricing.common.nameIt")} required {...form.getInputProps("name.it")} />
            <TextInput label={t("pricing.common.nameEn")} {...form.getInputProps("name.en")} />
          </SimpleGrid>
          <Checkbox.Group label={t("pricing.categories.appliesTo")} {...form.getInputProps("applies_to")}>
            <Group gap="md" mt={4}>
              {TARGETS.map((v) => (
                <Checkbox key={v} value={v} label={t(`pricing.target.${v}`)} />
              ))}
            </Group>
          </Checkbox.Group>
          {e && <Checkbox label={t("pricing.common.archived")} {...form.getInputProps("archived", { type: "checkbox" })} />}
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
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
