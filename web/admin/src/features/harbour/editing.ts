// The harbour master's working copy of a map: the whole document as the save takes it, changed
// element by element, and the server's findings laid onto the elements they name. Elements are
// known by their id once saved and by their client key until then; the server's issues name
// them the same way.
import type { Schemas } from "@vorlo/shared/api/client";

export type MapDraft = Schemas["MapSaveRequest"];
export type MapIssue = Schemas["MapIssue"];
export type MapElements = Schemas["MapElements"];
type Berth = Schemas["Berth"];
type Structure = Schemas["Structure"];
type Point = Schemas["Point"];
type Area = Schemas["DynamicArea"];
type Land = Schemas["LandResource"];
type Pedestal = Schemas["Pedestal"];

/**
 * The kinds of element the editor moves and changes: the element rows, and the map's own
 * outlines (a water or land polygon, the concession's boundary), named "water:0", "land:1",
 * "concession".
 */
export type EditKind = "berth" | "structure" | "area" | "land" | "pedestal" | "outline";

export interface EditRef {
  kind: EditKind;
  ref: string;
}

/** The document as the save takes it: everything but the record's id, version and time. */
export function draftOf(doc: Schemas["MapDocument"]): MapDraft {
  const rest: Partial<Schemas["MapDocument"]> = structuredClone(doc);
  delete rest.id;
  delete rest.version;
  delete rest.updated_at;
  return rest as MapDraft;
}

/** The name an element goes by in a draft and in the server's issues. */
export function refOf(e: { id?: string; key?: string }): string {
  return e.id ?? e.key ?? "";
}

/** A plane coordinate on the map's grid; a grid of 0 or less leaves it as it is. */
export function snap(v: number, grid: number): number {
  if (!(grid > 0)) return Math.round(v);
  return Math.round(v / grid) * grid;
}

/** A rotation in tenths of a degree, brought into 0..3599. */
export function normaliseRotation(dd: number): number {
  return ((Math.round(dd) % 3600) + 3600) % 3600;
}

/** A key for a new element that no element of the draft uses yet. */
export function freshKey(draft: MapDraft, stem: string): string {
  const used = new Set<string>();
  for (const list of [draft.berths, draft.structures, draft.pedestals, draft.dynamic_areas, draft.land_resources, draft.decorations]) {
    for (const e of list as { id?: string; key?: string }[]) used.add(refOf(e));
  }
  for (let i = 1; ; i++) {
    const k = `${stem}${i}`;
    if (!used.has(k)) return k;
  }
}

/** A generator's key prefix ("g3:") that begins no key of the draft yet. */
export function freshPrefix(draft: MapDraft, stem: string): string {
  const refs: string[] = [];
  for (const list of [draft.berths, draft.structures, draft.pedestals, draft.dynamic_areas, draft.land_resources, draft.decorations]) {
    for (const e of list as { id?: string; key?: string }[]) refs.push(refOf(e));
  }
  for (let i = 1; ; i++) {
    const p = `${stem}${i}:`;
    if (!refs.some((r) => r.startsWith(p))) return p;
  }
}

/** A code no berth of the draft has: the stem followed by the first free number. */
export function freshCode(draft: MapDraft, stem: string): string {
  const used = new Set([...draft.berths.map((b) => b.code), ...draft.structures.map((s) => s.code)]);
  for (let i = 1; ; i++) {
    const c = `${stem}${i}`;
    if (!used.has(c)) return c;
  }
}

export function newBerth(draft: MapDraft, at: Point): Berth {
  return {
    key: freshKey(draft, "nb"),
    code: freshCode(draft, "N-"),
    active: true,
    anchor: { x: at.x, y: at.y },
    rotation_dd: 0,
    width_cm: 400,
    length_cm: 1000,
    max_loa_cm: 1000,
    max_beam_cm: 350,
    attributes: [],
    group_ids: [],
    mooring_type: "mooring_line",
    online_sellable: false,
    overhang_allowed: false,
    position: 0,
    side: "none",
    water: false,
    wifi: false,
  };
}

