// The yard's dry storage: each area as a floor plan with who blocks whom, the scenarios that
// rearrange it (by hand or by the optimiser) shown before and after, and the movements worklist.
import { Alert, Button, Group, Select, SimpleGrid, Stack, Tabs, Text, TextInput } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { useFormat } from "@vorlo/shared/format/useFormat";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { ErrorState, LoadingRows, EmptyState } from "@vorlo/shared/ui/states";
import type { OccupancyState } from "@vorlo/shared/ui/occupancy";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useStorageAreas, useStoragePlan, type StorageArea, type StoragePlan, type StorageAccessEntry } from "./api";
import { FloorPlan, type PlanBoat } from "./FloorPlan";
import { blockers, hullRect } from "./geometry";
import { ContractPanel } from "./ContractPanel";
import { NewContract } from "./NewContract";
import { MovementsTab } from "./MovementsTab";
import { ScenariosTab } from "./ScenariosTab";
import { STORAGE_TABS, type StorageSearch, type StorageTab } from "./search";

export interface StoragePageProps {
  api: Api;
  marinaId: string;
  marinaName: string;
  search: StorageSearch;
  setSearch: (patch: Partial<StorageSearch>) => void;
}

export function StoragePage(props: StoragePageProps) {
  const { t } = useTranslation();
  const areas = useStorageAreas(props.api, props.marinaId);
  const list = areas.data?.items;
  const area = list?.find((a) => a.id === props.search.area) ?? list?.[0];
  const tab: StorageTab = props.search.tab ?? "plan";
  const common = { api: props.api, marinaId: props.marinaId, search: props.search, setSearch: props.setSearch };
  return (
    <PageFrame title={t("areas.storage.title")} intro={t("areas.storage.intro")} marina={props.marinaName}>
      {areas.error ? (
        <ErrorState error={areas.error} onRetry={() => void areas.refetch()} />
      ) : list === undefined ? (
        <LoadingRows rows={3} />
      ) : list.length === 0 || area === undefined ? (
        <EmptyState title={t("storage.noAreas")} hint={t("storage.noAreasHint")} />
      ) : (
        <>
          <Group gap="sm" align="flex-end" wrap="wrap">
            <Select
              label={t("storage.area")}
              w={260}
              allowDeselect={false}
              value={area.id}
              data={list.map((a) => ({ value: a.id, label: areaName(a) }))}
              onChange={(v) => v && props.setSearch({ area: v, scenario: undefined })}
            />
            <AreaFigures area={area} />
          </Group>
          <Tabs value={tab} onChange={(v) => v && props.setSearch({ tab: v === "plan" ? undefined : (v as StorageTab) })} keepMounted={false}>
            <Tabs.List style={{ flexWrap: "wrap" }}>
              {STORAGE_TABS.map((id) => (
                <Tabs.Tab key={id} value={id}>
                  {t(`storage.tabs.${id}`)}
                </Tabs.Tab>
              ))}
            </Tabs.List>
            <Tabs.Panel value="plan" pt="sm">
              <PlanTab {...common} area={area} />
            </Tabs.Panel>
            <Tabs.Panel value="scenarios" pt="sm">
              <ScenariosTab {...common} area={area} />
            </Tabs.Panel>
            <Tabs.Panel value="movements" pt="sm">
              <MovementsTab {...common} area={area} />
            </Tabs.Panel>
          </Tabs>
        </>
      )}
    </PageFrame>
  );
}

export function areaName(a: StorageArea): string {
  return a.name ? `${a.code} · ${a.name}` : a.code;
}

function AreaFigures({ area }: { area: StorageArea }) {
  const { t } = useTranslation();
  const figures = [
    { id: "boats", value: area.boats_today },
    { id: "cells", value: `${area.occupied_cells_today} / ${area.usable_cells}` },
    { id: "exitsBlocked", value: area.exits_blocked_next_30 },
    { id: "drafts", value: area.draft_scenarios },
  ];
  return (
    <Group gap="lg" wrap="wrap" pb={4}>
      {figures.map((f) => (
        <Stack key={f.id} gap={0}>
          <Text size="xs" c="gray.7">
            {t(`storage.figures.${f.id}`)}
          </Text>
          <Text fw={600} data-testid={`storage-figure-${f.id}`}>
            {f.value}
          </Text>
        </Stack>
      ))}
      {!area.gates_valid && (
        <Text size="sm" c="red.8">
          {t("storage.gatesInvalid")}
        </Text>
      )}
    </Group>
  );
}

/** A boat's name on the plan: the vessel's, else its contract's code. */
export function boatName(item: { vessel?: { name: string }; contract?: { code: string }; allocation_id: string }, t: (k: string) => string): string {
  return item.vessel?.name ?? item.contract?.code ?? t("storage.plan.unnamed");
}

const KINDS: readonly OccupancyState[] = ["contract", "transit", "owner", "hold", "block", "maintenance"];
export function kindLook(kind: string): OccupancyState {
  return (KINDS as readonly string[]).includes(kind) ? (kind as OccupancyState) : "contract";
}

