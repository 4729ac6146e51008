// Closures to arrivals over the planner's rows, and the layout save that applies a compaction
// proposal: plain data, kept apart from the grid's geometry.
import type { BerthRow, Row } from "./layout";

/** What the planner needs of a closure: its scope and its dates. */
export interface ClosureScope {
  scope_type: "marina" | "map" | "structure" | "group" | "resource";
  scope_id?: string;
  from_date: string;
  to_date: string;
}

/** Whether a closure's scope takes in a berth of the map `mapId`. */
export function closureCovers(c: ClosureScope, row: Pick<BerthRow, "id" | "structureIds" | "groupIds">, mapId: string): boolean {
  switch (c.scope_type) {
    case "marina":
      return true;
    case "map":
      return c.scope_id === mapId;
    case "structure":
      return c.scope_id !== undefined && row.structureIds.includes(c.scope_id);
    case "group":
      return c.scope_id !== undefined && row.groupIds.includes(c.scope_id);
    case "resource":
      return c.scope_id === row.id;
    default:
      return false;
  }
}

/** The closures that close each berth, by berth id; berths no closure takes in are left out. */
export function closuresByBerth<C extends ClosureScope>(closures: readonly C[], rows: readonly Row[], mapId: string): Map<string, C[]> {
  const out = new Map<string, C[]>();
  if (closures.length === 0) return out;
  for (const r of rows) {
    if (r.kind !== "berth") continue;
    const list = closures.filter((c) => closureCovers(c, r, mapId));
    if (list.length > 0) out.set(r.id, list);
  }
  return out;
}

/** The closure that covers a night, if any. */
export function closureOn<C extends ClosureScope>(list: readonly C[] | undefined, night: string): C | undefined {
  return list?.find((c) => c.from_date <= night && night <= c.to_date);
}

/** Where a vessel lies on a linear area, as the planner's compaction shows it. */
export interface LinePlace {
  allocation_id: string;
  version: number;
  x_cm?: number;
  y_cm?: number;
  rotation_dd?: number;
}

/**
 * The layout save that applies a compaction proposal: every allocation the proposal rests on keeps
 * its version and is placed, at its proposed position when it moves, else where it lies now (the
 * save requires every vessel on the area to be placed). Allocations whose position is unknown are
 * left out, and the server then names them.
 */
export function layoutOfProposal(
  proposal: { base: readonly { allocation_id: string; version: number }[]; placements: readonly { allocation_id: string; x_cm: number }[] },
  current: readonly LinePlace[],
  from: string,
) {
  const moved = new Map(proposal.placements.map((p) => [p.allocation_id, p.x_cm]));
  const now = new Map(current.map((c) => [c.allocation_id, c]));
  const placements: { allocation_id: string; x_cm: number; y_cm?: number; rotation_dd?: number }[] = [];
  for (const b of proposal.base) {
    const c = now.get(b.allocation_id);
    const x = moved.get(b.allocation_id) ?? c?.x_cm;
    if (x === undefined) continue;
    placements.push({ allocation_id: b.allocation_id, x_cm: x, y_cm: c?.y_cm ?? 0, rotation_dd: c?.rotation_dd ?? 0 });
  }
  return { date: from, from_night: from, base: proposal.base.map((b) => ({ allocation_id: b.allocation_id, version: b.version })), placements };
}
