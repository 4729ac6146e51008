// The equipment register (travel lifts, cranes, forklifts…) with a new entry, and the maintenance
// plans that generate tasks.
import { Button, Group, Modal, Select, Stack, Text, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useCreateEquipment, useEquipment, usePlans, type Equipment, type MaintenancePlan } from "./api";
import { StatusBadge } from "./parts";
import type { UpkeepSearch } from "./search";

const KINDS = ["travel_lift", "crane", "forklift", "trailer", "vehicle", "plant", "other"] as const;

interface TabProps {
  api: Api;
  marinaId: string;
  search: UpkeepSearch;
  setSearch: (patch: Partial<UpkeepSearch>) => void;
}

export function EquipmentTab(props: TabProps) {
  const { t } = useTranslation();
  const pages = useCursorPages(props.search.cursor, (c) => props.setSearch({ cursor: c }), "");
  const list = useEquipment(props.api, props.marinaId, pages.cursor);
  const [creating, setCreating] = useState(false);
  const columns: Column<Equipment>[] = [
    { id: "code", header: t("upkeep.equipment.code"), cell: (e) => e.code },
    { id: "name", header: t("upkeep.equipment.name"), cell: (e) => e.name },
    { id: "kind", header: t("upkeep.equipment.kind"), cell: (e) => t(`upkeep.equipmentKinds.${e.kind}`) },
    { id: "capacity", header: t("upkeep.equipment.capacity"), cell: (e) => (e.capacity_kg ? `${e.capacity_kg} kg` : "—"), align: "right", wide: true },
    {
      id: "state",
      header: t("upkeep.equipment.state"),
      cell: (e) =>
        e.out_of_service ? (
          <StatusBadge status="anomaly" label={t("upkeep.equipment.outOfService")} />
        ) : (
          <StatusBadge status={e.active ? "valid" : "void"} label={e.active ? t("upkeep.equipment.active") : t("upkeep.equipment.inactive")} />
        ),
    },
  ];
  return (
    <Stack gap="sm">
      <Group justify="space-between" wrap="wrap">
        <Text size="sm" c="gray.7">
          {t("upkeep.equipment.intro")}
        </Text>
        <Button onClick={() => setCreating(true)}>{t("upkeep.equipment.new")}</Button>
      </Group>
      <DataTable
        label={t("upkeep.equipment.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(e) => e.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        rowTone={(e) => (e.active ? undefined : "muted")}
        empty={{ title: t("upkeep.equipment.empty") }}
        footer={<CursorPager page={pages.page} hasNext={!!list.data?.next_cursor} onPrevious={pages.previous} onNext={() => list.data?.next_cursor && pages.next(list.data.next_cursor)} />}
      />
      <NewEquipment {...props} opened={creating} onClose={() => setCreating(false)} />
    </Stack>
  );
}

function NewEquipment(props: TabProps & { opened: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const action = useActionKey();
  const create = useCreateEquipment(props.api, props.marinaId, action);
  const form = useForm({
    initialValues: { code: "", name: "", kind: "forklift" },
    validate: {
      code: (v) => (v.trim() === "" ? t("upkeep.required") : null),
      name: (v) => (v.trim() === "" ? t("upkeep.required") : null),
    },
  });
  return (
    <Modal opened={props.opened} onClose={props.onClose} title={t("upkeep.equipment.new")} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form noValidate
        onSubmit={form.onSubmit((v) =>
          create.mutate(
            { code: v.code.trim(), name: v.name.trim(), kind: v.kind },
            {
              onSuccess: (e) => {
                form.reset();
                props.onClose();
                notifications.show({ color: "teal", message: t("upkeep.equipment.created", { name: e.name }) });
              },
              onError: (err) => handleProblem(t, err, { fields: ["code", "name", "kind"], setFieldErrors: form.setErrors }),
            },
          ),
        )}
      >
        <Stack gap="sm">
          <TextInput label={t("upkeep.equipment.code")} required data-autofocus {...form.getInputProps("code")} />
          <TextInput label={t("upkeep.equipment.name")} required {...form.getInputProps("name")} />
          <Select label={t("upkeep.equipment.kind")} required allowDeselect={false} data={KINDS.map((k) => ({ value: k, label: t(`upkeep.equipmentKinds.${k}`) }))} {...form.getInputProps("kind")} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("upkeep.equipment.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

export function PlansTab(props: TabProps) {
  const { t } = useTranslation();
  const pages = useCursorPages(props.search.cursor, (c) => props.setSearch({ cursor: c }), "");
  const list = usePlans(props.api, props.marinaId, pages.cursor);
  const columns: Column<MaintenancePlan>[] = [
    { id: "name", header: t("upkeep.plans.name"), cell: (p) => p.name },
    { id: "intervention", header: t("upkeep.plans.intervention"), cell: (p) => p.intervention_label || t(`upkeep.interventions.${p.intervention}`) },
    { id: "targets", header: t("upkeep.plans.targets"), cell: (p) => p.targets.length, align: "right", wide: true },
    { id: "nights", header: t("upkeep.plans.nights"), cell: (p) => p.nights, align: "right", wide: true },
    { id: "state", header: t("upkeep.equipment.state"), cell: (p) => <StatusBadge status={p.active ? "valid" : "void"} label={p.active ? t("upkeep.equipment.active") : t("upkeep.equipment.inactive")} /> },
  ];
  return (
    <DataTable
      label={t("upkeep.plans.table")}
      columns={columns}
      rows={list.data?.items}
      rowKey={(p) => p.id}
      loading={list.isPending}
      error={list.error ?? undefined}
      onRetry={() => void list.refetch()}
      rowTone={(p) => (p.active ? undefined : "muted")}
      empty={{ title: t("upkeep.plans.empty") }}
      footer={<CursorPager page={pages.page} hasNext={!!list.data?.next_cursor} onPrevious={pages.previous} onNext={() => list.data?.next_cursor && pages.next(list.data.next_cursor)} />}
    />
  );
}
