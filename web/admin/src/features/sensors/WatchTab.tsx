// The watch: the lens of what the sensors see against what occupancy expects, each sensor drawn
// where it stands on the harbour, the mismatches listed in words, and the alerts to act on.
import { Alert, Box, Button, Checkbox, Group, Select, SimpleGrid, Stack, Text, Textarea } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { useFormat } from "@vorlo/shared/format/useFormat";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { Confirm } from "@vorlo/shared/ui/dialogs";
import { StateBadge } from "@vorlo/shared/ui/StateBadge";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useAlertAction, useAlerts, useSensorMap, type SensorAlert, type SensorAlertAction, type SensorMapEntry } from "./api";
import { ALERT_STATUSES, type SensorSearch } from "./search";
import { boxOf, markSize, verdict, type Verdict } from "./watch";

interface TabProps {
  api: Api;
  marinaId: string;
  search: SensorSearch;
  setSearch: (patch: Partial<SensorSearch>) => void;
}

const LOOK: Record<Verdict, { fill: string; stroke: string; mark: string }> = {
  seen_unbooked: { fill: "#ffc9c9", stroke: "#c92a2a", mark: "!" },
  booked_empty: { fill: "#ffe8cc", stroke: "#d9480f", mark: "?" },
  unknown: { fill: "#e9ecef", stroke: "#495057", mark: "·" },
  agrees: { fill: "#d3f9d8", stroke: "#2b8a3e", mark: "✓" },
};

export function WatchTab(props: TabProps) {
  const { t } = useTranslation();
  const map = useSensorMap(props.api, props.marinaId);
  // A device opened from the register arrives chosen on the lens.
  const [selected, setSelected] = useState<string | undefined>(props.search.device);
  if (map.error) return <ErrorState error={map.error} onRetry={() => void map.refetch()} />;
  if (map.data === undefined) return <LoadingRows rows={8} />;
  const entries = map.data.entries;
  const mismatches = entries.filter((e) => {
    const v = verdict(e);
    return v === "seen_unbooked" || v === "booked_empty";
  });
  return (
    <Stack gap="md">
      <SimpleGrid cols={{ base: 1, lg: 3 }} spacing="md">
        <Box style={{ gridColumn: "span 2" }}>
          <Lens entries={entries} selected={selected} onSelect={setSelected} />
        </Box>
        <Stack gap="xs">
          <Text component="h2" fw={700} size="md">
            {t("sensors.watch.mismatches")}
          </Text>
          {mismatches.length === 0 ? (
            <Alert color="teal" variant="default">
              {t("sensors.watch.allAgree")}
            </Alert>
          ) : (
            <Stack gap={4} role="list" aria-label={t("sensors.watch.mismatches")} data-testid="watch-mismatches">
              {mismatches.map((e) => (
                <Group key={e.device_id} role="listitem" gap="xs" wrap="nowrap" p={6} style={{ border: `1px solid ${LOOK[verdict(e)].stroke}`, borderRadius: 4, background: selected === e.device_id ? LOOK[verdict(e)].fill : undefined }}>
                  <Text fw={700} size="sm" miw={72} style={{ whiteSpace: "nowrap" }}>
                    {e.code}
                  </Text>
                  <Text size="sm">{t(`sensors.watch.verdicts.${verdict(e)}`)}</Text>
                </Group>
              ))}
            </Stack>
          )}
        </Stack>
      </SimpleGrid>
      <AlertsList {...props} />
    </Stack>
  );
}

function Lens({ entries, selected, onSelect }: { entries: readonly SensorMapEntry[]; selected?: string; onSelect: (id: string | undefined) => void }) {
  const { t } = useTranslation();
  const size = markSize(entries, 80, 600);
  const box = boxOf(entries, size * 1.5);
  return (
    <Stack gap={6}>
      <svg
        role="group"
        aria-label={t("sensors.watch.lens")}
        viewBox={`${box.x} ${box.y} ${box.w} ${box.h}`}
        style={{ width: "100%", maxHeight: 640, background: "#e7f5ff", border: "1px solid #a5d8ff", borderRadius: 4, touchAction: "pan-x pan-y pinch-zoom" }}
        preserveAspectRatio="xMidYMid meet"
      >
        {entries.map((e) => {
          const v = verdict(e);
          const look = LOOK[v];
          const on = selected === e.device_id;
          return (
            <g
              key={e.device_id}
              role="button"
              tabIndex={0}
              aria-pressed={on}
              aria-label={`${e.code}: ${t(`sensors.watch.verdicts.${v}`)} (${t(`sensors.physical.${e.physical}`)}, ${t(`sensors.expectation.${e.expectation}`)})`}
              onClick={() => onSelect(on ? undefined : e.device_id)}
              onKeyDown={(ev) => {
                if (ev.key === "Enter" || ev.key === " ") {
                  ev.preventDefault();
                  onSelect(on ? undefined : e.device_id);
                }
              }}
              style={{ cursor: "pointer" }}
              data-verdict={v}
            >
              <rect x={e.x_cm - size / 2} y={e.y_cm - size / 2} width={size} height={size} rx={size / 6} fill={look.fill} stroke={on ? "#000" : look.stroke} strokeWidth={on ? 4 : 2} vectorEffect="non-scaling-stroke" />
              <text x={e.x_cm} y={e.y_cm - size * 0.1} fontSize={size * 0.3} textAnchor="middle" dominantBaseline="central" fill="#212529" style={{ pointerEvents: "none" }}>
                {e.code}
              </text>
              <text x={e.x_cm} y={e.y_cm + size * 0.32} fontSize={size * 0.3} textAnchor="middle" dominantBaseline="central" fill={look.stroke} fontWeight={700} style={{ pointerEvents: "none" }}>
                {look.mark}
              </text>
            </g>
          );
        })}
      </svg>
      <Group gap="md" wrap="wrap" role="list" aria-label={t("sensors.watch.legend")}>
        {(Object.keys(LOOK) as Verdict[]).map((v) => (
          <Group key={v} gap={6} role="listitem" wrap="nowrap">
            <span aria-hidden style={{ width: 18, height: 14, borderRadius: 3, border: `1.5px solid ${LOOK[v].stroke}`, background: LOOK[v].fill, display: "inline-flex", alignItems: "center", justifyContent: "center", fontSize: 10, fontWeight: 700, color: LOOK[v].stroke }}>
              {LOOK[v].mark}
            </span>
            <Text size="xs">{t(`sensors.watch.verdicts.${v}`)}</Text>
          </Group>
        ))}
      </Group>
    </Stack>
  );
}

