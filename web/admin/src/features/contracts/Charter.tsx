// Charter: the fleets of the charter companies, their charter contracts (one contract, many
// berths, a boat on each), and on the contract the rotation that swaps fleet boats between its
// berths from a night on without changing the price.
import { Box, Button, Checkbox, Group, MultiSelect, Paper, SegmentedControl, Select, SimpleGrid, Stack, Table, Text, TextInput, Title } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { notifications } from "@mantine/notifications";
import { useNavigate } from "@tanstack/react-router";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { parseMoney } from "@vorlo/shared/format/money";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import {
  useBerthsFor,
  useContracts,
  useCreateCharter,
  useCreateFleet,
  useCustomerVessels,
  useFleets,
  useRotateCharter,
  useUpdateFleet,
  type CharterFleet,
  type Contract,
  type ContractRow,
} from "./api";
import { ActionDialog, FitOverrideField, fitOverridable } from "./ContractDialogs";
import { Figure, PartyPicker, StateBadge, addDays, today, useFormat, type Party } from "./common";
import type { TabProps } from "./ContractsPage";
import { boatOnLine, outNightProblem, rotationAssignments, type OutNight } from "./model";
import { OutNightsEditor, OutNightsList, outNightsInput } from "./OutNights";

const MODES = ["per_berth", "per_vessel", "flat"] as const;
type Mode = (typeof MODES)[number];
const WEEKDAYS = [1, 2, 3, 4, 5, 6, 7] as const;

