// The map's plane as the screen shows it. The document's integer centimetres are the SVG's user
// units, unchanged: a berth is drawn where the server stores it, and only the one view
// transform (a pan and a scale) maps the plane to the screen.
import type { Schemas } from "@vorlo/shared/api/client";

type Point = Schemas["Point"];

/** A berth or a land resource: a rotated rectangle (or a buoy) that can be occupied. */
export interface Place {
  id: string;
  code: string;
  type: "berth" | "land_resource";
  anchor: Point;
  rotationDd: number;
  widthCm: number;
  lengthCm: number;
  /** A buoy berth: drawn as its swing circle around the anchor. */
  swingRadiusCm?: number;
  active: boolean;
}

export function placesOf(doc: Schemas["MapDocument"]): Place[] {
  const out: Place[] = [];
  for (const b of doc.berths) {
    if (b.id === undefined) continue;
    out.push({
      id: b.id,
      code: b.code,
      type: "berth",
      anchor: b.anchor,
      rotationDd: b.rotation_dd,
      widthCm: b.width_cm,
      lengthCm: b.length_cm,
      swingRadiusCm: b.mooring_type === "buoy" ? b.swing_radius_cm : undefined,
      active: b.active,
    });
  }
  for (const l of doc.land_resources) {
    if (l.id === undefined) continue;
    out.push({
      id: l.id,
      code: l.code,
      type: "land_resource",
      anchor: l.anchor,
      rotationDd: l.rotation_dd,
      widthCm: l.width_cm,
      lengthCm: l.length_cm,
      active: l.active,
    });
  }
  return out;
}

/**
 * The SVG transform that puts a rectangle drawn at x 0..length, y -width/2..width/2 where the
 * document places it: the anchor is the middle of the mooring side, the length runs from it in
 * the direction of the rotation (tenths of a degree, clockwise on screen since y grows down).
 */
export function rectTransform(anchor: Point, rotationDd: number): string {
  return rotationDd === 0 ? `translate(${anchor.x} ${anchor.y})` : `translate(${anchor.x} ${anchor.y}) rotate(${rotationDd / 10})`;
}

/** The four corners of a rotated rectangle, in the plane (for bounds and for fingers' outlines). */
export function rectCorners(anchor: Point, rotationDd: number, widthCm: number, lengthCm: number): Point[] {
  const a = (rotationDd / 10) * (Math.PI / 180);
  const dx = Math.cos(a);
  const dy = Math.sin(a);
  const nx = -dy * (widthCm / 2);
  const ny = dx * (widthCm / 2);
  return [
    { x: anchor.x + nx, y: anchor.y + ny },
    { x: anchor.x - nx, y: anchor.y - ny },
    { x: anchor.x - nx + dx * lengthCm, y: anchor.y - ny + dy * lengthCm },
    { x: anchor.x + nx + dx * lengthCm, y: anchor.y + ny + dy * lengthCm },
  ];
}

