// Devices, gateways and sources of sensor data. Keys of devices and gateways are rotated (the new
// key shown once) or revoked after asking; a device opens its history as a chart.
import { Button, Drawer, Group, Modal, Select, Stack, Text, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { useFormat } from "@vorlo/shared/format/useFormat";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { Confirm, SecretOnce } from "@vorlo/shared/ui/dialogs";
import { StateBadge } from "@vorlo/shared/ui/StateBadge";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { lazy, Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { useCreateGateway, useDeviceHistory, useDevices, useGateways, useKeyStep, usePollSource, useSources, type SensorDevice, type SensorGateway, type SensorSource } from "./api";
import type { SensorSearch } from "./search";
import { DeviceForm, GATEWAY_KINDS, GatewayForm, SourceForm } from "./forms";

const HistoryChart = lazy(() => import("./HistoryChart"));

interface TabProps {
  api: Api;
  marinaId: string;
  search: SensorSearch;
  setSearch: (patch: Partial<SensorSearch>) => void;
}

const HEALTH_COLOUR: Record<string, string> = { ok: "teal", offline: "red", battery_low: "orange", silent: "orange" };
const KEY_COLOUR: Record<string, string> = { active: "teal", rotating: "blue", revoked: "gray", unusable: "red" };

interface KeyTarget {
  of: "device" | "gateway";
  id: string;
  code: string;
  version: number;
  step: "rotate" | "revoke";
}

/** The key column's state and its two actions, and the dialogs they open. */
function useKeyActions(api: Api, marinaId: string) {
  const { t } = useTranslation();
  const step = useKeyStep(api, marinaId);
  const [asking, setAsking] = useState<KeyTarget>();
  const [secret, setSecret] = useState<{ code: string; key: string }>();
  const buttons = (r: { id: string; code: string; version: number; key_status: string }, of: "device" | "gateway") => (
    // A click on a key's action is not a click that opens the row's record.
    <Group gap={4} wrap="nowrap" onClick={(e) => e.stopPropagation()}>
      <Button size="compact-xs" variant="default" onClick={() => setAsking({ of, id: r.id, code: r.code, version: r.version, step: "rotate" })} aria-label={`${t("sensors.keys.rotate")}: ${r.code}`}>
        {t("sensors.keys.rotate")}
      </Button>
      {r.key_status !== "revoked" && (
        <Button size="compact-xs" variant="default" color="red" onClick={() => setAsking({ of, id: r.id, code: r.code, version: r.version, step: "revoke" })} aria-label={`${t("sensors.keys.revoke")}: ${r.code}`}>
          {t("sensors.keys.revoke")}
        </Button>
      )}
    </Group>
  );
  const dialogs = (
    <>
      <Confirm
        opened={asking !== undefined}
        title={asking ? t(`sensors.keys.${asking.step}Title`, { code: asking.code }) : ""}
        body={asking ? t(`sensors.keys.${asking.step}Body`) : ""}
        action={asking ? t(`sensors.keys.${asking.step}`) : ""}
        color={asking?.step === "rotate" ? "blue" : undefined}
        busy={step.isPending}
        onClose={() => setAsking(undefined)}
        onConfirm={() =>
          asking &&
          step.mutate(asking, {
            onSuccess: (key) => {
              setAsking(undefined);
              if (key !== undefined) setSecret({ code: asking.code, key });
              else notifications.show({ color: "teal", message: t("sensors.keys.revoked", { code: asking.code }) });
            },
            onError: (err) => {
              setAsking(undefined);
              handleProblem(t, err);
            },
          })
        }
      />
      <SecretOnce
        title={t("sensors.keys.newTitle", { code: secret?.code ?? "" })}
        label={t("sensors.keys.newLabel")}
        warning={t("sensors.keys.newWarning")}
        done={t("sensors.keys.newDone")}
        secret={secret?.key}
        onClose={() => setSecret(undefined)}
      />
    </>
  );
  return { buttons, dialogs };
}

function KeyBadge({ status }: { status: string }) {
  const { t } = useTranslation();
  return (
    <StateBadge colour={KEY_COLOUR[status] ?? "gray"} label={t(`sensors.keyStatuses.${status}`)} state={status} />
  );
}

export function DevicesTab(props: TabProps) {
  const { t, i18n } = useTranslation();
  const fmt = useFormat();
  const pages = useCursorPages(props.search.cursor, (c) => props.setSearch({ cursor: c }), "");
  const list = useDevices(props.api, props.marinaId, pages.cursor);
  const keys = useKeyActions(props.api, props.marinaId);
  const columns: Column<SensorDevice>[] = [
    { id: "code", header: t("sensors.devices.code"), cell: (d) => d.code },
    { id: "where", header: t("sensors.devices.where"), cell: (d) => whereOf(d, i18n.language) },
    { id: "kind", header: t("sensors.devices.kind"), cell: (d) => t(`sensors.kinds.${d.kind}`), wide: true },
    {
      id: "health",
      header: t("sensors.devices.health"),
      cell: (d) => (
        <StateBadge colour={HEALTH_COLOUR[d.health] ?? "gray"} label={`${t(`sensors.health.${d.health}`)}${d.battery_pct !== undefined ? ` · ${d.battery_pct}%` : ""}`} state={d.health} />
      ),
    },
    { id: "seen", header: t("sensors.devices.seen"), cell: (d) => t(`sensors.physical.${d.physical}`), wide: true },
    { id: "contact", header: t("sensors.devices.contact"), cell: (d) => fmt.instant(d.last_contact_at), wide: true },
    { id: "key", header: t("sensors.keys.title"), cell: (d) => <KeyBadge status={d.key_status} /> },
    { id: "keyActions", header: t("sensors.keys.actions"), cell: (d) => keys.buttons(d, "device") },
  ];
  const open = list.data?.items.find((d) => d.id === props.search.device);
  const metres = new Intl.NumberFormat(i18n.language, { maximumFractionDigits: 2 });
  const [form, setForm] = useState<"new" | "edit">();
  const [secret, setSecret] = useState<{ code: string; key: string }>();
  return (
    <Stack gap="sm">
      <Group justify="space-between" wrap="wrap">
        <Text size="sm" c="gray.7" maw={720}>
          {t("sensors.devices.intro")}
        </Text>
        <Button onClick={() => setForm("new")}>{t("sensors.form.newDevice")}</Button>
      </Group>
      <DataTable
        label={t("sensors.devices.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(d) => d.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={(d) => props.setSearch({ device: d.id })}
        rowName={(d) => d.code}
        rowTone={(d) => (d.active ? undefined : "muted")}
        empty={{ title: t("sensors.devices.empty") }}
        footer={<CursorPager page={pages.page} hasNext={!!list.data?.next_cursor} onPrevious={pages.previous} onNext={() => list.data?.next_cursor && pages.next(list.data.next_cursor)} />}
      />
      {keys.dialogs}
      <Drawer
        opened={props.search.device !== undefined}
        onClose={() => props.setSearch({ device: undefined })}
        position="right"
        size="xl"
        title={open ? t("sensors.history.title", { code: open.code, where: open.resource_code }) : t("sensors.history.titleShort")}
        closeButtonProps={{ "aria-label": t("common.close") }}
      >
        {open && (
          <Group justify="space-between" mb="sm" wrap="wrap">
            <Text size="sm" data-testid="sensor-point">
              {t("sensors.devices.point", { x: metres.format(open.x_cm / 100), y: metres.format(open.y_cm / 100) })}
            </Text>
            <Group gap="xs">
              <Button size="xs" variant="default" onClick={() => props.setSearch({ tab: "watch", device: open.id })}>
                {t("sensors.devices.showOnMap")}
              </Button>
              <Button size="xs" variant="default" onClick={() => setForm("edit")}>
                {t("sensors.form.edit")}
              </Button>
            </Group>
          </Group>
        )}
        {props.search.device !== undefined && <DeviceHistory {...props} deviceId={props.search.device} />}
      </Drawer>
      {form !== undefined && (
        <DeviceForm
          api={props.api}
          marinaId={props.marinaId}
          opened
          device={form === "edit" ? open : undefined}
          onClose={() => setForm(undefined)}
          onKey={(code, key) => setSecret({ code, key })}
        />
      )}
      <SecretOnce
        title={t("sensors.keys.newTitle", { code: secret?.code ?? "" })}
        label={t("sensors.keys.newLabel")}
        warning={t("sensors.keys.newWarning")}
        done={t("sensors.keys.newDone")}
        secret={secret?.key}
        onClose={() => setSecret(undefined)}
      />
    </Stack>
  );
}

const SEEN: Record<string, number | null> = { occupied: 1, free: 0, unknown: null };
const EXPECTED = (c: string): number => (c === "free" || c === "released" ? 0 : 1);

function DeviceHistory(props: TabProps & { deviceId: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const history = useDeviceHistory(props.api, props.marinaId, props.deviceId);
  if (history.error) return <ErrorState error={history.error} onRetry={() => void history.refetch()} />;
  if (history.data === undefined) return <LoadingRows rows={6} />;
  const h = history.data;
  const discrepant = h.nights.filter((n) => n.discrepancy).length;
  return (
    <Stack gap="sm">
      <Text size="sm" c="gray.7">
        {t("sensors.history.intro", { from: fmt.date(h.from), to: fmt.date(h.to), count: discrepant })}
      </Text>
      <Suspense fallback={<LoadingRows rows={4} />}>
        <HistoryChart
          label={t("sensors.history.chart", { count: discrepant })}
          nights={h.nights.map((n) => fmt.date(n.night))}
          seen={h.nights.map((n) => SEEN[n.physical] ?? null)}
          expected={h.nights.map((n) => EXPECTED(n.contractual))}
          discrepant={h.nights.map((n) => n.discrepancy)}
          names={{ seen: t("sensors.history.seen"), expected: t("sensors.history.expected"), occupied: t("sensors.physical.occupied"), free: t("sensors.physical.free") }}
        />
      </Suspense>
      <DataTable
        label={t("sensors.history.changes")}
        columns={[
          { id: "at", header: t("sensors.history.at"), cell: (c) => fmt.instant(c.at) },
          { id: "change", header: t("sensors.history.change"), cell: (c) => `${t(`sensors.physical.${c.from}`)} → ${t(`sensors.physical.${c.to}`)}` },
          { id: "reason", header: t("sensors.history.reason"), cell: (c) => t(`sensors.changeReasons.${c.reason}`) },
        ]}
        rows={h.changes}
        rowKey={(c) => c.id}
        empty={{ title: t("sensors.history.noChanges") }}
      />
    </Stack>
  );
}


export function GatewaysTab(props: TabProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const list = useGateways(props.api, props.marinaId);
  const keys = useKeyActions(props.api, props.marinaId);
  const [creating, setCreating] = useState(false);
  const action = useActionKey();
  const create = useCreateGateway(props.api, props.marinaId, action);
  const [secret, setSecret] = useState<{ code: string; key: string }>();
  const [editing, setEditing] = useState<SensorGateway>();
  const form = useForm({
    initialValues: { code: "", name: "", kind: "lorawan" },
    validate: { code: (v) => (v.trim() === "" ? t("sensors.required") : null), name: (v) => (v.trim() === "" ? t("sensors.required") : null) },
  });
  const columns: Column<SensorGateway>[] = [
    { id: "code", header: t("sensors.devices.code"), cell: (g) => g.code },
    { id: "name", header: t("sensors.gateways.name"), cell: (g) => g.name },
    { id: "kind", header: t("sensors.devices.kind"), cell: (g) => t(`sensors.gatewayKinds.${g.kind}`), wide: true },
    { id: "devices", header: t("sensors.gateways.devices"), cell: (g) => g.device_count, align: "right", wide: true },
    { id: "contact", header: t("sensors.devices.contact"), cell: (g) => fmt.instant(g.last_contact_at), wide: true },
    { id: "key", header: t("sensors.keys.title"), cell: (g) => <KeyBadge status={g.key_status} /> },
    { id: "keyActions", header: t("sensors.keys.actions"), cell: (g) => keys.buttons(g, "gateway") },
    {
      id: "edit",
      header: t("sensors.form.edit"),
      cell: (g) => (
        <Button size="compact-xs" variant="default" onClick={() => setEditing(g)} aria-label={`${t("sensors.form.edit")}: ${g.code}`}>
          {t("sensors.form.edit")}
        </Button>
      ),
    },
  ];
  return (
    <Stack gap="sm">
      <Group justify="space-between" wrap="wrap">
        <Text size="sm" c="gray.7" maw={720}>
          {t("sensors.gateways.intro")}
        </Text>
        <Button onClick={() => setCreating(true)}>{t("sensors.gateways.new")}</Button>
      </Group>
      <DataTable
        label={t("sensors.gateways.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(g) => g.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        rowTone={(g) => (g.active ? undefined : "muted")}
        empty={{ title: t("sensors.gateways.empty") }}
      />
      {keys.dialogs}
      {editing && <GatewayForm api={props.api} marinaId={props.marinaId} gateway={editing} onClose={() => setEditing(undefined)} />}
      <Modal opened={creating} onClose={() => setCreating(false)} title={t("sensors.gateways.new")} closeButtonProps={{ "aria-label": t("common.close") }}>
        <form noValidate
          onSubmit={form.onSubmit((v) =>
            create.mutate(
              { code: v.code.trim(), name: v.name.trim(), kind: v.kind },
              {
                onSuccess: (r) => {
                  form.reset();
                  setCreating(false);
                  setSecret({ code: r.gateway.code, key: r.key });
                },
                onError: (err) => handleProblem(t, err, { fields: ["code", "name", "kind"], setFieldErrors: form.setErrors }),
              },
            ),
          )}
        >
          <Stack gap="sm">
            <TextInput label={t("sensors.devices.code")} required data-autofocus {...form.getInputProps("code")} />
            <TextInput label={t("sensors.gateways.name")} required {...form.getInputProps("name")} />
            <Select label={t("sensors.devices.kind")} allowDeselect={false} data={GATEWAY_KINDS.map((k) => ({ value: k, label: t(`sensors.gatewayKinds.${k}`) }))} {...form.getInputProps("kind")} />
            <Group justify="flex-end">
              <Button variant="default" onClick={() => setCreating(false)}>
                {t("common.cancel")}
              </Button>
              <Button type="submit" loading={create.isPending}>
                {t("sensors.gateways.create")}
              </Button>
            </Group>
          </Stack>
        </form>
      </Modal>
      <SecretOnce
        title={t("sensors.keys.newTitle", { code: secret?.code ?? "" })}
        label={t("sensors.keys.newLabel")}
        warning={t("sensors.keys.newWarning")}
        done={t("sensors.keys.newDone")}
        secret={secret?.key}
        onClose={() => setSecret(undefined)}
      />
    </Stack>
  );
}

export function SourcesTab(props: TabProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const list = useSources(props.api, props.marinaId);
  const poll = usePollSource(props.api, props.marinaId);
  const [editing, setEditing] = useState<SensorSource | "new">();
  const columns: Column<SensorSource>[] = [
    { id: "code", header: t("sensors.devices.code"), cell: (s) => s.code },
    { id: "name", header: t("sensors.gateways.name"), cell: (s) => s.name },
    { id: "devices", header: t("sensors.gateways.devices"), cell: (s) => s.device_count, align: "right", wide: true },
    { id: "polled", header: t("sensors.sources.polled"), cell: (s) => fmt.instant(s.last_polled_at) },
    { id: "error", header: t("sensors.sources.error"), cell: (s) => (s.last_error_code ? t(`sensors.sources.errors.${s.last_error_code}`) : "—"), wide: true },
    {
      id: "poll",
      header: t("sensors.sources.poll"),
      cell: (s) => (
        <Button
          size="compact-xs"
          variant="default"
          disabled={!s.enabled}
          loading={poll.isPending && poll.variables?.id === s.id}
          onClick={() => poll.mutate(s, { onSuccess: () => notifications.show({ color: "teal", message: t("sensors.sources.polledNow", { code: s.code }) }), onError: (err) => handleProblem(t, err) })}
          aria-label={`${t("sensors.sources.poll")}: ${s.code}`}
        >
          {t("sensors.sources.poll")}
        </Button>
      ),
    },
    {
      id: "edit",
      header: t("sensors.form.edit"),
      cell: (s) => (
        <Button size="compact-xs" variant="default" onClick={() => setEditing(s)} aria-label={`${t("sensors.form.edit")}: ${s.code}`}>
          {t("sensors.form.edit")}
        </Button>
      ),
    },
  ];
  return (
    <Stack gap="sm">
      <Group justify="space-between" wrap="wrap">
        <Text size="sm" c="gray.7" maw={720}>
          {t("sensors.form.sourcesIntro")}
        </Text>
        <Button onClick={() => setEditing("new")}>{t("sensors.form.newSource")}</Button>
      </Group>
      <DataTable
        label={t("sensors.sources.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(s) => s.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        rowTone={(s) => (s.enabled ? undefined : "muted")}
        empty={{ title: t("sensors.sources.empty") }}
      />
      {editing !== undefined && <SourceForm api={props.api} marinaId={props.marinaId} source={editing === "new" ? undefined : editing} drivers={list.data?.drivers ?? []} onClose={() => setEditing(undefined)} />}
    </Stack>
  );
}

/** The place a device watches as the office names it: the berth, the area with its stretch in metres, the pedestal with its socket. */
function whereOf(d: SensorDevice, locale: string): string {
  const code = d.resource_code ?? "";
  if (d.resource_type === "dynamic_area" && d.from_cm !== undefined && d.to_cm !== undefined) {
    const m = new Intl.NumberFormat(locale, { maximumFractionDigits: 2 });
    return `${code} ${m.format(d.from_cm / 100)}–${m.format(d.to_cm / 100)} m`;
  }
  if (d.resource_type === "pedestal" && d.pedestal_socket) return `${code} · ${d.pedestal_socket}`;
  return code;
}
