// The dock view of a paired phone: today's movements with one-tap arrivals and departures,
// today's presences with their photos, meter readings, and the queue of what was done without
// a network. Every action goes through the queue, so none is lost when the signal drops.
import { Alert, Badge, Button, Card, Container, FileButton, Group, Modal, Stack, Tabs, Text, TextInput, Title } from "@mantine/core";
import { useForm } from "@mantine/form";
import { useDebouncedValue } from "@mantine/hooks";
import { IconCamera, IconCloudOff, IconWifi } from "@tabler/icons-react";
import { useState } from "react";
import type { TFunction } from "i18next";
import type { Api } from "@vorlo/shared/api/client";
import { formatCivilDate, formatQuantity } from "@vorlo/shared/format/money";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { problemTitle } from "@vorlo/shared/ui/problems";
import { EmptyState, ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useMeters, useMovements, usePresences, useRecentReadings, type Movement, type UtilityMeter } from "./api";
import { dockTexts } from "./catalogue.pages";
import type { QueuedAction } from "./queue";
import type { RememberedMarina } from "./remembered";
import { DOCK_TABS, type DockTab } from "./search";
import { HandoversTab } from "./HandoversTab";
import { useTake } from "./take";
import { useDockQueue } from "./useDockQueue";

function timeOf(iso: string, locale: string) {
  return new Intl.DateTimeFormat(locale, { timeStyle: "short" }).format(new Date(iso));
}

function MovementRow({ m, event, marinaId, queued }: { m: Movement; event?: "arrived" | "departed"; marinaId: string; queued: boolean }) {
  const { t } = usePageTexts(dockTexts);
  const take = useTake();
  const [busy, setBusy] = useState(false);
  const berth = m.resource?.code ?? "—";
  const canRecord = event !== undefined && m.allocation_id !== undefined && m.resource !== undefined;
  return (
    <Group justify="space-between" wrap="nowrap" gap="sm" py={6} style={{ borderBottom: "1px solid var(--mantine-color-gray-2)" }}>
      <Group gap="sm" wrap="nowrap" style={{ minWidth: 0 }}>
        {/* The place in full (a storage area's code is long); the boat's name wraps if it must. */}
        <Badge variant="outline" color="dark" size="lg" radius="sm" miw={56} style={{ flexShrink: 0 }} styles={{ label: { overflow: "visible" } }}>
          {berth}
        </Badge>
        <div style={{ minWidth: 0 }}>
          <Text fw={600} size="sm" lineClamp={2} style={{ overflowWrap: "anywhere" }}>
            {m.vessel.name}
          </Text>
          {m.expected_time && (
            <Text size="xs" c="gray.7">
              {t("dock.movements.at", { time: m.expected_time })}
            </Text>
          )}
        </div>
      </Group>
      {event !== undefined &&
        (queued ? (
          <Badge color="dark" variant="outline">
            {t("dock.movements.queued")}
          </Badge>
        ) : canRecord ? (
          <Button
            size="sm"
            miw={104}
            loading={busy}
            variant={event === "arrived" ? "filled" : "outline"}
            aria-label={t(event === "arrived" ? "dock.movements.arriveLabel" : "dock.movements.departLabel", { vessel: m.vessel.name, berth })}
            onClick={async () => {
              setBusy(true);
              await take(
                { op: "presence", marinaId, body: { vessel_id: m.vessel.id, event, allocation_id: m.allocation_id!, expected_resource_id: m.resource!.id } },
                { what: `${t(`dock.presences.events.${event}`)} · ${m.vessel.name}`, where: berth },
              );
              setBusy(false);
            }}
          >
            {t(event === "arrived" ? "dock.movements.arrive" : "dock.movements.depart")}
          </Button>
        ) : (
          <Text size="xs" c="gray.7" maw={140} ta="right">
            {t("dock.movements.noBerth")}
          </Text>
        ))}
    </Group>
  );
}

function MovementList({ title, items, event, marinaId, queuedFor }: { title: string; items: Movement[]; event?: "arrived" | "departed"; marinaId: string; queuedFor: (vesselId: string) => boolean }) {
  const { t } = usePageTexts(dockTexts);
  return (
    <Card withBorder padding="sm" component="section" aria-label={title}>
      <Group justify="space-between" mb={4}>
        <Title order={2} size="h4">
          {title}
        </Title>
        <Badge variant="outline" color="dark">
          {items.length}
        </Badge>
      </Group>
      {items.length === 0 ? (
        <Text size="sm" c="gray.7">
          {t("dock.movements.none")}
        </Text>
      ) : (
        items.map((m) => <MovementRow key={`${m.vessel.id}-${m.allocation_id ?? ""}`} m={m} event={event} marinaId={marinaId} queued={queuedFor(m.vessel.id)} />)
      )}
    </Card>
  );
}