/** The boats of a plan, as the floor plan draws them. */
export function planBoats(plan: StoragePlan, access: readonly StorageAccessEntry[], t: (k: string) => string): PlanBoat[] {
  const blocked = blockers(access);
  return plan.items.flatMap((it) => {
    const rect = hullRect(it, it.vessel?.loa_cm, it.vessel?.beam_cm);
    if (rect === undefined) return [];
    return [{ id: it.allocation_id, name: boatName(it, t), rect, rotationDd: it.rotation_dd, kind: kindLook(it.kind), blocked: blocked.has(it.allocation_id) }];
  });
}

function PlanTab(props: { api: Api; marinaId: string; area: StorageArea; search: StorageSearch; setSearch: (patch: Partial<StorageSearch>) => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const plan = useStoragePlan(props.api, props.marinaId, props.area.id, { to: props.search.until });
  const [selected, setSelected] = useState<string>();
  const [ashore, setAshore] = useState<{ id: string; boat: string }>();
  const [creating, setCreating] = useState(false);
  useEffect(() => setSelected(undefined), [props.area.id]);
  const data = plan.data;
  const names = useMemo(() => new Map((data?.items ?? []).map((i) => [i.allocation_id, boatName(i, t)])), [data, t]);
  const blocked = useMemo(() => blockers(data?.access ?? []), [data]);
  if (plan.error) return <ErrorState error={plan.error} onRetry={() => void plan.refetch()} />;
  if (data === undefined) return <LoadingRows rows={8} />;
  const boats = planBoats(data, data.access, t);
  const chosen = data.items.find((i) => i.allocation_id === selected);
  const issues = data.access.filter((e) => !e.accessible);
  const columns: Column<StorageAccessEntry>[] = [
    { id: "boat", header: t("storage.access.boat"), cell: (e) => names.get(e.allocation_id) ?? "—" },
    { id: "event", header: t("storage.access.event"), cell: (e) => t(`storage.access.events.${e.event}`) },
    { id: "on", header: t("storage.access.on"), cell: (e) => fmt.date(e.on) },
    { id: "by", header: t("storage.access.blockedBy"), cell: (e) => e.blocking.map((b) => names.get(b) ?? "—").join(", ") },
  ];
  return (
    <SimpleGrid cols={{ base: 1, lg: 3 }} spacing="md">
      <Stack gap="xs" style={{ gridColumn: "span 2" }} className="vorlo-storage-plan">
        <Group justify="space-between" align="flex-end" wrap="wrap" gap="xs">
          <Text size="sm" c="gray.7" maw={520}>
            {t("storage.plan.intro", { from: fmt.date(data.from), to: fmt.date(data.to) })}
          </Text>
          <Group gap="xs" align="flex-end" wrap="wrap">
            <TextInput
              type="date"
              size="xs"
              w={160}
              label={t("storage.plan.until")}
              value={props.search.until ?? data.to}
              min={data.from}
              onChange={(e) => props.setSearch({ until: e.currentTarget.value || undefined })}
            />
            <Button size="xs" onClick={() => setCreating(true)}>
              {t("storage.newContract.open")}
            </Button>
          </Group>
        </Group>
        <NewContract
          api={props.api}
          marinaId={props.marinaId}
          area={props.area}
          today={data.from}
          opened={creating}
          onClose={() => setCreating(false)}
          onCreated={(c) => {
            setCreating(false);
            // A boat put on a trailer spot is not on this area's plan: its contract shows beside it all the same.
            const onArea = c.placement?.resource_type === "dynamic_area";
            setSelected(onArea ? c.placement?.allocation_id : undefined);
            setAshore(onArea ? undefined : { id: c.contract.id, boat: c.contract.vessel.name || c.contract.code });
          }}
        />
        <FloorPlan
          label={t("storage.plan.label", { area: areaName(props.area) })}
          idPrefix="plan"
          cols={data.area.cols}
          rows={data.area.rows}
          cellCm={data.area.cell_cm}
          boats={boats}
          obstacleCells={data.obstacles.flatMap((o) => o.cells)}
          gateCells={data.gates.flatMap((g) => g.cells)}
          selected={selected}
          inTheWay={selected ? blocked.get(selected) : undefined}
          onSelect={setSelected}
        />
        {boats.length < data.items.length && (
          <Text size="xs" c="gray.7">
            {t("storage.plan.notDrawn", { count: data.items.length - boats.length })}
          </Text>
        )}
      </Stack>
      <Stack gap="xs">
        {chosen === undefined && ashore && <ContractPanel api={props.api} marinaId={props.marinaId} contractId={ashore.id} boat={ashore.boat} />}
        {chosen?.contract && <ContractPanel api={props.api} marinaId={props.marinaId} contractId={chosen.contract.id} boat={boatName(chosen, t)} />}
        <Text fw={600} component="h2" size="md">
          {t("storage.access.title")}
        </Text>
        {issues.length === 0 ? (
          <Alert color="teal" variant="light">
            {t("storage.access.allFree")}
          </Alert>
        ) : (
          <DataTable label={t("storage.access.title")} columns={columns} rows={issues} rowKey={(e) => `${e.allocation_id}-${e.event}-${e.on}`} />
        )}
      </Stack>
    </SimpleGrid>
  );
}
