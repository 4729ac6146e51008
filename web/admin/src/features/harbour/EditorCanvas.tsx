// The map being drawn: the draft's surfaces, structures and berths, a generator's preview in
// dashes, and the server's findings on the elements they name. Dragging an element moves it by
// whole grid steps; dragging the water pans; the wheel zooms. A focused element moves with the
// arrow keys (a grid step, ten with Shift), so nothing here needs a mouse. A selected rectangle
// shows three grips (its far end for the length, its side for the width, a turn grip beyond
// the end) and a selected pier, quay, surface area or map outline a grip on every point; R
// turns a focused rectangle by 5° (Shift+R back). Areas, land places and pedestals move like
// berths do.
import { useMemo, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { useTranslation } from "react-i18next";
import type { Schemas } from "@vorlo/shared/api/client";
import {
  applyRect,
  FINE_TURN_STEP_DD,
  movePoint,
  normaliseRotation,
  rectHandles,
  rectOf,
  refOf,
  reshapeRect,
  snap,
  TURN_STEP_DD,
  vertexPoints,
  type EditKind,
  type EditRef,
  type MapDraft,
  type MapElements,
  type RectHandle,
} from "./editing";
import { areaDepth, contentBounds, fitView, linearBand, pointsAttr, rectCorners, rectTransform } from "./geometry";
import "./harbour.css";
import { useBoxSize, useZoom, ZoomControls } from "./viewport";

type Berth = Schemas["Berth"];
type Structure = Schemas["Structure"];

export interface EditorCanvasProps {
  draft: MapDraft;
  preview?: MapElements;
  selected?: EditRef;
  flagged: ReadonlyMap<string, "error" | "warning">;
  onSelect: (r: EditRef | undefined) => void;
  onMove: (r: EditRef, dx: number, dy: number) => void;
  /** A grip of the selected element was dragged (or R pressed): the draft with it reshaped. */
  onReshape: (next: MapDraft) => void;
  label: string;
  /** An outline being drawn: each click on the map adds a point (snapped to the grid). */
  drawing?: { points: readonly Schemas["Point"][]; onAdd: (p: Schemas["Point"]) => void };
  /** The address of the map's plan image, by its file id. */
  backgroundUrl?: (fileId: string) => string;
  /** Numbered marks on the map (the georeference's control points). */
  marks?: readonly { x: number; y: number; label: string }[];
}

const EDIT_KINDS: readonly string[] = ["berth", "structure", "area", "land", "pedestal"] satisfies EditKind[];

function StructureShape({ s, cls }: { s: Structure; cls: string }) {
  if (s.rect !== undefined) {
    return <polygon className={cls} points={pointsAttr(rectCorners(s.rect.anchor, s.rect.rotation_dd, s.rect.width_cm, s.rect.length_cm))} />;
  }
  const pts = s.points ?? [];
  if (pts.length < 2) return null;
  if (s.closed === true) return <polygon className={cls} points={pointsAttr(pts)} />;
  return <polyline className={`${cls} hm-axis`} points={pointsAttr(pts)} style={{ strokeWidth: s.width_cm !== undefined && s.width_cm > 0 ? s.width_cm : 80 }} />;
}

function BerthShape({ b, cls }: { b: Berth; cls: string }) {
  if (b.mooring_type === "buoy" && b.swing_radius_cm !== undefined) {
    return <circle className={cls} cx={b.anchor.x} cy={b.anchor.y} r={b.swing_radius_cm} />;
  }
  return (
    <g transform={rectTransform(b.anchor, b.rotation_dd)}>
      <rect className={cls} x={0} y={-b.width_cm / 2} width={b.length_cm} height={b.width_cm} />
    </g>
  );
}

/**
 * Dynamic areas and land places: an area by its outline or as the band it covers along its
 * structure's side, a land place as its rectangle. Given `item`, each is a focusable element
 * of the drawing; without it (a generator's preview) a plain shape.
 */
function AreasAndLand(props: {
  areas: readonly Schemas["DynamicArea"][];
  land: readonly Schemas["LandResource"][];
  structures: readonly Structure[];
  cls: (kind: string, ref: string) => string;
  item?: (kind: EditKind, ref: string, label: string, shape: React.ReactNode, fixed?: boolean) => React.ReactNode;
}) {
  const { t } = useTranslation();
  const byRef = new Map(props.structures.map((s) => [refOf(s), s]));
  const wrap = (kind: EditKind, ref: string, label: string, shape: React.ReactNode, fixed?: boolean) =>
    props.item !== undefined ? props.item(kind, ref, label, shape, fixed) : <g key={ref}>{shape}</g>;
  return (
    <>
      {props.areas.map((a) => {
        const key = refOf(a);
        const label = `${a.code}, ${t("harbour.edit.kinds.area")}`;
        if (a.outline !== undefined && a.outline.length > 2) {
          return wrap("area", key, label, <polygon points={pointsAttr(a.outline)} className={`hm-area ${props.cls("area", key)}`} />);
        }
        const st = a.structure_id !== undefined ? byRef.get(a.structure_id) : undefined;
        if (st?.points === undefined || a.side === undefined || a.from_cm === undefined || a.to_cm === undefined) return null;
        return wrap(
          "area",
          key,
          label,
          linearBand(st.points, st.width_cm ?? 0, a.side, a.from_cm, a.to_cm, areaDepth(a)).map((q, i) => (
            <polygon key={i} points={pointsAttr(q)} className={`hm-area ${props.cls("area", key)}`} />
          )),
          true,
        );
      })}
      {props.land.map((l) => {
        const key = refOf(l);
        return wrap(
          "land",
          key,
          `${l.code}, ${t(`harbour.edit.landKinds.${l.kind}`, { defaultValue: l.kind })}`,
          <g transform={rectTransform(l.anchor, l.rotation_dd)}>
            <rect className={`he-land ${props.cls("land", key)}`} x={0} y={-l.width_cm / 2} width={l.length_cm} height={l.width_cm} />
          </g>,
        );
      })}
    </>
  );
}

/** A pedestal's radius on the map, in centimetres. */
const PEDESTAL_R = 35;

function labelOf(b: Pick<Berth, "anchor" | "rotation_dd" | "width_cm" | "length_cm" | "code">): { x: number; y: number; size: number } {
  const a = (b.rotation_dd / 10) * (Math.PI / 180);
  const size = Math.max(1, Math.min(b.width_cm * 0.55, (b.length_cm * 0.85) / (Math.max(2, b.code.length) * 0.62)));
  return { x: b.anchor.x + (Math.cos(a) * b.length_cm) / 2, y: b.anchor.y + (Math.sin(a) * b.length_cm) / 2, size };
}

/** The grips of the selected element, a constant size on screen whatever the zoom. */
function Grips({ draft, selected, k }: { draft: MapDraft; selected: EditRef; k: number }) {
  const r = 7 / k;
  const rect = rectOf(draft, selected);
  if (rect !== undefined) {
    const h = rectHandles(rect, 28 / k, r * 1.5);
    return (
      <g aria-hidden="true" data-testid="grips">
        <line x1={h.length.x} y1={h.length.y} x2={h.rotate.x} y2={h.rotate.y} className="he-grip-line" />
        {(["width", "length"] as const).map((n) => (
          <rect key={n} data-handle={n} x={h[n].x - r} y={h[n].y - r} width={2 * r} height={2 * r} className={`he-grip he-grip-${n}`} />
        ))}
        <circle data-handle="rotate" cx={h.rotate.x} cy={h.rotate.y} r={r} className="he-grip he-grip-rotate" />
      </g>
    );
  }
  const pts = vertexPoints(draft, selected);
  if (pts === undefined) return null;
  return (
    <g aria-hidden="true" data-testid="grips">
      {selected.kind === "outline" && <polygon points={pointsAttr(pts)} className="he-outline-selected" />}
      {pts.map((p, i) => (
        <circle key={i} data-handle={`p${i}`} cx={p.x} cy={p.y} r={r} className="he-grip he-grip-point" />
      ))}
    </g>
  );
}

export function EditorCanvas(props: EditorCanvasProps) {
  const { t } = useTranslation();
  const { preview, selected, flagged, onSelect, onMove, onReshape } = props;
  // While a grip is dragged the picture shows the reshaped draft; the release hands it over.
  const [reshaped, setReshaped] = useState<MapDraft | undefined>(undefined);
  const draft = reshaped ?? props.draft;
  const box = useRef<HTMLDivElement>(null);
  const size = useBoxSize(box);
  const bounds = useMemo(
    () =>
      contentBounds(
        { ...draft, structures: [...draft.structures, ...(preview?.structures ?? [])] } as Schemas["MapDocument"],
        [],
      ),
    [draft, preview],
  );
  const fitted = useMemo(() => (size.width > 0 ? fitView(bounds, size.width, size.height) : undefined), [bounds, size.width, size.height]);
  const kMin = (fitted?.k ?? 1) / 2;
  const kMax = Math.max(2, (fitted?.k ?? 1) * 8);
  const { view, setView, zoomBy } = useZoom(box, size, fitted, kMin, kMax);
  const v = view ?? fitted;
  const grid = draft.grid_cm > 0 ? draft.grid_cm : 10;


  // A press on an element drags it (shown live, committed in grid steps on release); a press
  // on the water pans. A press that did not move is a click that selects.
  // An element that follows another (an area along its structure's side) is picked, not dragged.
  const drag = useRef<{ id: number; x: number; y: number; moved: number; target?: EditRef; handle?: string; fixed?: boolean } | undefined>(undefined);
  const [offset, setOffset] = useState<{ ref: string; dx: number; dy: number } | undefined>(undefined);
  const targetOf = (el: Element): EditRef | undefined => {
    const hit = el.closest("[data-edit]");
    const ref = hit?.getAttribute("data-edit");
    const kind = hit?.getAttribute("data-kind");
    return ref && kind !== null && kind !== undefined && EDIT_KINDS.includes(kind) ? { kind: kind as EditKind, ref } : undefined;
  };
  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 && e.pointerType === "mouse") return;
    const handle = (e.target as Element).closest("[data-handle]")?.getAttribute("data-handle") ?? undefined;
    const target = handle !== undefined ? selected : targetOf(e.target as Element);
    const fixed = handle === undefined && (e.target as Element).closest("[data-edit]")?.getAttribute("data-fixed") === "true";
    drag.current = { id: e.pointerId, x: e.clientX, y: e.clientY, moved: 0, target, handle, fixed };
  };
  const planeAt = (clientX: number, clientY: number) => {
    const r = box.current!.getBoundingClientRect();
    return { x: (clientX - r.left - v!.x) / v!.k, y: (clientY - r.top - v!.y) / v!.k };
  };
  const reshape = (base: MapDraft, target: EditRef, handle: string, p: { x: number; y: number }, fine: boolean): MapDraft => {
    if (handle.startsWith("p")) return movePoint(base, target, Number(handle.slice(1)), p, grid);
    const r = rectOf(base, target);
    if (r === undefined) return base;
    return applyRect(base, target, reshapeRect(r, handle as RectHandle, p, grid, fine ? FINE_TURN_STEP_DD : TURN_STEP_DD));
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (d === undefined || d.id !== e.pointerId || v === undefined) return;
    const dx = e.clientX - d.x;
    const dy = e.clientY - d.y;
    d.moved += Math.abs(dx) + Math.abs(dy);
    if (d.moved > 4 && !box.current?.hasPointerCapture(e.pointerId)) box.current?.setPointerCapture(e.pointerId);
    if (d.handle !== undefined && d.target !== undefined) {
      if (d.moved > 2) setReshaped(reshape(props.draft, d.target, d.handle, planeAt(e.clientX, e.clientY), e.shiftKey));
    } else if (d.target !== undefined) {
      if (d.fixed === true) return;
      setOffset((o) => ({ ref: d.target!.ref, dx: (o?.dx ?? 0) + dx / v.k, dy: (o?.dy ?? 0) + dy / v.k }));
    } else {
      setView({ ...v, x: v.x + dx, y: v.y + dy });
    }
    d.x = e.clientX;
    d.y = e.clientY;
  };
  const onPointerUp = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    drag.current = undefined;
    if (d === undefined || d.id !== e.pointerId) return;
    if (d.handle !== undefined) {
      if (reshaped !== undefined) onReshape(reshaped);
      setReshaped(undefined);
      return;
    }
    if (d.moved <= 4 && props.drawing !== undefined && v !== undefined) {
      const p = planeAt(e.clientX, e.clientY);
      props.drawing.onAdd({ x: snap(p.x, grid), y: snap(p.y, grid) });
      return;
    }
    if (d.moved <= 4 || d.fixed === true) {
      onSelect(d.target);
      setOffset(undefined);
      return;
    }
    if (d.target !== undefined && offset !== undefined) {
      onSelect(d.target);
      onMove(d.target, snap(offset.dx, grid), snap(offset.dy, grid));
    }
    setOffset(undefined);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const target = targetOf(e.target as Element);
    const step = e.shiftKey ? grid * 10 : grid;
    const arrows: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    const a = arrows[e.key];
    const turn = e.key === "r" ? TURN_STEP_DD : e.key === "R" ? -TURN_STEP_DD : 0;
    const rect = target !== undefined && turn !== 0 ? rectOf(props.draft, target) : undefined;
    if (target !== undefined && (e.key === "Enter" || e.key === " ")) onSelect(target);
    else if (target !== undefined && rect !== undefined) {
      onSelect(target);
      onReshape(applyRect(props.draft, target, { rotation_dd: normaliseRotation(rect.rotation_dd + turn) }));
    }
    else if (target !== undefined && a !== undefined) {
      onSelect(target);
      onMove(target, a[0] * step, a[1] * step);
    } else if (a !== undefined && v !== undefined) setView({ ...v, x: v.x - a[0] * 60, y: v.y - a[1] * 60 });
    else if (e.key === "+" || e.key === "=") zoomBy(1.25);
    else if (e.key === "-") zoomBy(0.8);
    else if (e.key === "0") setView(undefined);
    else if (e.key === "Escape" && selected !== undefined) onSelect(undefined);
    else return;
    e.preventDefault();
  };

  const cls = (kind: string, ref: string) => {
    const f = flagged.get(ref);
    return `he-${kind}${selected?.ref === ref ? " he-selected" : ""}${f !== undefined ? ` he-${f}` : ""}`;
  };
  const moved = (ref: string) => (offset !== undefined && offset.ref === ref ? `translate(${offset.dx} ${offset.dy})` : undefined);
  // An element of the drawing that is picked, dragged and moved by the keys like a berth.
  const item = (kind: EditKind, ref: string, label: string, shape: React.ReactNode, fixed?: boolean) => {
    const f = flagged.get(ref);
    return (
      <g
        key={ref}
        data-edit={ref}
        data-kind={kind}
        data-fixed={fixed === true ? "true" : undefined}
        data-flag={f}
        role="button"
        tabIndex={0}
        aria-label={f !== undefined ? `${label}, ${t(`harbour.edit.flag.${f}`)}` : label}
        aria-pressed={selected?.ref === ref}
        transform={moved(ref)}
      >
        {shape}
      </g>
    );
  };
  const height = Math.max(360, typeof window !== "undefined" ? Math.min(window.innerHeight - 260, 640) : 480);

  return (
    <div className="hm-frame">
      <div
        ref={box}
        className={`hm-canvas he-canvas${props.drawing !== undefined ? " he-drawing" : ""}`}
        style={{ height }}
        role="group"
        aria-label={props.label}
        aria-describedby="he-keys"
        tabIndex={0}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={() => {
          drag.current = undefined;
          setOffset(undefined);
          setReshaped(undefined);
        }}
        onKeyDown={onKeyDown}
        data-testid="map-editor"
      >
        <span id="he-keys" className="hm-hidden">
          {t("harbour.edit.keys")}
        </span>
        {v !== undefined && (
          <svg width={size.width} height={size.height} className="hm-svg">
            <g transform={`translate(${v.x} ${v.y}) scale(${v.k})`}>
              <g aria-hidden="true">
                {draft.background !== null && draft.background.visible && props.backgroundUrl !== undefined && (
                  <image
                    href={props.backgroundUrl(draft.background.file_id)}
                    x={draft.background.origin.x}
                    y={draft.background.origin.y}
                    width={(draft.background.width_px * draft.background.scale_mcm_per_px) / 1000}
                    height={(draft.background.height_px * draft.background.scale_mcm_per_px) / 1000}
                    opacity={draft.background.opacity_pct / 100}
                    transform={draft.background.rotation_dd !== 0 ? `rotate(${draft.background.rotation_dd / 10} ${draft.background.origin.x} ${draft.background.origin.y})` : undefined}
                    preserveAspectRatio="none"
                  />
                )}
                {draft.water_polygons.map((p, i) => (
                  <polygon key={`w${i}`} points={pointsAttr(p)} className="hm-water" />
                ))}
                {draft.land_polygons.map((p, i) => (
                  <polygon key={`l${i}`} points={pointsAttr(p)} className="hm-land" />
                ))}
                {draft.concession_outline !== null && draft.concession_outline.length > 2 && (
                  <polygon points={pointsAttr(draft.concession_outline)} className="hm-concession" data-testid="concession-outline" />
                )}
              </g>
              <AreasAndLand areas={draft.dynamic_areas} land={draft.land_resources} structures={draft.structures} cls={cls} item={item} />
              {draft.structures.map((s) => {
                const ref = refOf(s);
                return (
                  <g
                    key={ref}
                    data-edit={ref}
                    data-kind="structure"
                    role="button"
                    tabIndex={0}
                    aria-label={`${s.code}, ${t(`harbour.edit.kinds.${s.kind}`)}`}
                    aria-pressed={selected?.ref === ref}
                    transform={moved(ref)}
                  >
                    <StructureShape s={s} cls={`hm-structure hm-${s.kind} ${cls("structure", ref)}`} />
                  </g>
                );
              })}
              {draft.berths.map((b) => {
                const ref = refOf(b);
                const f = flagged.get(ref);
                return (
                  <g
                    key={ref}
                    data-edit={ref}
                    data-kind="berth"
                    data-flag={f}
                    role="button"
                    tabIndex={0}
                    aria-label={f !== undefined ? `${b.code}, ${t(`harbour.edit.flag.${f}`)}` : b.code}
                    aria-pressed={selected?.ref === ref}
                    transform={moved(ref)}
                  >
                    <BerthShape b={b} cls={cls("berth", ref)} />
                  </g>
                );
              })}
              {draft.pedestals.map((p) =>
                item(
                  "pedestal",
                  refOf(p),
                  `${p.code}, ${t("harbour.edit.kinds.pedestal")}`,
                  <circle cx={p.position.x} cy={p.position.y} r={PEDESTAL_R} className={`hm-pedestal ${cls("pedestal", refOf(p))}`} />,
                ),
              )}
              {preview !== undefined && (
                <g aria-hidden="true" data-testid="generator-preview">
                  <AreasAndLand
                    areas={preview.dynamic_areas}
                    land={preview.land_resources}
                    structures={[...draft.structures, ...preview.structures]}
                    cls={() => "he-preview"}
                  />
                  {preview.structures.map((s) => (
                    <StructureShape key={refOf(s)} s={s} cls={`hm-structure he-preview ${flagged.has(refOf(s)) ? "he-error" : ""}`} />
                  ))}
                  {preview.berths.map((b) => (
                    <BerthShape key={refOf(b)} b={b} cls={`he-berth he-preview${flagged.get(refOf(b)) === "error" ? " he-error" : ""}`} />
                  ))}
                </g>
              )}
              <g aria-hidden="true" className="hm-labels">
                {[...draft.berths, ...(preview?.berths ?? []), ...draft.land_resources, ...(preview?.land_resources ?? [])].map((b) => {
                  const l = labelOf(b);
                  if (l.size * v.k < 7) return null;
                  return (
                    <text key={refOf(b)} x={l.x} y={l.y} style={{ fontSize: l.size }} transform={moved(refOf(b))}>
                      {b.code}
                    </text>
                  );
                })}
              </g>
              {(props.marks ?? []).map((m) => (
                <g key={m.label} aria-hidden="true" className="he-mark" data-testid="control-point" transform={`translate(${m.x} ${m.y}) scale(${1 / v.k})`}>
                  <circle r={9} />
                  <line x1={-14} x2={14} y1={0} y2={0} />
                  <line x1={0} x2={0} y1={-14} y2={14} />
                  <text x={12} y={-10}>
                    {m.label}
                  </text>
                </g>
              ))}
              {selected !== undefined && offset === undefined && props.drawing === undefined && <Grips draft={draft} selected={selected} k={v.k} />}
              {props.drawing !== undefined && props.drawing.points.length > 0 && (
                <g aria-hidden="true" data-testid="drawn-outline">
                  <polygon points={pointsAttr(props.drawing.points)} className="he-preview he-drawn" />
                  {props.drawing.points.map((p, i) => (
                    <circle key={i} cx={p.x} cy={p.y} r={5 / v.k} className="he-grip he-grip-point" />
                  ))}
                </g>
              )}
            </g>
          </svg>
        )}
      </div>
      <ZoomControls zoomBy={zoomBy} onFit={() => setView(undefined)} />
    </div>
  );
}