function MovementsTab({ api, marinaId }: { api: Api; marinaId: string }) {
  const { t, i18n } = usePageTexts(dockTexts);
  const movements = useMovements(api, marinaId);
  const queue = useDockQueue();
  const queued = (event: string) => (vesselId: string) =>
    queue.entries.some((e) => !e.refused && e.action.op === "presence" && e.action.body.vessel_id === vesselId && e.action.body.event === event);
  if (movements.isPending) return <LoadingRows />;
  if (movements.isError) return queue.online ? <ErrorState error={movements.error} onRetry={() => void movements.refetch()} /> : <Alert color="orange">{t("dock.offlineNoData")}</Alert>;
  const d = movements.data;
  return (
    <Stack gap="sm">
      <Text size="sm" c="gray.7">
        {t("dock.today", { date: formatCivilDate(d.date, i18n.language, "long") })}
      </Text>
      <MovementList title={t("dock.movements.arrivals")} items={d.arrivals_expected} event="arrived" marinaId={marinaId} queuedFor={queued("arrived")} />
      <MovementList title={t("dock.movements.departures")} items={d.departures_expected} event="departed" marinaId={marinaId} queuedFor={queued("departed")} />
      <MovementList title={t("dock.movements.arrived")} items={[...d.arrived, ...d.arrived_without_booking]} marinaId={marinaId} queuedFor={() => false} />
      <MovementList title={t("dock.movements.departed")} items={d.departed} marinaId={marinaId} queuedFor={() => false} />
    </Stack>
  );
}

function PresencesTab({ api, marinaId }: { api: Api; marinaId: string }) {
  const { t, i18n } = usePageTexts(dockTexts);
  const movements = useMovements(api, marinaId);
  const list = usePresences(api, marinaId, movements.data?.date);
  const take = useTake();
  const queue = useDockQueue();
  if (movements.isPending || list.isPending) return <LoadingRows />;
  if (movements.isError || list.isError) {
    return queue.online ? <ErrorState error={movements.error ?? list.error} onRetry={() => void list.refetch()} /> : <Alert color="orange">{t("dock.offlineNoData")}</Alert>;
  }
  const items = list.data.items;
  if (items.length === 0) return <EmptyState title={t("dock.presences.none")} />;
  return (
    <Stack gap={0} component="ul" p={0} m={0} style={{ listStyle: "none" }}>
      {items.map((p) => (
        <Group key={p.id} component="li" justify="space-between" wrap="nowrap" py={8} style={{ borderBottom: "1px solid var(--mantine-color-gray-2)" }} data-testid="presence">
          <div style={{ minWidth: 0 }}>
            <Text fw={600} size="sm" truncate>
              {p.vessel.name}
            </Text>
            <Text size="xs" c="gray.7">
              {t(`dock.presences.events.${p.event}`)} · {timeOf(p.at, i18n.language)}
              {p.has_photo ? ` · ${t("dock.presences.hasPhoto")}` : ""}
            </Text>
          </div>
          <FileButton
            accept="image/jpeg,image/png"
            capture="environment"
            onChange={(file) => {
              if (file) void take({ op: "presencePhoto", marinaId, presenceId: p.id, photo: file }, { what: `${t("dock.presences.photo")} · ${p.vessel.name}` });
            }}
          >
            {(props) => (
              <Button {...props} size="sm" variant="default" leftSection={<IconCamera size={16} aria-hidden />} aria-label={t("dock.presences.photoLabel", { vessel: p.vessel.name })}>
                {t("dock.presences.photo")}
              </Button>
            )}
          </FileButton>
        </Group>
      ))}
    </Stack>
  );
}

function ReadingDialog({ meter, marinaId, onClose }: { meter: UtilityMeter | undefined; marinaId: string; onClose: () => void }) {
  const { t } = usePageTexts(dockTexts);
  const take = useTake();
  const [busy, setBusy] = useState(false);
  const form = useForm({ initialValues: { value: "", note: "" }, validate: { value: (v) => (v.trim() === "" ? t("dock.required") : null) } });
  const close = () => {
    form.reset();
    onClose();
  };
  return (
    <Modal opened={meter !== undefined} onClose={close} title={meter ? t("dock.meters.formTitle", { code: meter.code }) : ""} centered closeButtonProps={{ "aria-label": t("common.close") }}>
      {meter && (
        <form
          noValidate
          onSubmit={form.onSubmit(async (v) => {
            setBusy(true);
            const r = await take(
              { op: "reading", marinaId, body: { meter_id: meter.id, value: v.value.trim(), ...(v.note.trim() ? { note: v.note.trim() } : {}) } },
              { what: `${t("dock.queue.actions.reading")} · ${meter.code}`, where: v.value.trim() },
              { names: ["value", "note"], set: form.setErrors },
            );
            setBusy(false);
            if (r) close();
          })}
        >
          <Stack gap="sm">
            <TextInput label={t("dock.meters.value")} required inputMode="decimal" size="md" data-autofocus {...form.getInputProps("value")} />
            <TextInput label={t("dock.meters.note")} maxLength={500} {...form.getInputProps("note")} />
            <Group justify="flex-end">
              <Button variant="default" onClick={close}>
                {t("dock.meters.cancel")}
              </Button>
              <Button type="submit" loading={busy}>
                {t("dock.meters.save")}
              </Button>
            </Group>
          </Stack>
        </form>
      )}
    </Modal>
  );
}