export function newPier(draft: MapDraft, at: Point): Structure {
  return {
    key: freshKey(draft, "ns"),
    code: freshCode(draft, "P"),
    kind: "pier",
    points: [
      { x: at.x, y: at.y },
      { x: at.x, y: at.y + 3000 },
    ],
    width_cm: 250,
    sides: ["left", "right"],
  };
}

/** A pedestal with no sockets yet, under a code no pedestal of the draft has. */
export function newPedestal(draft: MapDraft, at: Point): Pedestal {
  const used = new Set(draft.pedestals.map((p) => p.code));
  let n = 1;
  while (used.has(`C-${n}`)) n++;
  return { key: freshKey(draft, "np"), code: `C-${n}`, position: { x: at.x, y: at.y }, meters: [], sockets: [] };
}

/** Moves an element by (dx, dy) plane centimetres: its anchor, position, points or outline. */
export function moveElement(draft: MapDraft, r: EditRef, dx: number, dy: number): MapDraft {
  if (dx === 0 && dy === 0) return draft;
  const shift = (p: Point): Point => ({ x: p.x + dx, y: p.y + dy });
  switch (r.kind) {
    case "berth":
      return { ...draft, berths: draft.berths.map((b) => (refOf(b) === r.ref ? { ...b, anchor: shift(b.anchor) } : b)) };
    case "land":
      return { ...draft, land_resources: draft.land_resources.map((l) => (refOf(l) === r.ref ? { ...l, anchor: shift(l.anchor) } : l)) };
    case "pedestal":
      return { ...draft, pedestals: draft.pedestals.map((p) => (refOf(p) === r.ref ? { ...p, position: shift(p.position) } : p)) };
    case "area":
      // An area along a structure's side has no outline of its own: it stays with its structure.
      return {
        ...draft,
        dynamic_areas: draft.dynamic_areas.map((a) => (refOf(a) === r.ref && a.outline !== undefined ? { ...a, outline: a.outline.map(shift) } : a)),
      };
    case "outline": {
      const pts = outlinePoints(draft, r.ref);
      return pts === undefined ? draft : setOutline(draft, r.ref, pts.map(shift));
    }
    case "structure":
      return {
        ...draft,
        structures: draft.structures.map((s) =>
          refOf(s) === r.ref
            ? {
                ...s,
                ...(s.points !== undefined ? { points: s.points.map(shift) } : {}),
                ...(s.rect !== undefined ? { rect: { ...s.rect, anchor: shift(s.rect.anchor) } } : {}),
              }
            : s,
        ),
      };
  }
}

/** Which of the map's outlines a reference names. */
export type OutlineFamily = "water" | "land" | "concession";

export function outlineRef(family: OutlineFamily, i = 0): string {
  return family === "concession" ? "concession" : `${family}:${i}`;
}

function parseOutlineRef(ref: string): { family: OutlineFamily; i: number } | undefined {
  if (ref === "concession") return { family: "concession", i: 0 };
  const m = /^(water|land):(\d+)$/.exec(ref);
  return m === null ? undefined : { family: m[1] as OutlineFamily, i: Number(m[2]) };
}

/** The points of one of the map's outlines, undefined when there is no such outline. */
export function outlinePoints(draft: MapDraft, ref: string): Point[] | undefined {
  const o = parseOutlineRef(ref);
  if (o === undefined) return undefined;
  if (o.family === "concession") return draft.concession_outline ?? undefined;
  return (o.family === "water" ? draft.water_polygons : draft.land_polygons)[o.i];
}

/** The draft with one of its outlines replaced by `pts`. */
export function setOutline(draft: MapDraft, ref: string, pts: Point[]): MapDraft {
  const o = parseOutlineRef(ref);
  if (o === undefined) return draft;
  if (o.family === "concession") return { ...draft, concession_outline: pts };
  const field = o.family === "water" ? "water_polygons" : "land_polygons";
  const list = draft[field];
  if (o.i >= list.length) return draft;
  return { ...draft, [field]: list.map((p, n) => (n === o.i ? pts : p)) };
}

/**
 * A closed outline drawn by hand, added to the draft: a water or land polygon joins its list,
 * the concession's boundary replaces the one there was. Fewer than three points draw nothing.
 * Returns the draft and the new outline's reference.
 */
