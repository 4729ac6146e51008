// Where a boat stands on a storage area's floor: the rectangle of its hull from its corner, its
// length and beam and its rotation (tenths of a degree; a quarter turn swaps length and beam), and
// the cells of a list as rectangles, numbered row by row.

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Placement {
  x_cm?: number;
  y_cm?: number;
  rotation_dd?: number;
}

/** The hull's rectangle in centimetres, or undefined for a boat without a place or a size. */
export function hullRect(p: Placement, loaCm: number | undefined, beamCm: number | undefined): Rect | undefined {
  if (p.x_cm === undefined || p.y_cm === undefined || !loaCm || !beamCm || loaCm <= 0 || beamCm <= 0) return undefined;
  const across = p.rotation_dd === 900 || p.rotation_dd === 2700;
  return { x: p.x_cm, y: p.y_cm, w: across ? beamCm : loaCm, h: across ? loaCm : beamCm };
}

/** A cell's square, for an area `cols` cells wide. */
export function cellRect(cell: number, cols: number, cellCm: number): Rect {
  const col = cell % cols;
  const row = Math.floor(cell / cols);
  return { x: col * cellCm, y: row * cellCm, w: cellCm, h: cellCm };
}

/** The bow's side of a hull: where the pointed end is drawn. */
export function bowSide(rotationDd: number | undefined): "right" | "down" | "left" | "up" {
  switch (rotationDd) {
    case 900:
      return "down";
    case 1800:
      return "left";
    case 2700:
      return "up";
    default:
      return "right";
  }
}

/** The outline of a hull inside its rectangle: a box with a pointed bow, as an SVG path. */
export function hullPath(r: Rect, rotationDd: number | undefined): string {
  const side = bowSide(rotationDd);
  const { x, y, w, h } = r;
  if (side === "right" || side === "left") {
    const bow = Math.min(w * 0.25, h);
    return side === "right"
      ? `M${x} ${y}H${x + w - bow}L${x + w} ${y + h / 2}L${x + w - bow} ${y + h}H${x}Z`
      : `M${x + w} ${y}H${x + bow}L${x} ${y + h / 2}L${x + bow} ${y + h}H${x + w}Z`;
  }
  const bow = Math.min(h * 0.25, w);
  return side === "down"
    ? `M${x} ${y}V${y + h - bow}L${x + w / 2} ${y + h}L${x + w} ${y + h - bow}V${y}Z`
    : `M${x} ${y + h}V${y + bow}L${x + w / 2} ${y}L${x + w} ${y + bow}V${y + h}Z`;
}

/**
 * Who blocks whom: for each allocation, the allocations in the way of its exit or arrival on the
 * entries' days, each named once, in the order the server listed them.
 */
export function blockers(entries: readonly { allocation_id: string; accessible: boolean; blocking: readonly string[] }[]): Map<string, string[]> {
  const out = new Map<string, string[]>();
  for (const e of entries) {
    if (e.accessible || e.blocking.length === 0) continue;
    const list = out.get(e.allocation_id) ?? [];
    for (const b of e.blocking) if (!list.includes(b) && b !== e.allocation_id) list.push(b);
    out.set(e.allocation_id, list);
  }
  return out;
}

/**
 * The corner that puts a hull of `w` × `h` centimetres with its middle at a point of the floor,
 * on whole cells and inside the area's `cols` × `rows` cells (a hull larger than the floor keeps
 * to its top left corner).
 */
export function cornerAt(point: { x: number; y: number }, w: number, h: number, cols: number, rows: number, cellCm: number): { x_cm: number; y_cm: number } {
  const snap = (centre: number, size: number, cells: number) => {
    const max = Math.max(0, cells * cellCm - size);
    const corner = Math.round((centre - size / 2) / cellCm) * cellCm;
    return Math.min(Math.max(0, corner), Math.floor(max / cellCm) * cellCm);
  };
  return { x_cm: snap(point.x, w, cols), y_cm: snap(point.y, h, rows) };
}
