// The revenue classes that group the items' revenue: a list and its create/edit form.
import { Button, Checkbox, Group, Modal, NumberInput, Select, SimpleGrid, Stack, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useRevenueClasses, useSaveRevenueClass, type RevenueClass } from "./api";
import { FORM_CONTRAST, useName } from "./fields";

export function RevenueClassesTab({ api, marinaId }: { api: Api; marinaId: string }) {
  const { t } = useTranslation();
  const name = useName();
  const classes = useRevenueClasses(api, marinaId);
  const [editing, setEditing] = useState<RevenueClass | "new" | null>(null);
  const byId = new Map((classes.data?.items ?? []).map((c) => [c.id, c]));
  const columns: Column<RevenueClass>[] = [
    { id: "code", header: t("pricing.common.code"), cell: (r) => r.code },
    { id: "name", header: t("pricing.common.name"), cell: (r) => name(r.name) },
    { id: "parent", header: t("pricing.classes.parent"), wide: true, cell: (r) => (r.parent_id ? byId.get(r.parent_id)?.code ?? "" : "") },
    { id: "items", header: t("pricing.classes.items"), align: "right", cell: (r) => r.item_count },
    { id: "archived", header: t("pricing.common.archived"), cell: (r) => (r.archived ? t("pricing.common.yes") : "") },
  ];
  return (
    <Stack gap="sm">
      <Group justify="flex-end">
        <Button onClick={() => setEditing("new")}>{t("pricing.classes.newTitle")}</Button>
      </Group>
      <DataTable
        label={t("pricing.classes.label")}
        columns={columns}
        rows={classes.data?.items}
        rowKey={(r) => r.id}
        loading={classes.isPending}
        error={classes.error ?? undefined}
        onRetry={() => void classes.refetch()}
        onOpen={(r) => setEditing(r)}
        rowName={(r) => `${r.code} ${name(r.name)}`}
        rowTone={(r) => (r.archived ? "muted" : undefined)}
        empty={{ title: t("pricing.classes.empty"), hint: t("pricing.classes.emptyHint") }}
      />
      {editing !== null && (
        <ClassForm
          api={api}
          marinaId={marinaId}
          existing={editing === "new" ? undefined : editing}
          all={classes.data?.items ?? []}
          onClose={() => setEditing(null)}
        />
      )}
    </Stack>
  );
}

interface ClassValues {
  code: string;
  name: { it: string; en: string };
  parent_id: string | null;
  sort_order: number | string;
  archived: boolean;
}

function ClassForm(props: { api: Api; marinaId: string; existing?: RevenueClass; all: readonly RevenueClass[]; onClose: () => void }) {
  const { t } = useTranslation();
  const name = useName();
  const key = useActionKey();
  const save = useSaveRevenueClass(props.api, props.marinaId, key);
  const e = props.existing;
  const form = useForm<ClassValues>({
    initialValues: {
      code: e?.code ?? "",
      name: { it: e?.name.it ?? "", en: e?.name.en ?? "" },
      parent_id: e?.parent_id ?? null,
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
      ...(v.parent_id ? { parent_id: v.parent_id } : {}),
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
          handleProblem(t, err, { fields: ["code", "name", "parent_id", "sort_order", "archived"], setFieldErrors: form.setErrors, onReload: props.onClose }),
      },
    );
  });
  return (
    <Modal opened onClose={props.onClose} closeButtonProps={{ "aria-label": t("common.close") }} style={FORM_CONTRAST} title={e ? t("pricing.classes.editTitle", { code: e.code }) : t("pricing.classes.newTitle")}>
      <form onSubmit={submit} noValidate>
        <Stack gap="sm">
          <SimpleGrid cols={{ base: 1, sm: 2 }}>
            <TextInput label={t("pricing.common.code")} required {...form.getInputProps("code")} />
            <NumberInput label={t("pricing.common.sortOrder")} allowDecimal={false} {...form.getInputProps("sort_order")} />
            <TextInput label={t("pricing.common.nameIt")} required {...form.getInputProps("name.it")} />
            <TextInput label={t("pricing.common.nameEn")} {...form.getInputProps("name.en")} />
          </SimpleGrid>
          <Select
            label={t("pricing.classes.parent")}
            clearable
            data={props.all.filter((c) => c.id !== e?.id).map((c) => ({ value: c.id, label: `${c.code} · ${name(c.name)}` }))}
            {...form.getInputProps("parent_id")}
          />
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