function MetersTab({ api, marinaId }: { api: Api; marinaId: string }) {
  const { t, i18n } = usePageTexts(dockTexts);
  const [q, setQ] = useState("");
  const [debounced] = useDebouncedValue(q.trim(), 250);
  const meters = useMeters(api, marinaId, debounced);
  const recent = useRecentReadings(api, marinaId);
  const queue = useDockQueue();
  const [reading, setReading] = useState<UtilityMeter | undefined>();
  const codeOf = (id: string) => meters.data?.items.find((x) => x.id === id)?.code;
  return (
    <Stack gap="sm">
      <TextInput type="search" label={t("dock.meters.search")} placeholder={t("dock.meters.searchHint")} value={q} onChange={(e) => setQ(e.currentTarget.value)} />
      {meters.isPending ? (
        <LoadingRows />
      ) : meters.isError ? (
        queue.online ? <ErrorState error={meters.error} onRetry={() => void meters.refetch()} /> : <Alert color="orange">{t("dock.offlineNoData")}</Alert>
      ) : meters.data.items.length === 0 ? (
        <EmptyState title={t("dock.meters.none")} />
      ) : (
        <Stack gap={0} component="ul" p={0} m={0} style={{ listStyle: "none" }}>
          {meters.data.items.map((mt) => (
            <Group key={mt.id} component="li" justify="space-between" wrap="nowrap" py={8} style={{ borderBottom: "1px solid var(--mantine-color-gray-2)" }}>
              <div style={{ minWidth: 0 }}>
                <Text fw={600} size="sm">
                  {mt.code} · {t(`dock.meters.kinds.${mt.kind}`)}
                </Text>
                <Text size="xs" c="gray.7">
                  {mt.last_reading
                    ? t("dock.meters.last", { value: `${formatQuantity(mt.last_reading.value_milli, i18n.language)} ${mt.unit}`, date: formatCivilDate(mt.last_reading.read_on, i18n.language) })
                    : t("dock.meters.noLast")}
                </Text>
              </div>
              <Button size="sm" variant="default" onClick={() => setReading(mt)} aria-label={t("dock.meters.readLabel", { code: mt.code })}>
                {t("dock.meters.read")}
              </Button>
            </Group>
          ))}
        </Stack>
      )}
      {recent.data && recent.data.items.length > 0 && (
        <Card withBorder padding="sm" component="section" aria-label={t("dock.meters.recent")}>
          <Title order={2} size="h4" mb={4}>
            {t("dock.meters.recent")}
          </Title>
          {recent.data.items.slice(0, 8).map((r) => (
            <Group key={r.id} justify="space-between" py={2}>
              <Text size="sm">{codeOf(r.meter_id) ?? r.meter_id.slice(0, 8)}</Text>
              <Text size="sm" ff="monospace" data-testid="reading">
                {formatQuantity(r.value_milli, i18n.language)} · {timeOf(r.read_at, i18n.language)}
              </Text>
            </Group>
          ))}
        </Card>
      )}
      <ReadingDialog meter={reading} marinaId={marinaId} onClose={() => setReading(undefined)} />
    </Stack>
  );
}

