// Compaction of a linear area: the server proposes where the boats that stay over the chosen
// nights would lie packed towards the start of the line; the dialog draws the line before and
// after, lists every move and the length freed, and applies the proposal as one layout save on
// confirm (which the desk can undo like a move). Nothing is written before the confirm.
import { Alert, Button, Group, Modal, Select, Stack, Table, Text, TextInput } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { STATE_LOOK, stateBackground } from "@vorlo/shared/ui/occupancy";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useProposeCompaction, useSaveAreaLayout, type CompactionProposal, type MapAllocation, type MapDocument, type MoveResult } from "./api";
import { layoutOfProposal } from "./closures";
import { isCivilDate } from "./layout";

type Area = MapDocument["dynamic_areas"][number];

/** The linear areas of a map, the only ones a compaction packs. */
export function linearAreas(map: Pick<MapDocument, "dynamic_areas"> | undefined): Area[] {
  return (map?.dynamic_areas ?? []).filter((a) => a.kind === "linear" && a.active && a.id !== undefined);
}

function areaLength(a: Area): number {
  if (a.from_cm !== undefined && a.to_cm !== undefined) return Math.max(0, a.to_cm - a.from_cm);
  return (a.cell_count ?? 0) * (a.cell_cm ?? 0);
}

/** The part of the line a vessel takes: its length alongside, its beam stern-to, plus the margin. */
function widthOn(a: Area, v: MapAllocation["vessel"]): number {
  if (!v) return 0;
  return (a.margin_cm ?? 0) + (a.mooring_mode === "alongside" ? v.loa_cm : v.beam_cm);
}

