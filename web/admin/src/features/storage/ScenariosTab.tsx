// The scenarios of an area: the list, a new one for a window of nights, and the open one drawn
// before and after with the indicators side by side, its moves, the optimiser's run, applying it
// (which writes the movements worklist) and discarding it.
import { Button, Group, Modal, SimpleGrid, Stack, Table, Text, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { todayIn } from "@vorlo/shared/format/money";
import { useFormat } from "@vorlo/shared/format/useFormat";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { Confirm } from "@vorlo/shared/ui/dialogs";
import { StateBadge } from "@vorlo/shared/ui/StateBadge";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  useCreateScenario,
  useScenario,
  useScenarioComparison,
  useScenarios,
  useScenarioStep,
  useStoragePlan,
  type StorageArea,
  type StorageIndicators,
  type StorageScenario,
  type StorageScenarioDetail,
} from "./api";
import { FloorPlan, type PlanBoat } from "./FloorPlan";
import { blockers, hullRect } from "./geometry";
import type { StorageSearch } from "./search";
import { areaName, boatName, kindLook, planBoats } from "./StoragePage";
import { draftOf, movedTo, PlacePanel, TrayPanel, type Draft } from "./PlacePanel";

interface TabProps {
  api: Api;
  marinaId: string;
  area: StorageArea;
  search: StorageSearch;
  setSearch: (patch: Partial<StorageSearch>) => void;
}

export function ScenariosTab(props: TabProps) {
  if (props.search.scenario !== undefined) return <ScenarioView {...props} scenarioId={props.search.scenario} />;
  return <ScenarioList {...props} />;
}

const STATUS_COLOUR: Record<string, string> = { draft: "blue", applied: "teal", discarded: "gray" };