function AlertsList(props: TabProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const status = props.search.alerts ?? "open";
  const pages = useCursorPages(props.search.cursor, (c) => props.setSearch({ cursor: c }), status);
  const list = useAlerts(props.api, props.marinaId, status, pages.cursor);
  const [acting, setActing] = useState<{ alert: SensorAlert; action: SensorAlertAction }>();
  const columns: Column<SensorAlert>[] = [
    { id: "where", header: t("sensors.alerts.where"), cell: (a) => a.resource_code },
    { id: "kind", header: t("sensors.alerts.kind"), cell: (a) => t(`sensors.alertKinds.${a.kind}`) },
    { id: "opened", header: t("sensors.alerts.opened"), cell: (a) => fmt.instant(a.opened_at), wide: true },
    { id: "device", header: t("sensors.alerts.device"), cell: (a) => a.device_code, wide: true },
    {
      id: "actions",
      header: t("sensors.alerts.actions"),
      cell: (a) =>
        a.status === "open" ? (
          <Group gap={4} wrap="wrap">
            {a.allowed_actions.map((x) => (
              <Button key={x} size="compact-xs" variant={x === "dismiss" ? "default" : "default"} onClick={() => setActing({ alert: a, action: x })} aria-label={`${t(`sensors.actions.${x}`)}: ${a.resource_code}`}>
                {t(`sensors.actions.${x}`)}
              </Button>
            ))}
          </Group>
        ) : (
          <StateBadge colour="gray" label={t(`sensors.alertStatuses.${a.status}`)} state={a.status} />
        ),
    },
  ];
  return (
    <Stack gap="xs">
      <Group justify="space-between" align="flex-end" wrap="wrap">
        <Text component="h2" fw={700} size="md">
          {t("sensors.alerts.title")}
        </Text>
        <Select
          label={t("sensors.alerts.status")}
          w={180}
          allowDeselect={false}
          value={status}
          data={ALERT_STATUSES.map((s) => ({ value: s, label: t(`sensors.alertStatuses.${s}`) }))}
          onChange={(v) => props.setSearch({ alerts: v === "open" ? undefined : ((v ?? undefined) as SensorSearch["alerts"]) })}
        />
      </Group>
      <DataTable
        label={t("sensors.alerts.title")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(a) => a.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        empty={{ title: t("sensors.alerts.empty") }}
        footer={<CursorPager page={pages.page} hasNext={!!list.data?.next_cursor} onPrevious={pages.previous} onNext={() => list.data?.next_cursor && pages.next(list.data.next_cursor)} />}
      />
      <ActDialog {...props} acting={acting} onClose={() => setActing(undefined)} />
    </Stack>
  );
}

function ActDialog(props: TabProps & { acting: { alert: SensorAlert; action: SensorAlertAction } | undefined; onClose: () => void }) {
  const { t } = useTranslation();
  const action = useActionKey();
  const act = useAlertAction(props.api, props.marinaId, action);
  const [note, setNote] = useState("");
  const [consent, setConsent] = useState(false);
  const a = props.acting;
  const needsConsent = a?.action === "confirm_release";
  return (
    <Confirm
      opened={a !== undefined}
      title={a ? `${t(`sensors.actions.${a.action}`)}: ${a.alert.resource_code}` : ""}
      body={a ? t(`sensors.actionBodies.${a.action}`) : ""}
      action={a ? t(`sensors.actions.${a.action}`) : ""}
      busy={act.isPending}
      color="blue"
      onClose={() => {
        setNote("");
        setConsent(false);
        props.onClose();
      }}
      onConfirm={() =>
        a &&
        act.mutate(
          { alert: a.alert, body: { action: a.action, note: note.trim() || undefined, consent_confirmed: needsConsent ? consent : undefined } },
          {
            onSuccess: () => {
              notifications.show({ color: "teal", message: t("sensors.alerts.done") });
              setNote("");
              setConsent(false);
              props.onClose();
            },
            onError: (err) => handleProblem(t, err),
          },
        )
      }
    >
      <Textarea label={t("sensors.alerts.note")} value={note} onChange={(e) => setNote(e.currentTarget.value)} autosize minRows={2} />
      {needsConsent && <Checkbox label={t("sensors.alerts.consent")} checked={consent} onChange={(e) => setConsent(e.currentTarget.checked)} />}
    </Confirm>
  );
}