export function CompactionDialog(props: {
  api: Api;
  marinaId: string;
  areas: readonly Area[];
  /** What lies on the areas now, from the planner's occupancy of the map. */
  allocations: readonly MapAllocation[];
  today: string;
  onClose: () => void;
  onApplied: (r: MoveResult) => void;
}) {
  const { t, i18n } = useTranslation();
  const [areaId, setAreaId] = useState<string>(props.areas[0]!.id!);
  const [from, setFrom] = useState(props.today);
  const [to, setTo] = useState(props.today);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [proposal, setProposal] = useState<{ areaId: string; from: string; body: CompactionProposal } | null>(null);
  const propose = useProposeCompaction(props.api, props.marinaId);
  const key = useActionKey();
  const save = useSaveAreaLayout(props.api, props.marinaId, key);
  const area = props.areas.find((a) => a.id === areaId)!;
  const badRange = !isCivilDate(from) || !isCivilDate(to) || to < from;
  const metres = (cm: number) => (cm / 100).toLocaleString(i18n.language, { maximumFractionDigits: 2 });

  const onArea = useMemo(() => {
    const byId = new Map<string, MapAllocation>();
    for (const a of props.allocations) if (a.resource_type === "dynamic_area" && a.resource_id === areaId && a.status === "active") byId.set(a.id, a);
    return byId;
  }, [props.allocations, areaId]);

  const ask = () => {
    if (badRange) return;
    setErrors({});
    propose.mutate(
      { areaId, from, to },
      {
        onSuccess: (body) => setProposal({ areaId, from, body }),
        onError: (err) => handleProblem(t, err, { fields: ["from", "to"], setFieldErrors: setErrors }),
      },
    );
  };
  const apply = () => {
    if (!proposal) return;
    const current = proposal.body.base.map((b) => {
      const a = onArea.get(b.allocation_id);
      return { allocation_id: b.allocation_id, version: b.version, x_cm: a?.x_cm, y_cm: a?.y_cm, rotation_dd: a?.rotation_dd };
    });
    const today = proposal.from < props.today ? props.today : proposal.from;
    save.mutate(
      { areaId: proposal.areaId, body: layoutOfProposal(proposal.body, current, today) },
      {
        onSuccess: (r) => props.onApplied(r),
        onError: (err) => handleProblem(t, err),
      },
    );
  };

  const moves = proposal
    ? proposal.body.placements.map((p) => {
        const a = onArea.get(p.allocation_id);
        return { id: p.allocation_id, name: a?.vessel?.name ?? p.allocation_id.slice(0, 8), before: a?.x_cm, after: p.x_cm };
      })
    : [];
  const stale = proposal !== null && (proposal.areaId !== areaId || proposal.from !== from);

  return (
    <Modal opened onClose={props.onClose} title={t("occupancy.compact.title")} centered size="xl" closeButtonProps={{ "aria-label": t("common.close") }}>
      <Stack gap="sm">
        <Text size="sm" c="gray.7">
          {t("occupancy.compact.explain")}
        </Text>
        <form
          onSubmit={(e) => {
            e.preventDefault();
            ask();
          }}
        >
          <Group align="flex-end" gap="sm" wrap="wrap">
            <Select
              label={t("occupancy.compact.area")}
              required
              allowDeselect={false}
              value={areaId}
              onChange={(v) => {
                if (!v) return;
                setAreaId(v);
                setProposal(null);
              }}
              data={props.areas.map((a) => ({ value: a.id!, label: a.code }))}
              w={180}
            />
            <TextInput type="date" label={t("occupancy.compact.from")} required value={from} onChange={(e) => setFrom(e.currentTarget.value)} error={errors.from} w={160} />
            <TextInput
              type="date"
              label={t("occupancy.compact.to")}
              required
              min={from}
              value={to}
              onChange={(e) => setTo(e.currentTarget.value)}
              error={errors.to ?? (badRange ? t("occupancy.block.badRange") : undefined)}
              w={160}
            />
            <Button type="submit" variant="light" loading={propose.isPending} disabled={badRange}>
              {t("occupancy.compact.propose")}
            </Button>
          </Group>
        </form>
        {proposal && !stale && (
          <Stack gap="sm" data-testid="compaction-proposal">
            {moves.length === 0 ? (
              <Alert color="gray" variant="light">
                {t("occupancy.compact.nothing")}
              </Alert>
            ) : (
              <Alert color="blue" variant="light" data-testid="compaction-freed">
                {t("occupancy.compact.freed", { count: moves.length, length: metres(proposal.body.freed_cm) })}
              </Alert>
            )}
            <LineView
              label={t("occupancy.compact.before")}
              area={area}
              places={[...onArea.values()].filter((a) => proposal.body.base.some((b) => b.allocation_id === a.id)).map((a) => ({ id: a.id, name: a.vessel?.name ?? "", x: a.x_cm ?? 0, w: widthOn(area, a.vessel), kind: a.kind }))}
            />
            <LineView
              label={t("occupancy.compact.after")}
              area={area}
              places={[...onArea.values()]
                .filter((a) => proposal.body.base.some((b) => b.allocation_id === a.id))
                .map((a) => ({ id: a.id, name: a.vessel?.name ?? "", x: proposal.body.placements.find((p) => p.allocation_id === a.id)?.x_cm ?? a.x_cm ?? 0, w: widthOn(area, a.vessel), kind: a.kind, moved: proposal.body.placements.some((p) => p.allocation_id === a.id) }))}
            />
            {moves.length > 0 && (
              <Table striped withTableBorder data-testid="compaction-moves">
                <Table.Thead>
                  <Table.Tr>
                    <Table.Th>{t("occupancy.compact.vessel")}</Table.Th>
                    <Table.Th style={{ textAlign: "right" }}>{t("occupancy.compact.atNow")}</Table.Th>
                    <Table.Th style={{ textAlign: "right" }}>{t("occupancy.compact.atAfter")}</Table.Th>
                  </Table.Tr>
                </Table.Thead>
                <Table.Tbody>
                  {moves.map((m) => (
                    <Table.Tr key={m.id}>
                      <Table.Td>{m.name}</Table.Td>
                      <Table.Td style={{ textAlign: "right" }}>{m.before !== undefined ? `${metres(m.before)} m` : "—"}</Table.Td>
                      <Table.Td style={{ textAlign: "right" }}>{`${metres(m.after)} m`}</Table.Td>
                    </Table.Tr>
                  ))}
                </Table.Tbody>
              </Table>
            )}
          </Stack>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={props.onClose}>
            {t("occupancy.move.cancel")}
          </Button>
          <Button onClick={apply} loading={save.isPending} disabled={!proposal || stale || moves.length === 0}>
            {t("occupancy.compact.apply")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

/** A linear area drawn as a line of its length, each boat a box at its position. */
function LineView(props: { label: string; area: Area; places: { id: string; name: string; x: number; w: number; kind: MapAllocation["kind"]; moved?: boolean }[] }) {
  const length = Math.max(1, areaLength(props.area), ...props.places.map((p) => p.x + p.w));
  const pct = (cm: number) => `${(cm / length) * 100}%`;
  return (
    <div>
      <Text size="xs" fw={600} mb={2}>
        {props.label}
      </Text>
      <div
        role="img"
        aria-label={`${props.label}: ${props.places.map((p) => `${p.name} ${(p.x / 100).toFixed(1)} m`).join(", ")}`}
        style={{ position: "relative", height: 30, borderRadius: 4, background: "var(--mantine-color-gray-1)", border: "1px solid var(--mantine-color-gray-4)", overflow: "hidden" }}
      >
        {props.places.map((p) => (
          <div
            key={p.id}
            title={p.name}
            style={{
              position: "absolute",
              top: 3,
              bottom: 3,
              left: pct(p.x),
              width: pct(p.w),
              minWidth: 4,
              background: stateBackground(p.kind),
              border: `1.5px ${p.moved ? "dashed" : "solid"} ${STATE_LOOK[p.kind].stroke}`,
              borderRadius: 3,
              fontSize: 10,
              lineHeight: "20px",
              padding: "0 3px",
              overflow: "hidden",
              whiteSpace: "nowrap",
              color: "#101113",
            }}
          >
            {p.name}
          </div>
        ))}
      </div>
    </div>
  );
}