function ScenarioList(props: TabProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const list = useScenarios(props.api, props.marinaId, props.area.id);
  const [creating, setCreating] = useState(false);
  const columns: Column<StorageScenario>[] = [
    { id: "name", header: t("storage.scenarios.name"), cell: (s) => s.name },
    { id: "window", header: t("storage.scenarios.window"), cell: (s) => `${fmt.date(s.from_on)} – ${fmt.date(s.to_on)}` },
    {
      id: "status",
      header: t("storage.scenarios.status"),
      cell: (s) => (
        <Group gap={4} wrap="nowrap">
          <StateBadge colour={STATUS_COLOUR[s.status] ?? "blue"} label={t(`storage.scenarios.statuses.${s.status}`)} state={s.status} />
          {s.stale && s.status === "draft" && <StateBadge colour="orange" label={t("storage.scenarios.stale")} />}
        </Group>
      ),
    },
    { id: "moves", header: t("storage.indicators.moves"), cell: (s) => s.indicators?.moves ?? "—", align: "right", wide: true },
    { id: "updated", header: t("storage.scenarios.updated"), cell: (s) => fmt.instant(s.updated_at), wide: true },
  ];
  return (
    <Stack gap="sm">
      <Group justify="space-between" wrap="wrap">
        <Text size="sm" c="gray.7" maw={640}>
          {t("storage.scenarios.intro")}
        </Text>
        <Button onClick={() => setCreating(true)}>{t("storage.scenarios.new")}</Button>
      </Group>
      <DataTable
        label={t("storage.scenarios.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(s) => s.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={(s) => props.setSearch({ scenario: s.id })}
        rowName={(s) => s.name}
        rowTone={(s) => (s.status === "discarded" ? "muted" : undefined)}
        empty={{ title: t("storage.scenarios.empty"), hint: t("storage.scenarios.emptyHint") }}
      />
      <NewScenario {...props} opened={creating} onClose={() => setCreating(false)} />
    </Stack>
  );
}

function plusDays(day: string, n: number): string {
  const d = new Date(`${day}T00:00:00Z`);
  d.setUTCDate(d.getUTCDate() + n);
  return d.toISOString().slice(0, 10);
}

function NewScenario(props: TabProps & { opened: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const action = useActionKey();
  const create = useCreateScenario(props.api, props.marinaId, action);
  const today = todayIn(Intl.DateTimeFormat().resolvedOptions().timeZone);
  const form = useForm({
    initialValues: { name: "", from_on: today, to_on: plusDays(today, 30) },
    validate: {
      name: (v) => (v.trim() === "" ? t("storage.scenarios.nameNeeded") : null),
      to_on: (v, all) => (v < all.from_on ? t("storage.scenarios.windowOrder") : null),
    },
  });
  const fields = ["name", "from_on", "to_on"];
  return (
    <Modal opened={props.opened} onClose={props.onClose} title={t("storage.scenarios.new")} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form noValidate
        onSubmit={form.onSubmit((v) =>
          create.mutate(
            { area_id: props.area.id, name: v.name.trim(), from_on: v.from_on, to_on: v.to_on },
            {
              onSuccess: (d) => {
                form.reset();
                props.onClose();
                props.setSearch({ scenario: d.scenario.id });
              },
              onError: (err) => handleProblem(t, err, { fields, setFieldErrors: form.setErrors }),
            },
          ),
        )}
      >
        <Stack gap="sm">
          <Text size="sm">{t("storage.scenarios.newIntro", { area: areaName(props.area) })}</Text>
          <TextInput label={t("storage.scenarios.name")} required data-autofocus {...form.getInputProps("name")} />
          <Group grow>
            <TextInput type="date" label={t("storage.scenarios.from")} required {...form.getInputProps("from_on")} />
            <TextInput type="date" label={t("storage.scenarios.to")} required {...form.getInputProps("to_on")} />
          </Group>
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("storage.scenarios.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

/**
 * The boats of a scenario where the scenario puts them, dashed where that is not where they stand;
 * the boat being placed by hand where the panel puts it.
 */
function scenarioBoats(d: StorageScenarioDetail, t: (k: string) => string, draft?: Draft): PlanBoat[] {
  const blocked = blockers(d.access);
  const moved = new Set(d.moves.map((m) => m.allocation_id));
  if (draft) moved.add(draft.allocationId);
  return d.items.flatMap((raw) => {
    const it = draft?.allocationId === raw.allocation_id ? { ...raw, x_cm: draft.x_cm, y_cm: draft.y_cm, rotation_dd: draft.rotation_dd as typeof raw.rotation_dd } : raw;
    const rect = hullRect(it, it.vessel?.loa_cm, it.vessel?.beam_cm);
    if (rect === undefined) return [];
    return [{ id: it.allocation_id, name: boatName(it, t), rect, rotationDd: it.rotation_dd, kind: kindLook(it.kind), blocked: blocked.has(it.allocation_id), moved: moved.has(it.allocation_id) }];
  });
}

const INDICATORS = ["moves", "exits_blocked", "arrivals_blocked", "overlaps", "unplaced", "largest_free_rect_cm2", "used_footprint_cm2"] as const;

function ScenarioView(props: TabProps & { scenarioId: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const detail = useScenario(props.api, props.marinaId, props.scenarioId);
  // The area as it stands, over the scenario's own nights.
  const window = detail.data ? { from: detail.data.scenario.from_on, to: detail.data.scenario.to_on } : {};
  const plan = useStoragePlan(props.api, props.marinaId, detail.data ? props.area.id : undefined, window);
  const compare = useScenarioComparison(props.api, props.marinaId, props.scenarioId, detail.data?.scenario.version);
  const action = useActionKey();
  const step = useScenarioStep(props.api, props.marinaId, action);
  const [asking, setAsking] = useState<"apply" | "discard">();
  const d = detail.data;
  const names = useMemo(() => new Map((d?.items ?? []).map((i) => [i.allocation_id, boatName(i, t)])), [d, t]);
  const [selected, setSelected] = useState<string>();
  // The boat being placed by hand, and what the panel has changed of it so far.
  const [placing, setPlacing] = useState<string>();
  const [edits, setDraft] = useState<Draft>();
  if (detail.error) return <ErrorState error={detail.error} onRetry={() => void detail.refetch()} />;
  if (d === undefined || plan.data === undefined) return <LoadingRows rows={8} />;
  const s = d.scenario;
  const isDraft = s.status === "draft";
  const run = (which: "optimize" | "apply" | "discard") =>
    step.mutate(
      { step: which, scenario: s },
      {
        onSuccess: (res) => {
          setAsking(undefined);
          if (which === "optimize") {
            notifications.show({ color: "teal", message: t("storage.scenario.optimized") });
          } else if (which === "apply") {
            const moves = res !== undefined && "movements" in res ? res.movements.length : 0;
            notifications.show({ color: "teal", message: t("storage.scenario.applied", { count: moves }) });
            props.setSearch({ tab: "movements", scenario: undefined, day: undefined, status: "pending" });
          } else {
            notifications.show({ color: "teal", message: t("storage.scenario.discarded") });
            props.setSearch({ scenario: undefined });
          }
        },
        onError: (err) => {
          setAsking(undefined);
          handleProblem(t, err, { onReload: () => void detail.refetch() });
        },
      },
    );
  const before = planBoats(plan.data, plan.data.access, t);
  const draft = placing === undefined ? undefined : edits?.allocationId === placing ? edits : draftOf(d, placing);
  const after = scenarioBoats(d, t, draft);
  const place = (id: string | undefined) => {
    setSelected(id);
    setPlacing(id);
    setDraft(undefined);
  };
  const choose = (id: string | undefined) => (placing !== undefined ? place(id) : setSelected(id));
  const afterBlocked = blockers(d.access);
  const beforeBlocked = blockers(plan.data.access);
  const tray = d.items.filter((i) => i.x_cm === undefined || i.y_cm === undefined);
  // The comparison's left side is the scenario, its right the area as it stands ("real").
  const left = compare.data?.right;
  const right = compare.data?.left ?? s.indicators;
  const indicatorValue = (ind: StorageIndicators | undefined, k: (typeof INDICATORS)[number]) =>
    ind === undefined ? "—" : k.endsWith("_cm2") ? `${fmt.quantity(Math.round(ind[k] / 10))} m²` : String(ind[k]);
  return (
    <Stack gap="md">
      <Group justify="space-between" align="flex-start" wrap="wrap">
        <Stack gap={2}>
          <Button variant="subtle" size="compact-sm" onClick={() => props.setSearch({ scenario: undefined })} w="fit-content" px={0}>
            ← {t("storage.scenario.back")}
          </Button>
          <Text component="h2" fw={700} size="lg">
            {s.name}
          </Text>
          <Group gap="xs">
            <span data-testid="scenario-status">
              <StateBadge colour={STATUS_COLOUR[s.status] ?? "blue"} label={t(`storage.scenarios.statuses.${s.status}`)} state={s.status} />
            </span>
            <Text size="sm" c="gray.7">
              {fmt.date(s.from_on)} – {fmt.date(s.to_on)}
            </Text>
            {d.run && (
              <Text size="sm" c="gray.7">
                {t("storage.scenario.run", { iterations: d.run.iterations, stoppedBy: t(`storage.scenario.stoppedBy.${d.run.stopped_by}`) })}
              </Text>
            )}
          </Group>
          {s.stale && isDraft && (
            <Text size="sm" c="orange.9">
              {t("storage.scenario.staleHint")}
            </Text>
          )}
        </Stack>
        {isDraft && (
          <Group gap="xs">
            <Button variant="default" color="red" onClick={() => setAsking("discard")}>
              {t("storage.scenario.discard")}
            </Button>
            <Button variant="default" loading={step.isPending && step.variables?.step === "optimize"} onClick={() => run("optimize")}>
              {t("storage.scenario.optimize")}
            </Button>
            <Button onClick={() => setAsking("apply")}>{t("storage.scenario.apply")}</Button>
          </Group>
        )}
      </Group>
      <SimpleGrid cols={{ base: 1, md: 2 }} spacing="md">
        <Stack gap={4}>
          <Text fw={600} component="h3" size="sm">
            {t("storage.scenario.before")}
          </Text>
          <FloorPlan
            label={t("storage.scenario.beforeLabel")}
            idPrefix="before"
            cols={props.area.cols}
            rows={props.area.rows}
            cellCm={props.area.cell_cm}
            boats={before}
            obstacleCells={plan.data.obstacles.flatMap((o) => o.cells)}
            gateCells={plan.data.gates.flatMap((g) => g.cells)}
            selected={selected}
            inTheWay={selected ? beforeBlocked.get(selected) : undefined}
            onSelect={choose}
          />
        </Stack>
        <Stack gap={4}>
          <Text fw={600} component="h3" size="sm">
            {t("storage.scenario.after")}
          </Text>
          <FloorPlan
            label={t("storage.scenario.afterLabel")}
            idPrefix="after"
            cols={props.area.cols}
            rows={props.area.rows}
            cellCm={props.area.cell_cm}
            boats={after}
            obstacleCells={plan.data.obstacles.flatMap((o) => o.cells)}
            gateCells={plan.data.gates.flatMap((g) => g.cells)}
            selected={selected}
            inTheWay={selected ? afterBlocked.get(selected) : undefined}
            onSelect={isDraft ? place : choose}
            onFloorClick={isDraft && draft ? (pt) => setDraft(movedTo(draft, d, props.area, pt)) : undefined}
          />
          {isDraft && draft && (
            <PlacePanel api={props.api} marinaId={props.marinaId} detail={d} boat={names.get(draft.allocationId) ?? "—"} draft={draft} onChange={setDraft} onClose={() => place(undefined)} />
          )}
          {isDraft ? (
            <TrayPanel api={props.api} marinaId={props.marinaId} detail={d} names={names} selected={selected} onSelect={place} />
          ) : (
            tray.length > 0 && (
              <Text size="sm" c="orange.9">
                {t("storage.scenario.tray", { names: tray.map((i) => boatName(i, t)).join(", ") })}
              </Text>
            )
          )}
        </Stack>
      </SimpleGrid>
      <SimpleGrid cols={{ base: 1, md: 2 }} spacing="md">
        <Table aria-label={t("storage.scenario.indicators")} striped withTableBorder>
          <Table.Thead>
            <Table.Tr>
              <Table.Th scope="col">{t("storage.scenario.indicator")}</Table.Th>
              <Table.Th scope="col" ta="right">
                {t("storage.scenario.before")}
              </Table.Th>
              <Table.Th scope="col" ta="right">
                {t("storage.scenario.after")}
              </Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {INDICATORS.map((k) => (
              <Table.Tr key={k} data-testid={`indicator-${k}`}>
                <Table.Th scope="row" fw={400}>
                  {t(`storage.indicators.${k}`)}
                </Table.Th>
                <Table.Td ta="right">{indicatorValue(left, k)}</Table.Td>
                <Table.Td ta="right">{indicatorValue(right, k)}</Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
        <DataTable
          label={t("storage.scenario.moves")}
          columns={[
            { id: "seq", header: "#", cell: (m) => m.seq, align: "right", width: 40 },
            { id: "boat", header: t("storage.access.boat"), cell: (m) => names.get(m.allocation_id) ?? "—" },
            { id: "on", header: t("storage.movements.on"), cell: (m) => fmt.date(m.move_on) },
            { id: "kind", header: t("storage.movements.kind"), cell: (m) => t(`storage.scenario.moveKinds.${m.kind}`) },
          ]}
          rows={d.moves}
          rowKey={(m) => `${m.seq}`}
          empty={{ title: t("storage.scenario.noMoves"), hint: isDraft ? t("storage.scenario.noMovesHint") : undefined }}
        />
      </SimpleGrid>
      {d.issues.length > 0 && (
        <Stack gap={2}>
          <Text fw={600} size="sm">
            {t("storage.scenario.issues")}
          </Text>
          {d.issues.map((i) => (
            <Text key={`${i.allocation_id}-${i.reason}`} size="sm">
              {names.get(i.allocation_id) ?? "—"}: {t(`storage.scenario.issueReasons.${i.reason}`)}
            </Text>
          ))}
        </Stack>
      )}
      <Confirm
        opened={asking === "apply"}
        title={t("storage.scenario.applyTitle")}
        body={t("storage.scenario.applyBody", { count: d.moves.length })}
        action={t("storage.scenario.apply")}
        color="blue"
        busy={step.isPending}
        onClose={() => setAsking(undefined)}
        onConfirm={() => run("apply")}
      />
      <Confirm
        opened={asking === "discard"}
        title={t("storage.scenario.discardTitle")}
        body={t("storage.scenario.discardBody")}
        action={t("storage.scenario.discard")}
        busy={step.isPending}
        onClose={() => setAsking(undefined)}
        onConfirm={() => run("discard")}
      />
    </Stack>
  );
}