export function CharterTab(p: TabProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const fleets = useFleets(p.api, p.marinaId);
  const charters = useContracts(p.api, p.marinaId, { kind: "charter" }, undefined);
  const [fleetDialog, setFleetDialog] = useState<{ fleet?: CharterFleet } | undefined>();
  const [charterOf, setCharterOf] = useState<CharterFleet | null | undefined>(undefined);
  const items = fleets.data?.items ?? [];
  const columns: Column<ContractRow>[] = [
    { id: "code", header: t("contracts.common.code"), cell: (c) => <span style={{ whiteSpace: "nowrap" }}>{c.code}</span> },
    { id: "customer", header: t("contracts.common.customer"), cell: (c) => c.customer?.display_name ?? "—" },
    { id: "berth", header: t("contracts.charter.berths"), cell: (c) => [...new Set(c.resources.map((r) => r.code))].join(", ") || "—" },
    { id: "period", header: t("contracts.common.period"), cell: (c) => `${fmt.date(c.starts_on)} – ${fmt.date(c.ends_on)}`, wide: true },
    { id: "state", header: t("contracts.common.state"), cell: (c) => <StateBadge state={c.status} label={t(`contracts.states.${c.status}`)} /> },
    { id: "total", header: t("contracts.common.total"), cell: (c) => fmt.money(c.total_cents), align: "right" },
  ];
  return (
    <Stack gap="md">
      <Group justify="space-between" wrap="wrap">
        <Text size="sm" c="gray.7">
          {t("contracts.charter.intro")}
        </Text>
        <Group gap="xs">
          <Button onClick={() => setCharterOf(null)} disabled={items.length === 0}>
            {t("contracts.charter.newCharter")}
          </Button>
          <Button variant="default" onClick={() => setFleetDialog({})}>
            {t("contracts.charter.newFleet")}
          </Button>
        </Group>
      </Group>
      <Stack gap={4}>
        <Title order={2} size="h4">
          {t("contracts.charter.fleets")}
        </Title>
        {fleets.isPending ? (
          <LoadingRows rows={3} />
        ) : fleets.isError ? (
          <ErrorState error={fleets.error} onRetry={() => void fleets.refetch()} />
        ) : items.length === 0 ? (
          <Text size="sm">{t("contracts.charter.empty")}</Text>
        ) : (
          <Table.ScrollContainer minWidth={340} type="native" tabIndex={0}>
            <Table aria-label={t("contracts.charter.fleets")} verticalSpacing={4}>
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>{t("contracts.charter.name")}</Table.Th>
                  <Table.Th visibleFrom="sm">{t("contracts.common.customer")}</Table.Th>
                  <Table.Th>{t("contracts.charter.vessels")}</Table.Th>
                  <Table.Th />
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {items.map((f) => (
                  <Table.Tr key={f.id} data-testid="fleet-row">
                    <Table.Td fw={600}>{f.name}</Table.Td>
                    <Table.Td visibleFrom="sm">{f.customer.display_name || "—"}</Table.Td>
                    <Table.Td>
                      {f.vessels
                        .filter((v) => v.active)
                        .map((v) => v.vessel.name)
                        .join(", ") || "—"}
                    </Table.Td>
                    <Table.Td>
                      <Group gap={4} justify="flex-end">
                        <Button size="compact-xs" variant="default" onClick={() => setFleetDialog({ fleet: f })} aria-label={t("contracts.charter.editOf", { name: f.name })}>
                          {t("contracts.charter.edit")}
                        </Button>
                        <Button size="compact-xs" onClick={() => setCharterOf(f)} aria-label={t("contracts.charter.newCharterOf", { name: f.name })}>
                          {t("contracts.charter.newCharterShort")}
                        </Button>
                      </Group>
                    </Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          </Table.ScrollContainer>
        )}
      </Stack>
      <Stack gap={4}>
        <Title order={2} size="h4">
          {t("contracts.charter.charters")}
        </Title>
        <DataTable
          label={t("contracts.charter.charters")}
          columns={columns}
          rows={charters.data?.items}
          rowKey={(c) => c.id}
          loading={charters.isPending}
          error={charters.error ?? undefined}
          onRetry={() => void charters.refetch()}
          onOpen={(c) => void navigate({ to: "/$marina/contracts/$contractId", params: { marina: p.slug, contractId: c.id } })}
          rowName={(c) => t("contracts.contract.titleOf", { code: c.code })}
          rowTone={(c) => (c.status === "cancelled" || c.status === "terminated" || c.status === "expired" ? "muted" : undefined)}
          empty={{ title: t("contracts.charter.noCharters"), hint: t("contracts.charter.noChartersHint") }}
        />
      </Stack>
      {fleetDialog && <FleetDialog {...p} fleet={fleetDialog.fleet} onClose={() => setFleetDialog(undefined)} />}
      {charterOf !== undefined && <NewCharterDialog {...p} fleets={items} fleet={charterOf ?? items[0]} onClose={() => setCharterOf(undefined)} />}
    </Stack>
  );
}

/** A new fleet (the company and its boats) or an existing one renamed or given other boats. */
function FleetDialog(p: TabProps & { fleet?: CharterFleet; onClose: () => void }) {
  const { t } = useTranslation();
  const key = useActionKey();
  const create = useCreateFleet(p.api, p.marinaId, key);
  const update = useUpdateFleet(p.api, p.marinaId);
  const f = p.fleet;
  const [party, setParty] = useState<Party>(f ? { customerId: f.customer.id, customerName: f.customer.display_name ?? undefined } : {});
  const [name, setName] = useState(f?.name ?? "");
  const [ids, setIds] = useState<string[]>(f ? f.vessels.filter((v) => v.active).map((v) => v.vessel.id) : []);
  const vessels = useCustomerVessels(p.api, p.marinaId, party.customerId);
  const known = new Map((vessels.data?.items ?? []).map((v) => [v.id, v.name]));
  for (const m of f?.vessels ?? []) if (!known.has(m.vessel.id)) known.set(m.vessel.id, m.vessel.name);
  const busy = create.isPending || update.isPending;
  const done = () => {
    notifications.show({ color: "green", message: t(f ? "contracts.charter.updated" : "contracts.charter.saved") });
    p.onClose();
  };
  return (
    <ActionDialog
      title={f ? t("contracts.charter.editTitle", { name: f.name }) : t("contracts.charter.newFleet")}
      onClose={p.onClose}
      confirm={t(f ? "contracts.charter.update" : "contracts.charter.save")}
      disabled={!party.customerId || !name.trim()}
      busy={busy}
      error={f ? update.error : create.error}
      onConfirm={() =>
        f
          ? update.mutate({ fleet: f, patch: { name: name.trim(), vessel_ids: ids } }, { onSuccess: done })
          : create.mutate({ customer_id: party.customerId, name: name.trim(), vessel_ids: ids }, { onSuccess: done })
      }
    >
      <TextInput label={t("contracts.charter.name")} required value={name} onChange={(e) => setName(e.currentTarget.value)} maxLength={120} />
      {f ? (
        <Figure label={t("contracts.common.customer")} value={f.customer.display_name || "—"} />
      ) : (
        <PartyPicker api={p.api} marinaId={p.marinaId} value={party} onChange={(x) => (setParty(x), setIds([]))} customerOnly />
      )}
      <MultiSelect
        label={t("contracts.charter.vessels")}
        description={t("contracts.charter.vesselsHint")}
        data={[...known].map(([value, label]) => ({ value, label }))}
        value={ids}
        onChange={setIds}
        disabled={!party.customerId}
        searchable
        comboboxProps={{ withinPortal: true }}
      />
    </ActionDialog>
  );
}

/** One boat of the fleet and the berth it takes for the whole stay, chosen among the free ones. */
function PlacementRow(props: {
  api: Api;
  marinaId: string;
  vessel: Schemas["VesselBrief"];
  customerId: string;
  arrival: string;
  departure: string;
  taken: string[];
  value: string | undefined;
  onChange: (berth: { id: string; code: string } | undefined) => void;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  // Dates being typed search once they rest: each search weighs every berth over the whole stay.
  const [arrival] = useDebouncedValue(props.arrival, 400);
  const [departure] = useDebouncedValue(props.departure, 400);
  const q = useBerthsFor(props.api, props.marinaId, { vesselId: props.vessel.id, customerId: props.customerId, arrival, departure });
  const berths = (q.data?.solutions ?? []).filter((s) => s.segments.length === 1);
  const data = berths
    .filter((s) => s.segments[0]!.resource_id === props.value || !props.taken.includes(s.segments[0]!.resource_id))
    .map((s) => ({
      value: s.segments[0]!.resource_id,
      label: `${s.segments[0]!.code}${s.pricing ? ` · ${fmt.money(s.pricing.total_cents)}` : ""}`,
    }));
  return (
    <Select
      label={`${props.vessel.name} · ${fmt.metres(props.vessel.loa_cm)}`}
      placeholder={q.isFetching ? t("contracts.charter.searching") : t("contracts.charter.noBerth")}
      data={data}
      value={props.value ?? null}
      onChange={(v) => {
        const s = berths.find((x) => x.segments[0]!.resource_id === v);
        props.onChange(v && s ? { id: v, code: s.segments[0]!.code } : undefined);
      }}
      clearable
      nothingFoundMessage={t("contracts.charter.noFreeBerth")}
      error={q.isError ? t("contracts.charter.searchFailed") : undefined}
      comboboxProps={{ withinPortal: true }}
    />
  );
}

function NewCharterDialog(p: TabProps & { fleets: CharterFleet[]; fleet: CharterFleet | undefined; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const navigate = useNavigate();
  const key = useActionKey();
  const create = useCreateCharter(p.api, p.marinaId, key);
  const [fleetId, setFleetId] = useState(p.fleet?.id);
  const fleet = p.fleets.find((f) => f.id === fleetId);
  const [startsOn, setStartsOn] = useState(addDays(today(), 1));
  const [endsOn, setEndsOn] = useState(addDays(today(), 181));
  const [mode, setMode] = useState<Mode>("per_berth");
  const [weekday, setWeekday] = useState("6");
  const [flat, setFlat] = useState("");
  const [flatReason, setFlatReason] = useState("");
  const [activate, setActivate] = useState(false);
  const [berthOf, setBerthOf] = useState<Record<string, { id: string; code: string } | undefined>>({});
  const [override, setOverride] = useState("");
  const [outNights, setOutNights] = useState<OutNight[]>([]);
  const members = (fleet?.vessels ?? []).filter((v) => v.active).map((v) => v.vessel);
  const placements = members.filter((v) => berthOf[v.id] !== undefined);
  const chosenBerths = placements.map((v) => berthOf[v.id]!);
  const outBad = outNights.some((o) => outNightProblem(o, startsOn, endsOn) !== undefined || (o.berthId !== undefined && !chosenBerths.some((b) => b.id === o.berthId)));
  const badDates = endsOn <= startsOn;
  const flatCents = mode === "flat" ? parseMoney(flat, fmt.locale) : undefined;
  const flatMissing = mode === "flat" && (flatCents === undefined || !flatReason.trim());
  const offerOverride = fitOverridable(create.error);
  return (
    <ActionDialog
      title={t("contracts.charter.newCharter")}
      onClose={p.onClose}
      confirm={offerOverride && override.trim() ? t("contracts.fitOverride.confirm") : t("contracts.charter.create", { count: placements.length })}
      disabled={fleet === undefined || badDates || placements.length === 0 || flatMissing || outBad}
      busy={create.isPending}
      error={create.error}
      onConfirm={() =>
        fleet &&
        create.mutate(
          {
            fleet_id: fleet.id,
            starts_on: startsOn,
            ends_on: endsOn,
            pricing_mode: mode,
            changeover_weekday: Number(weekday),
            ...(mode === "flat" ? { flat_cents: flatCents, flat_reason: flatReason.trim() } : {}),
            placements: placements.map((v) => ({ vessel_id: v.id, target: { resource_type: "berth", resource_id: berthOf[v.id]!.id } })),
            ...(outNights.length > 0 ? { out_nights: outNightsInput(outNights) } : {}),
            activate,
            ...(offerOverride && override.trim() ? { fit_override: { reason: override.trim() } } : {}),
          },
          {
            onSuccess: (c) => {
              notifications.show({ color: "green", message: t("contracts.charter.created", { code: c.code }) });
              p.onClose();
              void navigate({ to: "/$marina/contracts/$contractId", params: { marina: p.slug, contractId: c.id } });
            },
          },
        )
      }
    >
      <Select
        label={t("contracts.charter.fleet")}
        required
        data={p.fleets.map((f) => ({ value: f.id, label: `${f.name} · ${f.customer.display_name ?? ""}` }))}
        value={fleetId ?? null}
        onChange={(v) => (setFleetId(v ?? undefined), setBerthOf({}))}
        allowDeselect={false}
        comboboxProps={{ withinPortal: true }}
      />
      <SimpleGrid cols={{ base: 1, sm: 3 }} spacing="sm">
        <TextInput type="date" label={t("contracts.common.startsOn")} required value={startsOn} onChange={(e) => (setStartsOn(e.currentTarget.value), setBerthOf({}))} />
        <TextInput
          type="date"
          label={t("contracts.common.endsOn")}
          required
          value={endsOn}
          onChange={(e) => (setEndsOn(e.currentTarget.value), setBerthOf({}))}
          error={badDates ? t("contracts.transit.departureBeforeArrival") : undefined}
        />
        <Select
          label={t("contracts.charter.changeover")}
          required
          data={WEEKDAYS.map((d) => ({ value: String(d), label: t(`contracts.charter.weekdays.${d}`) }))}
          value={weekday}
          onChange={(v) => v && setWeekday(v)}
          allowDeselect={false}
          comboboxProps={{ withinPortal: true }}
        />
      </SimpleGrid>
      <Stack gap={4}>
        <Text size="sm" fw={600} id="charter-mode">
          {t("contracts.charter.pricing")}
        </Text>
        <SegmentedControl
          aria-labelledby="charter-mode"
          data={MODES.map((m) => ({ value: m, label: t(`contracts.charter.modes.${m}`) }))}
          value={mode}
          onChange={(v) => setMode(v as Mode)}
          fullWidth
        />
        <Text size="xs" c="gray.7">
          {t(`contracts.charter.modeHints.${mode}`)}
        </Text>
      </Stack>
      {mode === "flat" && (
        <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
          <TextInput label={t("contracts.charter.flat")} required value={flat} onChange={(e) => setFlat(e.currentTarget.value)} inputMode="decimal" />
          <TextInput label={t("contracts.charter.flatReason")} required value={flatReason} onChange={(e) => setFlatReason(e.currentTarget.value)} />
        </SimpleGrid>
      )}
      <Paper withBorder p="xs">
        <Stack gap="xs" data-testid="charter-placements">
          <Text size="sm" fw={600}>
            {t("contracts.charter.placements")}
          </Text>
          {fleet === undefined ? null : members.length === 0 ? (
            <Text size="sm">{t("contracts.charter.fleetEmpty")}</Text>
          ) : badDates ? null : (
            <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
              {members.map((v) => (
                <PlacementRow
                  key={`${v.id}-${startsOn}-${endsOn}`}
                  api={p.api}
                  marinaId={p.marinaId}
                  vessel={v}
                  customerId={fleet.customer.id}
                  arrival={startsOn}
                  departure={endsOn}
                  taken={Object.entries(berthOf)
                    .filter(([id, b]) => id !== v.id && b !== undefined)
                    .map(([, b]) => b!.id)}
                  value={berthOf[v.id]?.id}
                  onChange={(b) => setBerthOf((old) => ({ ...old, [v.id]: b }))}
                />
              ))}
            </SimpleGrid>
          )}
          <Text size="xs" c="gray.7">
            {t("contracts.charter.placementsHint")}
          </Text>
        </Stack>
      </Paper>
      <Paper withBorder p="xs">
        <OutNightsEditor value={outNights} onChange={setOutNights} startsOn={startsOn} endsOn={endsOn} berths={chosenBerths} />
      </Paper>
      <Checkbox label={t("contracts.charter.activate")} checked={activate} onChange={(e) => setActivate(e.currentTarget.checked)} />
      {offerOverride && <FitOverrideField value={override} onChange={setOverride} />}
    </ActionDialog>
  );
}

/** The charter part of a contract's record: fleet, crew change day, pricing, and who is on which berth now. */
export function CharterSection(props: { api: Api; marinaId: string; contract: Contract }) {
  const { t } = useTranslation();
  const c = props.contract;
  const info = c.charter;
  const [rotating, setRotating] = useState(false);
  const open = c.status === "draft" || c.status === "awaiting_signature" || c.status === "active" || c.status === "suspended";
  if (!info) return null;
  return (
    <Paper withBorder p="sm" data-testid="charter-section">
      <Group justify="space-between" align="flex-start" wrap="wrap">
        <SimpleGrid cols={{ base: 2, sm: 3 }} spacing="sm" style={{ flex: "1 1 280px" }}>
          <Figure label={t("contracts.charter.fleet")} value={info.fleet_name ?? "—"} />
          <Figure label={t("contracts.charter.changeover")} value={t(`contracts.charter.weekdays.${info.changeover_weekday}`)} />
          <Figure label={t("contracts.charter.pricing")} value={t(`contracts.charter.modes.${info.pricing_mode}`)} />
        </SimpleGrid>
        {open && (
          <Button variant="default" onClick={() => setRotating(true)}>
            {t("contracts.charter.rotate")}
          </Button>
        )}
      </Group>
      <Box mt="sm">
        <OutNightsList list={info.out_nights} codeOf={(id) => c.allocations.find((a) => a.resource_id === id)?.resource_code} />
      </Box>
      {rotating && <RotateDialog api={props.api} marinaId={props.marinaId} contract={c} fleetId={info.fleet_id} onClose={() => setRotating(false)} />}
    </Paper>
  );
}

/** Which fleet boat takes each berth line from the chosen night on; only the lines that change are sent. */
function RotateDialog(props: { api: Api; marinaId: string; contract: Contract; fleetId: string; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const c = props.contract;
  const key = useActionKey();
  const rotate = useRotateCharter(props.api, props.marinaId, key);
  const fleets = useFleets(props.api, props.marinaId);
  const fleet = fleets.data?.items.find((f) => f.id === props.fleetId);
  const members = (fleet?.vessels ?? []).filter((v) => v.active).map((v) => v.vessel);
  const first = today() > c.starts_on && today() < c.ends_on ? today() : c.starts_on;
  const [fromNight, setFromNight] = useState(first);
  const outside = fromNight < c.starts_on || fromNight >= c.ends_on;
  const lines = c.lines.filter((l) => l.line_kind === "resource");
  const onLine = (lineId: string) => boatOnLine(c.allocations, lineId, fromNight);
  const [chosen, setChosen] = useState<Record<string, string | undefined>>({});
  const assignments = rotationAssignments(
    lines.map((l) => l.id),
    c.allocations,
    fromNight,
    chosen,
  );
  const nameOf = (id: string | undefined) => members.find((m) => m.id === id)?.name ?? fleet?.vessels.find((m) => m.vessel.id === id)?.vessel.name ?? "—";
  return (
    <ActionDialog
      title={t("contracts.charter.rotateTitle", { code: c.code })}
      onClose={props.onClose}
      confirm={t("contracts.charter.rotateConfirm", { count: assignments.length })}
      disabled={outside || assignments.length === 0}
      busy={rotate.isPending}
      error={rotate.error}
      onConfirm={() =>
        rotate.mutate(
          { contract: c, body: { from_night: fromNight, assignments } },
          {
            onSuccess: () => {
              notifications.show({ color: "green", message: t("contracts.charter.rotated", { code: c.code }) });
              props.onClose();
            },
          },
        )
      }
    >
      <Text size="sm">{t("contracts.charter.rotateBody")}</Text>
      <TextInput
        type="date"
        label={t("contracts.charter.fromNight")}
        required
        value={fromNight}
        min={c.starts_on}
        onChange={(e) => setFromNight(e.currentTarget.value)}
        error={outside ? t("contracts.terminate.outside") : undefined}
      />
      {fleets.isPending ? (
        <LoadingRows rows={2} />
      ) : (
        <Stack gap="xs" data-testid="rotation-lines">
          {lines.map((l) => (
            <Group key={l.id} grow align="flex-end" wrap="nowrap">
              <Figure label={t("contracts.common.berth")} value={`${l.resource_code ?? "—"} · ${nameOf(onLine(l.id))}`} />
              <Select
                label={t("contracts.charter.newBoatOn", { code: l.resource_code ?? "" })}
                data={members.map((m) => ({ value: m.id, label: `${m.name} · ${fmt.metres(m.loa_cm)}` }))}
                value={chosen[l.id] ?? onLine(l.id) ?? null}
                onChange={(v) => setChosen((old) => ({ ...old, [l.id]: v ?? undefined }))}
                allowDeselect={false}
                comboboxProps={{ withinPortal: true }}
              />
            </Group>
          ))}
        </Stack>
      )}
    </ActionDialog>
  );
}
