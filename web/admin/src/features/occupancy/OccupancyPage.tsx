// The planner page: the grid of one map's berths over a range of nights (map, range, open stay
// and the day of the movements live in the URL), the stay's detail, moves, swaps and their undo,
// the placement search and the day's movements.
import { Button, Group, NumberInput, Select, SegmentedControl, SimpleGrid, Skeleton, Stack, Text, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { IconAdjustments, IconArrowBackUp, IconArrowsHorizontal, IconChevronLeft, IconChevronRight, IconLock } from "@tabler/icons-react";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { formatMoney, formatCivilDate, todayIn } from "@vorlo/shared/format/money";
import { OccupancyLegend } from "@vorlo/shared/ui/occupancy";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { EmptyState, ErrorState } from "@vorlo/shared/ui/states";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { AllocationDrawer } from "./AllocationDrawer";
import { BlockDialog } from "./BlockDialog";
import { ClosureDialog, ClosuresPanel, type ClosurePlaces } from "./ClosureDialog";
import { CompactionDialog, linearAreas } from "./CompactionDialog";
import { useClosures, useMap, useMapOccupancy, useMaps, useMarinaZone, useUndoMove, type Closure, type MoveResult, type OccupancySolution } from "./api";
import { DayMovements } from "./DayMovements";
import { closuresByBerth } from "./closures";
import { addDays, buildRows, byResource, daysBetween, isCivilDate, type BerthRow, type Row } from "./layout";
import { MoveDialog, type MovingStay } from "./MoveDialog";
import { PlannerGrid, type PlannerHandle } from "./PlannerGrid";
import { SearchPanel } from "./SearchPanel";
import { SettingsDialog } from "./SettingsDialog";
import { NIGHT_CHOICES, type PlannerSearch } from "./search";

function browserZone(): string {
  return Intl.DateTimeFormat().resolvedOptions().timeZone;
}

export function OccupancyPage(props: {
  api: Api;
  marina: { id: string; name: string; slug?: string };
  search: PlannerSearch;
  navigate: (next: (prev: PlannerSearch) => PlannerSearch) => void;
}) {
  const { api, marina, search, navigate } = props;
  const marinaId = marina.id;
  const { t, i18n } = useTranslation();
  const zone = useMarinaZone(api, marinaId);
  const today = todayIn(zone.data ?? browserZone());
  const from = search.from ?? addDays(today, -2);
  const count = search.nights ?? 30;
  const to = addDays(from, count - 1);
  const day = search.day ?? today;

  const maps = useMaps(api, marinaId);
  const mapId = search.map ?? maps.data?.items[0]?.id;
  const map = useMap(api, marinaId, mapId);
  const occ = useMapOccupancy(api, marinaId, mapId, from, to);

  const [codeFilter, setCodeFilter] = useState("");
  const [minLength, setMinLength] = useState<number | string>("");
  const allRows = useMemo(() => (map.data ? buildRows(map.data, t("occupancy.planner.otherBerths")) : []), [map.data, t]);
  const rows = useMemo(() => filterRows(allRows, codeFilter, typeof minLength === "number" ? minLength * 100 : 0), [allRows, codeFilter, minLength]);
  const berths = useMemo(() => allRows.filter((r): r is BerthRow => r.kind === "berth"), [allRows]);
  const codeOf = useCallback((id: string) => berths.find((b) => b.id === id)?.code ?? "?", [berths]);
  const allocations = useMemo(() => occ.data?.allocations ?? [], [occ.data]);
  const grouped = useMemo(() => byResource(allocations), [allocations]);

  const closuresQ = useClosures(api, marinaId, from, to);
  const closures = useMemo(() => closuresQ.data?.items ?? [], [closuresQ.data]);
  const closedBerths = useMemo(() => (mapId ? closuresByBerth(closures, allRows, mapId) : new Map()), [closures, allRows, mapId]);
  const mapName = map.data ? (map.data.name[i18n.language as "it" | "en"] ?? map.data.name.it) : "";
  const places = useMemo<ClosurePlaces>(
    () => ({
      mapId: mapId ?? "",
      mapName,
      berths,
      structures: (map.data?.structures ?? []).flatMap((s) => (s.id && s.kind !== "channel" ? [{ id: s.id, code: s.code, name: s.name }] : [])),
    }),
    [mapId, mapName, berths, map.data],
  );
  // The closures that concern this map: those of the marina, of this map and of its piers and berths.
  const shownClosures = useMemo(() => {
    const structureIds = new Set(places.structures.map((s) => s.id));
    const berthIds = new Set(berths.map((b) => b.id));
    return closures.filter(
      (c) =>
        c.scope_type === "marina" ||
        c.scope_type === "group" ||
        (c.scope_type === "map" && c.scope_id === mapId) ||
        (c.scope_type === "structure" && structureIds.has(c.scope_id ?? "")) ||
        (c.scope_type === "resource" && (berthIds.has(c.scope_id ?? "") || (map.data?.dynamic_areas ?? []).some((a) => a.id === c.scope_id))),
    );
  }, [closures, places, berths, mapId, map.data]);
  const scopeLabel = useCallback(
    (c: Closure) => {
      switch (c.scope_type) {
        case "marina":
          return t("occupancy.closure.scopes.marina");
        case "map":
          return mapName;
        case "structure":
          return places.structures.find((s) => s.id === c.scope_id)?.code ?? t("occupancy.closure.scopes.structure");
        case "group":
          return t("occupancy.closure.scopes.group");
        default:
          return berths.find((b) => b.id === c.scope_id)?.code ?? map.data?.dynamic_areas.find((a) => a.id === c.scope_id)?.code ?? t("occupancy.closure.scopes.resource");
      }
    },
    [t, mapName, places, berths, map.data],
  );
  const [closing, setClosing] = useState<{ berthId?: string } | null>(null);
  const lines = useMemo(() => linearAreas(map.data), [map.data]);
  const [compacting, setCompacting] = useState(false);
  const [configuring, setConfiguring] = useState(false);

  const grid = useRef<PlannerHandle>(null);
  const [moving, setMoving] = useState<{ stay: MovingStay; targetId?: string; bad?: boolean } | null>(null);
  const [blocking, setBlocking] = useState<{ berth: BerthRow; night: string } | null>(null);
  const [solutions, setSolutions] = useState<readonly OccupancySolution[]>([]);
  const hits = useMemo(() => {
    const s = new Set<string>();
    for (const sol of solutions)
      for (const seg of sol.segments) for (let n = seg.first_night; n <= seg.last_night; n = addDays(n, 1)) s.add(`${seg.resource_id}|${n}`);
    return s;
  }, [solutions]);

  // The last move or swap, which the desk may take back while the server still offers it.
  const [lastUndo, setLastUndo] = useState<{ id: string; until: string } | null>(null);
  const undoKey = useActionKey();
  const undo = useUndoMove(api, marinaId, undoKey);
  const runUndo = (id: string) =>
    undo.mutate(id, {
      onSuccess: () => {
        setLastUndo(null);
        notifications.hide(`undo-${id}`);
        notifications.show({ color: "green", message: t("occupancy.planner.undoDone") });
      },
      onError: (err) => handleProblem(t, err),
    });

  const announce = (result: MoveResult, message: string) => {
    setLastUndo({ id: result.undo_id, until: result.undo_until });
    const pe = result.price_effect;
    const money = (c: number) => formatMoney(c, "EUR", i18n.language);
    const price =
      pe && pe.delta_cents !== 0
        ? `${t("occupancy.planner.priceDelta", { old: money(pe.old_total_cents), new: money(pe.new_total_cents), delta: money(pe.delta_cents) })}${pe.applied ? "" : ` · ${t("occupancy.planner.priceNotApplied")}`}`
        : undefined;
    notifications.show({
      id: `undo-${result.undo_id}`,
      color: "blue",
      title: message,
      autoClose: 12_000,
      withBorder: true,
      message: (
        <Stack gap={4}>
          {price && <Text size="sm">{price}</Text>}
          <Button size="compact-sm" variant="light" leftSection={<IconArrowBackUp size={14} />} onClick={() => runUndo(result.undo_id)}>
            {t("occupancy.planner.undoLast")}
          </Button>
        </Stack>
      ),
    });
  };

  const openAlloc = (id: string | undefined) => navigate((p) => ({ ...p, alloc: id }));
  const shift = (n: number) => navigate((p) => ({ ...p, from: addDays(from, n) }));
  const showSolution = (s: OccupancySolution) => {
    const seg = s.segments[0];
    if (!seg) return;
    if (daysBetween(from, seg.first_night) < 0 || daysBetween(to, seg.first_night) > 0) {
      navigate((p) => ({ ...p, from: addDays(seg.first_night, -2) }));
    }
    setCodeFilter("");
    setMinLength("");
    setPendingFocus({ resourceId: seg.resource_id, night: seg.first_night });
  };
  // The focus goes to a search's answer once the grid shows the nights it lies in.
  const [pendingFocus, setPendingFocus] = useState<{ resourceId: string; night: string } | null>(null);
  const shownFrom = occ.data?.from;
  useEffect(() => {
    if (!pendingFocus || shownFrom !== from || pendingFocus.night < from || pendingFocus.night > to) return;
    const target = pendingFocus;
    setPendingFocus(null);
    requestAnimationFrame(() => grid.current?.focusCell(target.resourceId, target.night));
  }, [pendingFocus, shownFrom, from, to]);

  const onChecked = useCallback(
    (targetId: string, ok: boolean) => setMoving((m) => (m && (m.bad !== !ok || m.targetId !== targetId) ? { ...m, targetId, bad: !ok } : m)),
    [],
  );
  const title = t("areas.occupancy.title");
  const undoValid = lastUndo !== null && new Date(lastUndo.until).getTime() > Date.now();
  return (
    <PageFrame
      title={title}
      marina={marina.name}
      intro={t("areas.occupancy.intro")}
      actions={
        <Group gap="xs">
          {undoValid && (
            <Button variant="light" leftSection={<IconArrowBackUp size={16} />} loading={undo.isPending} onClick={() => runUndo(lastUndo.id)}>
              {t("occupancy.planner.undoLast")}
            </Button>
          )}
          {lines.length > 0 && (
            <Button variant="default" leftSection={<IconArrowsHorizontal size={16} />} onClick={() => setCompacting(true)}>
              {t("occupancy.compact.open")}
            </Button>
          )}
          {map.data && (
            <Button variant="default" leftSection={<IconLock size={16} />} onClick={() => setClosing({})}>
              {t("occupancy.closure.new")}
            </Button>
          )}
          <Button variant="subtle" leftSection={<IconAdjustments size={16} />} onClick={() => setConfiguring(true)}>
            {t("occupancy.settings.open")}
          </Button>
        </Group>
      }
    >
      <Group gap="sm" align="flex-end" wrap="wrap">
        {(maps.data?.items.length ?? 0) > 1 && (
          <Select
            label={t("occupancy.planner.map")}
            data={maps.data!.items.map((m) => ({ value: m.id, label: m.name[i18n.language as "it" | "en"] ?? m.name.it }))}
            value={mapId ?? null}
            onChange={(v) => v && navigate((p) => ({ ...p, map: v, alloc: undefined }))}
            allowDeselect={false}
            w={180}
          />
        )}
        <TextInput
          type="date"
          label={t("occupancy.planner.from")}
          value={from}
          onChange={(e) => isCivilDate(e.currentTarget.value) && navigate((p) => ({ ...p, from: e.currentTarget.value }))}
          w={150}
        />
        <div>
          <Text component="label" size="sm" fw={500} id="planner-nights-label" display="block">
            {t("occupancy.planner.nights")}
          </Text>
          <SegmentedControl
            aria-labelledby="planner-nights-label"
            value={String(count)}
            onChange={(v) => navigate((p) => ({ ...p, nights: Number(v) }))}
            data={NIGHT_CHOICES.map((n) => ({ value: String(n), label: String(n) }))}
          />
        </div>
        <Group gap={4}>
          <Button variant="default" px={8} aria-label={t("occupancy.planner.previous")} onClick={() => shift(-count)}>
            <IconChevronLeft size={18} />
          </Button>
          <Button variant="default" onClick={() => navigate((p) => ({ ...p, from: undefined }))}>
            {t("occupancy.planner.goToday")}
          </Button>
          <Button variant="default" px={8} aria-label={t("occupancy.planner.next")} onClick={() => shift(count)}>
            <IconChevronRight size={18} />
          </Button>
        </Group>
        <TextInput
          label={t("occupancy.planner.filterCode")}
          placeholder={t("occupancy.planner.filterCodeHint")}
          value={codeFilter}
          onChange={(e) => setCodeFilter(e.currentTarget.value)}
          w={150}
        />
        <NumberInput label={t("occupancy.planner.minLength")} value={minLength} onChange={setMinLength} min={0} decimalScale={1} decimalSeparator={i18n.language === "it" ? "," : "."} w={160} />
      </Group>
      <OccupancyLegend />
      <Text size="xs" c="gray.7">
        {t("occupancy.planner.keyboardHint")} {t("occupancy.planner.range", { from: formatCivilDate(from, i18n.language), to: formatCivilDate(to, i18n.language) })}
      </Text>
      {maps.isError ? (
        <ErrorState error={maps.error} onRetry={() => void maps.refetch()} />
      ) : maps.data && maps.data.items.length === 0 ? (
        <EmptyState title={t("occupancy.planner.noMap")} />
      ) : map.isError || occ.isError ? (
        <ErrorState error={map.error ?? occ.error} onRetry={() => void (map.isError ? map.refetch() : occ.refetch())} />
      ) : !map.data || !occ.data ? (
        <Skeleton height={480} role="status" aria-label={t("occupancy.planner.loadingGrid")} />
      ) : rows.length === 0 ? (
        <EmptyState title={t("occupancy.planner.noBerths")} />
      ) : (
        <PlannerGrid
          handle={grid}
          rows={rows}
          from={from}
          count={count}
          today={today}
          byResource={grouped}
          selectedId={search.alloc}
          hits={hits}
          closures={closedBerths}
          ghost={moving?.targetId ? { allocation: moving.stay, targetId: moving.targetId, bad: moving.bad } : undefined}
          onOpen={(a) => openAlloc(a.id)}
          onFreeCell={(berth, night) => setBlocking({ berth, night })}
          onDrop={(a, target) => {
            if (!a.vessel) return;
            setMoving({ stay: a, targetId: target.id });
          }}
        />
      )}
      <SimpleGrid cols={{ base: 1, md: 2 }} spacing="md">
        <SearchPanel api={api} marinaId={marinaId} today={today} onResults={setSolutions} onShow={showSolution} />
        <DayMovements
          api={api}
          marinaId={marinaId}
          mapId={mapId}
          date={day}
          onDate={(d) => navigate((p) => ({ ...p, day: d === today ? undefined : d }))}
          onOpen={(id) => openAlloc(id)}
          dockSlug={marina.slug}
        />
        <ClosuresPanel api={api} marinaId={marinaId} closures={shownClosures} scopeLabel={scopeLabel} onNew={() => setClosing({})} />
      </SimpleGrid>
      {closing && <ClosureDialog api={api} marinaId={marinaId} places={places} from={from < today ? today : from} berthId={closing.berthId} onClose={() => setClosing(null)} />}
      {configuring && <SettingsDialog api={api} marinaId={marinaId} onClose={() => setConfiguring(false)} />}
      {compacting && lines.length > 0 && (
        <CompactionDialog
          api={api}
          marinaId={marinaId}
          areas={lines}
          allocations={allocations}
          today={today}
          onClose={() => setCompacting(false)}
          onApplied={(r) => {
            setCompacting(false);
            announce(r, t("occupancy.compact.applied"));
          }}
        />
      )}
      {search.alloc && (
        <AllocationDrawer
          api={api}
          marinaId={marinaId}
          allocationId={search.alloc}
          others={allocations}
          codeOf={codeOf}
          today={today}
          onClose={() => openAlloc(undefined)}
          onOpen={(id) => openAlloc(id)}
          onMove={(stay) => setMoving({ stay })}
          onSwapped={(r) => {
            announce(r, t("occupancy.planner.swapped"));
            openAlloc(undefined);
          }}
        />
      )}
      {blocking && <BlockDialog api={api} marinaId={marinaId} berth={blocking.berth} night={blocking.night} onClose={() => setBlocking(null)} />}
      {moving && (
        <MoveDialog
          api={api}
          marinaId={marinaId}
          stay={moving.stay}
          targetId={moving.targetId}
          berths={berths}
          today={today}
          onClose={() => setMoving(null)}
          onChecked={onChecked}
          vesselOf={(id) => allocations.find((a) => a.id === id)?.vessel?.name}
          onMoved={(r, target) => {
            announce(r, t("occupancy.planner.moved", { vessel: moving.stay.vessel?.name ?? "", berth: target.code }));
            setMoving(null);
            openAlloc(undefined);
          }}
        />
      )}
    </PageFrame>
  );
}

/** The rows whose berth code or pier contains `text` and whose berth takes at least `minCm`. */
export function filterRows(rows: readonly Row[], text: string, minCm: number): Row[] {
  const q = text.trim().toLowerCase();
  if (q === "" && minCm <= 0) return [...rows];
  const out: Row[] = [];
  let pending: Row | null = null;
  for (const r of rows) {
    if (r.kind === "group") {
      pending = r;
      continue;
    }
    const match = (q === "" || r.code.toLowerCase().includes(q) || r.group.toLowerCase().includes(q)) && r.maxLoaCm >= minCm;
    if (!match) continue;
    if (pending) out.push(pending);
    pending = null;
    out.push(r);
  }
  return out;
}