export interface Bounds {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

/** What the map holds: its places, structures and surfaces; the map's own frame when empty. */
export function contentBounds(doc: Schemas["MapDocument"], places: readonly Place[]): Bounds {
  const b: Bounds = { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
  const add = (p: Point, pad = 0) => {
    b.minX = Math.min(b.minX, p.x - pad);
    b.minY = Math.min(b.minY, p.y - pad);
    b.maxX = Math.max(b.maxX, p.x + pad);
    b.maxY = Math.max(b.maxY, p.y + pad);
  };
  for (const p of places) {
    if (p.swingRadiusCm !== undefined) add(p.anchor, p.swingRadiusCm);
    else for (const c of rectCorners(p.anchor, p.rotationDd, p.widthCm, p.lengthCm)) add(c);
  }
  for (const s of doc.structures) {
    for (const p of s.points ?? []) add(p, (s.width_cm ?? 0) / 2);
    if (s.rect !== undefined) for (const c of rectCorners(s.rect.anchor, s.rect.rotation_dd, s.rect.width_cm, s.rect.length_cm)) add(c);
  }
  if (!Number.isFinite(b.minX)) {
    for (const poly of doc.water_polygons) for (const p of poly) add(p);
  }
  if (!Number.isFinite(b.minX)) return { minX: 0, minY: 0, maxX: doc.width_cm, maxY: doc.height_cm };
  return b;
}

/** The view: a screen point is the plane point times `k` plus (`x`, `y`) in CSS pixels. */
export interface View {
  x: number;
  y: number;
  k: number;
}

/** The view that shows the bounds whole and centred in a viewport, with a margin in pixels. */
export function fitView(b: Bounds, width: number, height: number, margin = 16): View {
  const w = Math.max(1, b.maxX - b.minX);
  const h = Math.max(1, b.maxY - b.minY);
  const k = Math.max(1e-6, Math.min((width - 2 * margin) / w, (height - 2 * margin) / h));
  return { k, x: (width - w * k) / 2 - b.minX * k, y: (height - h * k) / 2 - b.minY * k };
}

/** Zooms by `factor` keeping the screen point (cx, cy) on the same plane point; k stays within limits. */
export function zoomAt(v: View, factor: number, cx: number, cy: number, kMin: number, kMax: number): View {
  const k = Math.min(kMax, Math.max(kMin, v.k * factor));
  const f = k / v.k;
  return { k, x: cx - (cx - v.x) * f, y: cy - (cy - v.y) * f };
}

/**
 * The size of a place's code in plane centimetres: as large as fits inside the rectangle along
 * its length, so that two labels never overlap where two places do not.
 */
export function labelSizeCm(p: Place): number {
  const chars = Math.max(2, p.code.length);
  if (p.swingRadiusCm !== undefined) return Math.min(p.swingRadiusCm * 0.6, (p.swingRadiusCm * 1.6) / (chars * 0.62));
  return Math.max(1, Math.min(p.widthCm * 0.55, (p.lengthCm * 0.85) / (chars * 0.62)));
}

/** Labels smaller than this on screen are left out: a blur of text helps nobody. */
export const MIN_LABEL_PX = 7;

/**
 * The level of detail of a scale: labels are shown by the power of two of their size, so the
 * label layer redraws only when the scale crosses one of those steps, not on every wheel tick.
 */
export function labelLevel(k: number): number {
  return Math.ceil(Math.log2(MIN_LABEL_PX / k));
}

export function labelShown(sizeCm: number, level: number): boolean {
  return sizeCm >= 2 ** level;
}

/** An SVG points list. */
export function pointsAttr(points: readonly Point[]): string {
  return points.map((p) => `${p.x},${p.y}`).join(" ");
}

/**
 * The outline a linear area covers along the side of its structure: from the point at distance
 * `from` to the point at `to` along the axis, starting at the structure's edge on that side and
 * reaching out by `depth`. One quadrilateral per axis segment the stretch touches; none when the
 * structure has no axis there.
 */
export function linearBand(
  axis: readonly Point[],
  structureWidthCm: number,
  side: string,
  fromCm: number,
  toCm: number,
  depthCm: number,
): Point[][] {
  const sign = side === "left" ? 1 : side === "right" ? -1 : 0;
  if (sign === 0 || axis.length < 2 || toCm <= fromCm) return [];
  const out: Point[][] = [];
  let walked = 0;
  for (let i = 0; i + 1 < axis.length; i++) {
    const a = axis[i]!;
    const b = axis[i + 1]!;
    const len = Math.hypot(b.x - a.x, b.y - a.y);
    if (len === 0) continue;
    const s0 = Math.max(fromCm, walked);
    const s1 = Math.min(toCm, walked + len);
    if (s1 > s0) {
      const ux = (b.x - a.x) / len;
      const uy = (b.y - a.y) / len;
      // Left of the way the axis runs, with y growing downwards.
      const nx = sign * uy;
      const ny = sign * -ux;
      const at = (s: number, off: number): Point => ({
        x: a.x + ux * (s - walked) + nx * off,
        y: a.y + uy * (s - walked) + ny * off,
      });
      const edge = structureWidthCm / 2;
      out.push([at(s0, edge), at(s1, edge), at(s1, edge + depthCm), at(s0, edge + depthCm)]);
    }
    walked += len;
  }
  return out;
}

/** The middle of a place: the buoy, or the centre of its rectangle. */
export function placeCentre(p: Place): Point {
  if (p.swingRadiusCm !== undefined) return p.anchor;
  const a = (p.rotationDd / 10) * (Math.PI / 180);
  return { x: p.anchor.x + (Math.cos(a) * p.lengthCm) / 2, y: p.anchor.y + (Math.sin(a) * p.lengthCm) / 2 };
}

/** How far a linear area reaches out from its side: the widest boat it takes, 10 m when unlimited. */
export function areaDepth(a: Schemas["DynamicArea"]): number {
  const base = a.max_beam_cm ?? a.max_loa_cm ?? 1000;
  return base + (a.mooring_mode === "alongside" ? (a.margin_cm ?? 0) : 0);
}