export function addOutline(draft: MapDraft, family: OutlineFamily, pts: readonly Point[]): { draft: MapDraft; ref?: string } {
  if (pts.length < 3) return { draft };
  const copy = pts.map((p) => ({ x: p.x, y: p.y }));
  if (family === "concession") return { draft: { ...draft, concession_outline: copy }, ref: "concession" };
  const field = family === "water" ? "water_polygons" : "land_polygons";
  return { draft: { ...draft, [field]: [...draft[field], copy] }, ref: outlineRef(family, draft[field].length) };
}

/** The outlines the draft has, each with its reference, for listing them. */
export function outlinesOf(draft: MapDraft): { ref: string; family: OutlineFamily; n: number; points: number }[] {
  return [
    ...draft.water_polygons.map((p, i) => ({ ref: outlineRef("water", i), family: "water" as const, n: i + 1, points: p.length })),
    ...draft.land_polygons.map((p, i) => ({ ref: outlineRef("land", i), family: "land" as const, n: i + 1, points: p.length })),
    ...(draft.concession_outline !== null && draft.concession_outline.length > 0
      ? [{ ref: "concession", family: "concession" as const, n: 1, points: draft.concession_outline.length }]
      : []),
  ];
}

/** The points an element is edited by, vertex by vertex: a structure's axis, an area's or a map outline's corners. */
export function vertexPoints(draft: MapDraft, sel: EditRef): Point[] | undefined {
  if (sel.kind === "structure") return draft.structures.find((x) => refOf(x) === sel.ref)?.points;
  if (sel.kind === "area") return draft.dynamic_areas.find((x) => refOf(x) === sel.ref)?.outline;
  if (sel.kind === "outline") return outlinePoints(draft, sel.ref);
  return undefined;
}

/**
 * The draft with the vertex `i` of an element's points removed. A polygon keeps at least three
 * points and an axis two: below that nothing changes.
 */
export function removeVertex(draft: MapDraft, sel: EditRef, i: number): MapDraft {
  const pts = vertexPoints(draft, sel);
  const least = sel.kind === "structure" ? 2 : 3;
  if (pts === undefined || i < 0 || i >= pts.length || pts.length <= least) return draft;
  return setVertices(draft, sel, pts.filter((_, n) => n !== i));
}

function setVertices(draft: MapDraft, sel: EditRef, pts: Point[]): MapDraft {
  if (sel.kind === "structure") return updateStructure(draft, sel.ref, { points: pts });
  if (sel.kind === "area") return { ...draft, dynamic_areas: draft.dynamic_areas.map((a) => (refOf(a) === sel.ref ? { ...a, outline: pts } : a)) };
  if (sel.kind === "outline") return setOutline(draft, sel.ref, pts);
  return draft;
}

export function updateBerth(draft: MapDraft, ref: string, patch: Partial<Berth>): MapDraft {
  return { ...draft, berths: draft.berths.map((b) => (refOf(b) === ref ? { ...b, ...patch } : b)) };
}

export function updateStructure(draft: MapDraft, ref: string, patch: Partial<Structure>): MapDraft {
  return { ...draft, structures: draft.structures.map((s) => (refOf(s) === ref ? { ...s, ...patch } : s)) };
}

export function updateArea(draft: MapDraft, ref: string, patch: Partial<Area>): MapDraft {
  return { ...draft, dynamic_areas: draft.dynamic_areas.map((a) => (refOf(a) === ref ? { ...a, ...patch } : a)) };
}

export function updateLand(draft: MapDraft, ref: string, patch: Partial<Land>): MapDraft {
  return { ...draft, land_resources: draft.land_resources.map((l) => (refOf(l) === ref ? { ...l, ...patch } : l)) };
}

export function updatePedestal(draft: MapDraft, ref: string, patch: Partial<Pedestal>): MapDraft {
  return { ...draft, pedestals: draft.pedestals.map((p) => (refOf(p) === ref ? { ...p, ...patch } : p)) };
}

/**
 * Takes an element out of the draft. A structure leaves with what hangs from it on this map
 * (its fingers and the berths moored to it lose the link rather than the draft keeping a
 * reference to nothing).
 */
