// The planner's geometry as plain data: civil-date arithmetic on nights, the rows (berths grouped
// by their pier, in the map's order) and where each allocation's bar lies among the columns.
import type { OccupancyState } from "@vorlo/shared/ui/occupancy";
import type { MapAllocation, MapDocument } from "./api";

const DAY_MS = 86_400_000;

function toUtc(date: string): number {
  const [y, m, d] = date.split("-").map(Number);
  return Date.UTC(y!, m! - 1, d!);
}

function fromUtc(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10);
}

/** The civil date `n` days after `date` (before, when negative). */
export function addDays(date: string, n: number): string {
  return fromUtc(toUtc(date) + n * DAY_MS);
}

/** Days from `a` to `b`: 0 on the same date, negative when `b` is earlier. */
export function daysBetween(a: string, b: string): number {
  return Math.round((toUtc(b) - toUtc(a)) / DAY_MS);
}

/** Whether a civil date falls on a Saturday or a Sunday. */
export function isWeekend(date: string): boolean {
  const day = new Date(toUtc(date)).getUTCDay();
  return day === 0 || day === 6;
}

export { isCivilDate } from "./dates";

export interface GroupRow {
  kind: "group";
  key: string;
  label: string;
}

export interface BerthRow {
  kind: "berth";
  key: string;
  id: string;
  code: string;
  group: string;
  /** The longest boat the berth takes, in cm (its maximum length, else its own length). */
  maxLoaCm: number;
  maxBeamCm: number;
  /** The berth's structure and the structure that holds it (a closure on either closes the berth). */
  structureIds: string[];
  groupIds: string[];
}

export type Row = GroupRow | BerthRow;

/**
 * The berths of a map as planner rows: one heading row per pier (the berth's structure), its
 * berths after it ordered by position and code; berths on no structure come last. Inactive
 * berths are left out.
 */
export function buildRows(map: Pick<MapDocument, "berths" | "structures">, otherLabel: string): Row[] {
  // A berth on a finger belongs to the finger's pier: fingers are followed up to what holds them.
  const byRef = new Map<string, { s: MapDocument["structures"][number]; i: number }>();
  map.structures.forEach((s, i) => {
    for (const ref of [s.id, s.key]) if (ref) byRef.set(ref, { s, i });
  });
  const structures = new Map<string, { label: string; order: number }>();
  for (const [ref, start] of byRef) {
    let at = start;
    for (let hops = 0; at.s.kind === "finger" && at.s.parent_id !== undefined && hops < 16; hops++) {
      const up = byRef.get(at.s.parent_id);
      if (!up) break;
      at = up;
    }
    structures.set(ref, { label: at.s.name ? `${at.s.code} · ${at.s.name}` : at.s.code, order: at.i });
  }
  const groups = new Map<string, { label: string; order: number; berths: BerthRow[] }>();
  for (const b of map.berths) {
    if (!b.active || !b.id) continue;
    const s = b.structure_id !== undefined ? structures.get(b.structure_id) : undefined;
    const gk = s ? `s:${s.label}` : "s:";
    let g = groups.get(gk);
    if (!g) {
      g = { label: s?.label ?? otherLabel, order: s?.order ?? Number.MAX_SAFE_INTEGER, berths: [] };
      groups.set(gk, g);
    }
    g.berths.push({
      kind: "berth",
      key: b.id,
      id: b.id,
      code: b.code,
      group: g.label,
      maxLoaCm: b.max_loa_cm ?? b.length_cm,
      maxBeamCm: b.max_beam_cm ?? b.width_cm,
      structureIds: structureChain(byRef, b.structure_id),
      groupIds: b.group_ids ?? [],
    });
  }
  const rows: Row[] = [];
  const byPosition = (a: BerthRow, b: BerthRow) => a.code.localeCompare(b.code, undefined, { numeric: true });
  for (const [gk, g] of [...groups.entries()].sort((a, b) => a[1].order - b[1].order)) {
    rows.push({ kind: "group", key: gk, label: g.label });
    rows.push(...g.berths.sort(byPosition));
  }
  return rows;
}

/** A structure's id and its parent's (one level up), from a reference by id or key. */
function structureChain(byRef: Map<string, { s: MapDocument["structures"][number] }>, ref: string | undefined): string[] {
  const own = ref !== undefined ? byRef.get(ref) : undefined;
  if (!own) return ref !== undefined ? [ref] : [];
  const out = [own.s.id ?? ref!];
  const parent = own.s.parent_id !== undefined ? byRef.get(own.s.parent_id) : undefined;
  if (parent) out.push(parent.s.id ?? own.s.parent_id!);
  return out;
}

/** A bar within the columns: the first and last column it covers, clipped to the range shown. */
export interface Span {
  start: number;
  end: number;
  /** The allocation starts before the range or ends after it. */
  clippedStart: boolean;
  clippedEnd: boolean;
}

/** Where an allocation lies among `count` columns from night `from`, or null when outside. */
export function spanOf(a: Pick<MapAllocation, "first_night" | "last_night">, from: string, count: number): Span | null {
  const s = daysBetween(from, a.first_night);
  const e = daysBetween(from, a.last_night);
  if (e < 0 || s >= count || e < s) return null;
  return { start: Math.max(0, s), end: Math.min(count - 1, e), clippedStart: s < 0, clippedEnd: e >= count };
}

/** The allocations of each resource, in order of first night. */
export function byResource(allocations: readonly MapAllocation[]): Map<string, MapAllocation[]> {
  const out = new Map<string, MapAllocation[]>();
  for (const a of allocations) {
    if (a.status !== "active") continue;
    const list = out.get(a.resource_id);
    if (list) list.push(a);
    else out.set(a.resource_id, [a]);
  }
  for (const list of out.values()) list.sort((x, y) => x.first_night.localeCompare(y.first_night));
  return out;
}

/** The allocation of a berth on a night, if any. */
export function allocationOn(list: readonly MapAllocation[] | undefined, night: string): MapAllocation | undefined {
  return list?.find((a) => a.first_night <= night && night <= a.last_night);
}

/** Whether a night of an allocation was released by its holder. */
export function isReleased(a: Pick<MapAllocation, "released">, night: string): boolean {
  return a.released.some((r) => r.from <= night && night <= r.to);
}

/** The legend's state of an allocation. */
export function stateOf(a: Pick<MapAllocation, "kind">): OccupancyState {
  return a.kind;
}
