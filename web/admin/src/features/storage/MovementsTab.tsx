// The movements worklist of the yard: the haul-outs, launches and moves of a day (or every day),
// in the order they must be carried out, each marked done by the one who did it. The day's
// warnings (boats whose way out is blocked) stand above the list.
import { Alert, Button, Group, Select, Stack, Text, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useFormat } from "@vorlo/shared/format/useFormat";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { useCompleteMovement, useMovements, type StorageArea, type StorageMovement } from "./api";
import { MOVEMENT_STATUSES, type StorageSearch } from "./search";

function position(end: StorageMovement["to"] | undefined, area: StorageArea, t: TFunction): string {
  if (end === undefined) return t("storage.movements.water");
  if (end.resource_id !== area.id) return t(`storage.movements.resource.${end.resource_type}`);
  if (end.x_cm === undefined || end.y_cm === undefined) return area.code;
  const m = (cm: number) => (cm / 100).toFixed(1);
  return t("storage.movements.at", { area: area.code, x: m(end.x_cm), y: m(end.y_cm) });
}

export function MovementsTab(props: {
  api: Api;
  marinaId: string;
  area: StorageArea;
  search: StorageSearch;
  setSearch: (patch: Partial<StorageSearch>) => void;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const list = useMovements(props.api, props.marinaId, { areaId: props.area.id, day: props.search.day, status: props.search.status });
  const done = useCompleteMovement(props.api, props.marinaId);
  const columns: Column<StorageMovement>[] = [
    { id: "seq", header: "#", cell: (m) => m.seq, align: "right", width: 40 },
    { id: "on", header: t("storage.movements.on"), cell: (m) => fmt.date(m.move_on), wide: true },
    { id: "boat", header: t("storage.access.boat"), cell: (m) => m.vessel?.name ?? "—" },
    { id: "from", header: t("storage.movements.from"), cell: (m) => position(m.from, props.area, t), wide: true },
    {
      id: "to",
      header: t("storage.movements.to"),
      cell: (m) => `${position(m.to, props.area, t)}${m.temporary ? ` (${t("storage.movements.temporary")})` : ""}`,
    },
    { id: "hint", header: t("storage.movements.equipment"), cell: (m) => t(`storage.movements.hints.${m.equipment_hint}`), wide: true },
    {
      id: "status",
      header: t("storage.movements.status"),
      cell: (m) =>
        m.status === "pending" ? (
          <Button
            size="compact-sm"
            variant="default"
            loading={done.isPending && done.variables?.id === m.id}
            aria-label={t("storage.movements.markDoneOf", { seq: m.seq, boat: m.vessel?.name ?? "" })}
            onClick={() =>
              done.mutate(m, {
                onSuccess: () => notifications.show({ color: "teal", message: t("storage.movements.doneMsg", { seq: m.seq }) }),
                onError: (err) => handleProblem(t, err, { onReload: () => void list.refetch() }),
              })
            }
          >
            {t("storage.movements.markDone")}
          </Button>
        ) : (
          <Text size="sm">{t(`storage.movements.statuses.${m.status}`)}</Text>
        ),
    },
  ];
  const warnings = list.data?.warnings ?? [];
  return (
    <Stack gap="sm">
      <Group gap="sm" align="flex-end" wrap="wrap">
        <TextInput
          type="date"
          label={t("storage.movements.day")}
          w={170}
          value={props.search.day ?? ""}
          onChange={(e) => props.setSearch({ day: e.currentTarget.value || undefined })}
        />
        <Select
          label={t("storage.movements.status")}
          w={170}
          clearable
          placeholder={t("storage.movements.anyStatus")}
          value={props.search.status ?? null}
          data={MOVEMENT_STATUSES.map((s) => ({ value: s, label: t(`storage.movements.statuses.${s}`) }))}
          onChange={(v) => props.setSearch({ status: (v ?? undefined) as StorageSearch["status"] })}
        />
      </Group>
      {warnings.length > 0 && (
        <Alert color="orange" variant="default" title={t("storage.movements.warnings")}>
          {t("storage.movements.warningsBody", { count: warnings.length })}
        </Alert>
      )}
      <DataTable
        label={t("storage.movements.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(m) => m.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        rowTone={(m) => (m.status === "pending" ? undefined : "muted")}
        empty={{ title: t("storage.movements.empty"), hint: t("storage.movements.emptyHint") }}
      />
    </Stack>
  );
}