export function removeElement(draft: MapDraft, r: EditRef): MapDraft {
  if (r.kind === "berth") return { ...draft, berths: draft.berths.filter((b) => refOf(b) !== r.ref) };
  if (r.kind === "area") return { ...draft, dynamic_areas: draft.dynamic_areas.filter((a) => refOf(a) !== r.ref) };
  if (r.kind === "land") return { ...draft, land_resources: draft.land_resources.filter((l) => refOf(l) !== r.ref) };
  if (r.kind === "pedestal") return { ...draft, pedestals: draft.pedestals.filter((p) => refOf(p) !== r.ref) };
  if (r.kind === "outline") {
    const o = parseOutlineRef(r.ref);
    if (o === undefined) return draft;
    if (o.family === "concession") return { ...draft, concession_outline: null };
    const field = o.family === "water" ? "water_polygons" : "land_polygons";
    return { ...draft, [field]: draft[field].filter((_, n) => n !== o.i) };
  }
  return {
    ...draft,
    structures: draft.structures
      .filter((s) => refOf(s) !== r.ref)
      .map((s) => (s.parent_id === r.ref ? { ...s, parent_id: undefined } : s)),
    berths: draft.berths.map((b) => (b.structure_id === r.ref ? { ...b, structure_id: undefined, side: "none" } : b)),
  };
}

/** The draft with a generator's new elements appended, family by family. */
export function appendElements(draft: MapDraft, e: MapElements): MapDraft {
  return {
    ...draft,
    structures: [...draft.structures, ...e.structures],
    berths: [...draft.berths, ...e.berths],
    pedestals: [...draft.pedestals, ...e.pedestals],
    dynamic_areas: [...draft.dynamic_areas, ...e.dynamic_areas],
    land_resources: [...draft.land_resources, ...e.land_resources],
    decorations: [...draft.decorations, ...e.decorations],
  };
}

/** The issues of a report by the element they name: each element gets the worst of its issues. */
export function issuesByRef(issues: readonly MapIssue[]): Map<string, "error" | "warning"> {
  const out = new Map<string, "error" | "warning">();
  for (const i of issues) {
    for (const r of i.refs) {
      if (i.severity === "error") out.set(r, "error");
      else if (!out.has(r)) out.set(r, "warning");
    }
  }
  return out;
}

/** The issues of a map-invalid refusal, when the problem carries them. */
export function issuesOfProblem(problem: { type: string; [k: string]: unknown }): MapIssue[] | undefined {
  if (problem.type !== "map_invalid" || !Array.isArray(problem.issues)) return undefined;
  return (problem.issues as unknown[]).filter(
    (i): i is MapIssue =>
      typeof i === "object" && i !== null && typeof (i as MapIssue).code === "string" && Array.isArray((i as MapIssue).refs),
  );
}

/**
 * The elements an in-use refusal names (changed or removed while boats are allocated to them),
 * as issues of the drawing so that they are listed and marked like the check's findings.
 */
export function inUseIssues(problem: { type: string; [k: string]: unknown }): MapIssue[] | undefined {
  if (problem.type !== "in_use") return undefined;
  const details = problem.details as { references?: unknown } | undefined;
  const refs = Array.isArray(details?.references) ? details.references.filter((r): r is string => typeof r === "string") : [];
  if (refs.length === 0) return undefined;
  return [{ code: "element_in_use", severity: "error", element_type: "element", refs }];
}

/** The code an element of the draft shows, for naming it in a list of issues. */
export function codeOfRef(draft: MapDraft, ref: string): string | undefined {
  for (const list of [draft.berths, draft.structures, draft.pedestals, draft.dynamic_areas, draft.land_resources] as {
    id?: string;
    key?: string;
    code?: string;
  }[][]) {
    const e = list.find((x) => refOf(x) === ref);
    if (e !== undefined) return e.code;
  }
  return undefined;
}

/** Which kind of editable element a reference names in the draft. */
export function kindOfRef(draft: MapDraft, ref: string): EditKind | undefined {
  if (draft.berths.some((b) => refOf(b) === ref)) return "berth";
  if (draft.structures.some((s) => refOf(s) === ref)) return "structure";
  if (draft.dynamic_areas.some((a) => refOf(a) === ref)) return "area";
  if (draft.land_resources.some((l) => refOf(l) === ref)) return "land";
  if (draft.pedestals.some((p) => refOf(p) === ref)) return "pedestal";
  return undefined;
}