function QueueEntry({ e, t, locale, onDismiss }: { e: QueuedAction; t: TFunction; locale: string; onDismiss: () => void }) {
  return (
    <Card withBorder padding="sm" component="li" data-testid="queued" style={e.refused ? { borderColor: "var(--mantine-color-red-7)" } : undefined}>
      <Group justify="space-between" wrap="nowrap" align="flex-start">
        <div style={{ minWidth: 0 }}>
          <Text fw={600} size="sm">
            {e.label.what}
            {e.label.where ? ` · ${e.label.where}` : ""}
          </Text>
          <Text size="xs" c="gray.7">
            {t("dock.queue.queuedAt", { time: timeOf(e.queuedAt, locale) })}
          </Text>
        </div>
        <Badge color={e.refused ? "red.9" : "dark"} variant={e.refused ? "filled" : "outline"}>
          {t(e.refused ? "dock.queue.refused" : "dock.queue.pending")}
        </Badge>
      </Group>
      {e.refused && (
        <Alert color="red" variant="light" mt="xs" title={problemTitle(t, e.refused)}>
          <Stack gap={6}>
            {e.refused.detail && <Text size="sm">{e.refused.detail}</Text>}
            {e.refused.request_id && (
              <Text size="xs" c="gray.7">
                {t("common.requestId", { id: e.refused.request_id })}
              </Text>
            )}
            <Group justify="flex-end">
              <Button size="xs" variant="default" onClick={onDismiss} aria-label={t("dock.queue.dismissLabel", { what: e.label.what })}>
                {t("dock.queue.dismiss")}
              </Button>
            </Group>
          </Stack>
        </Alert>
      )}
    </Card>
  );
}

function QueueTab() {
  const { t, i18n } = usePageTexts(dockTexts);
  const queue = useDockQueue();
  return (
    <Stack gap="sm">
      <Text size="sm" c="gray.7">
        {t("dock.queue.intro")}
      </Text>
      {queue.entries.length === 0 ? (
        <EmptyState title={t("dock.queue.empty")} />
      ) : (
        <Stack gap="xs" component="ul" p={0} m={0} style={{ listStyle: "none" }}>
          {queue.entries.map((e) => (
            <QueueEntry key={e.seq} e={e} t={t} locale={i18n.language} onDismiss={() => void queue.dismiss(e.seq)} />
          ))}
        </Stack>
      )}
      {queue.online && queue.entries.some((e) => !e.refused) && (
        <Button onClick={() => void queue.replayNow()} loading={queue.replaying}>
          {t("dock.queue.sendNow")}
        </Button>
      )}
    </Stack>
  );
}

export function DockPage({ api, marina, tab, onTab }: { api: Api; marina: RememberedMarina; tab: DockTab; onTab: (t: DockTab) => void }) {
  const { t } = usePageTexts(dockTexts);
  const queue = useDockQueue();
  const pending = queue.entries.filter((e) => !e.refused).length;
  const refused = queue.entries.length - pending;
  return (
    <Container size="sm" px="sm" py="sm" component="main">
      <Stack gap="sm">
        <Group justify="space-between" align="flex-start" wrap="nowrap">
          <div>
            <Text size="xs" c="gray.7" fw={600}>
              {marina.name}
            </Text>
            <Title order={1} size="h2">
              {t("dock.title")}
            </Title>
          </div>
          <Badge
            size="lg"
            variant="filled"
            color={queue.online ? "teal.9" : "red.9"}
            leftSection={queue.online ? <IconWifi size={14} aria-hidden /> : <IconCloudOff size={14} aria-hidden />}
            role="status"
          >
            {t(queue.online ? "dock.online" : "dock.offline")}
          </Badge>
        </Group>
        {(pending > 0 || refused > 0) && (
          <Alert color={refused > 0 ? "red" : "orange"} variant="light" p="xs" role="status" data-testid="queue-summary">
            <Group justify="space-between" gap="xs">
              <Text size="sm" fw={600}>
                {[pending > 0 ? t("dock.queueCount", { count: pending }) : undefined, refused > 0 ? t("dock.refusedCount", { count: refused }) : undefined].filter(Boolean).join(" · ")}
              </Text>
              {tab !== "queue" && (
                <Button size="compact-sm" variant="subtle" onClick={() => onTab("queue")}>
                  {t("dock.tabs.queue")}
                </Button>
              )}
            </Group>
          </Alert>
        )}
        <Tabs value={tab} onChange={(v) => v && onTab(v as DockTab)} variant="pills" radius="sm" activateTabWithKeyboard>
          <Tabs.List aria-label={t("dock.title")} grow style={{ gap: 4 }}>
            {DOCK_TABS.map((id) => (
              <Tabs.Tab key={id} value={id} px="xs" fw={600}>
                {id === "queue" && queue.entries.length > 0 ? `${t(`dock.tabs.${id}`)} (${queue.entries.length})` : t(`dock.tabs.${id}`)}
              </Tabs.Tab>
            ))}
          </Tabs.List>
        </Tabs>
        {tab === "movements" && <MovementsTab api={api} marinaId={marina.id} />}
        {tab === "presences" && <PresencesTab api={api} marinaId={marina.id} />}
        {tab === "meters" && <MetersTab api={api} marinaId={marina.id} />}
        {tab === "handovers" && <HandoversTab api={api} marinaId={marina.id} />}
        {tab === "queue" && <QueueTab />}
      </Stack>
    </Container>
  );
}