/** A rotated rectangle as berths and rectangular structures keep it. */
export interface RectShape {
  anchor: Point;
  rotation_dd: number;
  width_cm: number;
  length_cm: number;
}

/** The grips of a selected rectangle: its far end (length), its side (width), and the turn. */
export type RectHandle = "length" | "width" | "rotate";

/** A rotation step of 5° for a turn by hand; 1° when the user asks for fine steps. */
export const TURN_STEP_DD = 50;
export const FINE_TURN_STEP_DD = 10;

/**
 * The rectangle's fields after one of its grips has been dragged to the plane point `p`. The
 * anchor stays where it is (the mooring side does not move): the length follows the pointer
 * along the rectangle's direction, the width follows it across on both sides at once, and the
 * turn points the rectangle at it. Sizes snap to the grid and never fall below one grid step;
 * a turn snaps to `stepDd`.
 */
export function reshapeRect(r: RectShape, handle: RectHandle, p: Point, grid: number, stepDd = TURN_STEP_DD): Partial<RectShape> {
  const a = (r.rotation_dd / 10) * (Math.PI / 180);
  const ux = Math.cos(a);
  const uy = Math.sin(a);
  const dx = p.x - r.anchor.x;
  const dy = p.y - r.anchor.y;
  const least = grid > 0 ? grid : 10;
  if (handle === "length") return { length_cm: Math.max(least, snap(dx * ux + dy * uy, grid)) };
  if (handle === "width") return { width_cm: Math.max(least, snap(2 * Math.abs(-dx * uy + dy * ux), grid)) };
  if (dx === 0 && dy === 0) return {};
  const dd = (Math.atan2(dy, dx) * 180 * 10) / Math.PI;
  const step = stepDd > 0 ? stepDd : 1;
  return { rotation_dd: normaliseRotation(Math.round(dd / step) * step) };
}

/**
 * Where a rectangle's grips sit in the plane: the length grip on the middle of the far end, the
 * width grip `gap` outside the middle of the side (so that the two stay apart on a small
 * rectangle), the turn grip `reach` beyond the far end.
 */
export function rectHandles(r: RectShape, reach: number, gap = 0): Record<RectHandle, Point> {
  const a = (r.rotation_dd / 10) * (Math.PI / 180);
  const ux = Math.cos(a);
  const uy = Math.sin(a);
  const at = (along: number, across: number): Point => ({ x: r.anchor.x + ux * along - uy * across, y: r.anchor.y + uy * along + ux * across });
  return { length: at(r.length_cm, 0), width: at(r.length_cm / 2, r.width_cm / 2 + gap), rotate: at(r.length_cm + reach, 0) };
}

/** The rectangle an element of the draft is drawn as, when it is one (not a buoy, not a polyline). */
export function rectOf(draft: MapDraft, sel: EditRef): RectShape | undefined {
  if (sel.kind === "berth") {
    const b = draft.berths.find((x) => refOf(x) === sel.ref);
    if (b === undefined || (b.mooring_type === "buoy" && b.swing_radius_cm !== undefined)) return undefined;
    return { anchor: b.anchor, rotation_dd: b.rotation_dd, width_cm: b.width_cm, length_cm: b.length_cm };
  }
  if (sel.kind === "land") {
    const l = draft.land_resources.find((x) => refOf(x) === sel.ref);
    return l === undefined ? undefined : { anchor: l.anchor, rotation_dd: l.rotation_dd, width_cm: l.width_cm, length_cm: l.length_cm };
  }
  if (sel.kind !== "structure") return undefined;
  return draft.structures.find((x) => refOf(x) === sel.ref)?.rect;
}

/** The draft with an element's rectangle changed: a berth's own fields, a structure's `rect`. */
export function applyRect(draft: MapDraft, sel: EditRef, patch: Partial<RectShape>): MapDraft {
  if (Object.keys(patch).length === 0) return draft;
  if (sel.kind === "berth") return updateBerth(draft, sel.ref, patch);
  if (sel.kind === "land") return updateLand(draft, sel.ref, patch);
  if (sel.kind !== "structure") return draft;
  const s = draft.structures.find((x) => refOf(x) === sel.ref);
  if (s?.rect === undefined) return draft;
  return updateStructure(draft, sel.ref, { rect: { ...s.rect, ...patch } });
}

/**
 * An element's point `i` moved to `p` (snapped to the grid): a structure's axis (its ends
 * stretch and turn it), an area's outline, one of the map's outlines.
 */
export function movePoint(draft: MapDraft, sel: EditRef, i: number, p: Point, grid: number): MapDraft {
  const pts = vertexPoints(draft, sel);
  if (pts === undefined || i < 0 || i >= pts.length) return draft;
  const to = { x: snap(p.x, grid), y: snap(p.y, grid) };
  const cur = pts[i]!;
  if (cur.x === to.x && cur.y === to.y) return draft;
  return setVertices(draft, sel, pts.map((q, n) => (n === i ? to : q)));
}

/** A point of the plan image (pixels) and where it lies on the map (plane centimetres). */
export interface Tie {
  px: Point;
  at: Point;
}

/**
 * The plan image laid under the map so that two of its points land where they belong: the
 * scale is the ratio of the two distances, the turn the angle between the two directions, and
 * the origin (where the image's top-left pixel lies) follows from the first point. Undefined
 * when either pair of points coincides.
 */
export function calibrated(bg: Schemas["MapBackground"], a: Tie, b: Tie): Schemas["MapBackground"] | undefined {
  const ix = b.px.x - a.px.x;
  const iy = b.px.y - a.px.y;
  const mx = b.at.x - a.at.x;
  const my = b.at.y - a.at.y;
  const li = Math.hypot(ix, iy);
  const lm = Math.hypot(mx, my);
  if (li === 0 || lm === 0) return undefined;
  const scale = lm / li;
  const rotation = normaliseRotation(((Math.atan2(my, mx) - Math.atan2(iy, ix)) * 1800) / Math.PI);
  const r = (rotation / 10) * (Math.PI / 180);
  const sx = a.px.x * scale;
  const sy = a.px.y * scale;
  return {
    ...bg,
    scale_mcm_per_px: Math.max(1, Math.round(scale * 1000)),
    rotation_dd: rotation,
    origin: { x: Math.round(a.at.x - (Math.cos(r) * sx - Math.sin(r) * sy)), y: Math.round(a.at.y - (Math.sin(r) * sx + Math.cos(r) * sy)) },
  };
}

/** A control point of the georeference: a map point and where it lies on the earth (degrees × 10⁷). */
export type ControlPoint = Schemas["ControlPoint"];

/** The georeference holds exactly this many control points. */
export const CONTROL_POINTS = 3;

/**
 * A latitude or longitude typed in decimal degrees ("40.9101", "9,54"; a comma is a decimal
 * point) as degrees × 10⁷, rounded half to even at the seventh decimal like the server does;
 * undefined for anything else or beyond ±`limit` degrees.
 */
export function parseDegrees(text: string, limit: number): number | undefined {
  const m = /^\s*([+-]?)(\d{1,3})(?:[.,](\d*))?\s*$/.exec(text);
  if (m === null) return undefined;
  const digits = (m[3] ?? "").padEnd(8, "0");
  let v = Number(m[2]) * 10_000_000 + Number(digits.slice(0, 7));
  const rest = digits.slice(7);
  const beyond = rest.slice(1).replace(/0/g, "") !== "";
  if (rest[0]! > "5" || (rest[0] === "5" && (beyond || v % 2 === 1))) v += 1;
  if (v > limit * 10_000_000) return undefined;
  return m[1] === "-" ? -v : v;
}

/** Degrees × 10⁷ written with their seven decimals, as the server writes them. */
export function formatDegrees(e7: number): string {
  const a = Math.abs(e7);
  return `${e7 < 0 ? "-" : ""}${Math.floor(a / 10_000_000)}.${String(a % 10_000_000).padStart(7, "0")}`;
}

/**
 * Whether three map points can carry a georeference: they must not lie on one line (nor two
 * of them coincide), or no transform passes through them.
 */
export function collinear(pts: readonly Point[]): boolean {
  if (pts.length < 3) return true;
  const [a, b, c] = pts as [Point, Point, Point];
  return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y) === 0;
}
