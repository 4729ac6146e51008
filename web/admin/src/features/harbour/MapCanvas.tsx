// The map drawn in SVG: water and land, structures, pedestals, and every berth coloured by its
// state of the night. Layers are memoised on their data, so a pan or a zoom only changes the one
// transform; a berth is a plain element with no state of its own, and the canvas listens for
// clicks and keys once for all of them.
import { memo, useEffect, useMemo, useRef, type KeyboardEvent, type PointerEvent } from "react";
import { useTranslation } from "react-i18next";
import { MOVEMENT_LOOK, OccupancyPatterns, STATE_LOOK, type OccupancyState } from "@vorlo/shared/ui/occupancy";
import type { DayElement, MapDocument } from "./api";
import {
  contentBounds,
  fitView,
  labelLevel,
  labelShown,
  labelSizeCm,
  areaDepth,
  linearBand,
  MIN_LABEL_PX,
  placeCentre,
  pointsAttr,
  rectCorners,
  rectTransform,
  type Place,
} from "./geometry";
import "./harbour.css";
import { useBoxSize, useZoom, ZoomControls } from "./viewport";

export interface PlaceLook {
  state: OccupancyState;
  arriving: boolean;
  leaving: boolean;
  anomalies: number;
  name: string;
}

export interface MapCanvasProps {
  doc: MapDocument;
  places: readonly Place[];
  /** The look of each place by id (the night's state and the accessible name). */
  looks: ReadonlyMap<string, PlaceLook>;
  /** When set, the places outside it are dimmed (a size filter). */
  highlight?: ReadonlySet<string>;
  selected?: string;
  onOpen: (id: string) => void;
  label: string;
}

const PATTERN_PREFIX = "hm-occ";
const K_MAX = 2; // two screen pixels per centimetre: a cleat fills the screen

function Surfaces({ doc }: { doc: MapDocument }) {
  return (
    <g aria-hidden="true">
      {doc.water_polygons.map((poly, i) => (
        <polygon key={`w${i}`} points={pointsAttr(poly)} className="hm-water" />
      ))}
      {doc.land_polygons.map((poly, i) => (
        <polygon key={`l${i}`} points={pointsAttr(poly)} className="hm-land" />
      ))}
      {doc.concession_outline !== null && doc.concession_outline.length > 2 && (
        <polygon points={pointsAttr(doc.concession_outline)} className="hm-concession" />
      )}
    </g>
  );
}
const SurfacesLayer = memo(Surfaces);

function Structures({ doc }: { doc: MapDocument }) {
  const byId = new Map(doc.structures.map((s) => [s.id ?? s.code, s]));
  return (
    <g aria-hidden="true">
      {doc.dynamic_areas.map((a) => {
        if (a.outline !== undefined && a.outline.length > 2) {
          return <polygon key={a.id ?? a.code} points={pointsAttr(a.outline)} className="hm-area" />;
        }
        const st = a.structure_id !== undefined ? byId.get(a.structure_id) : undefined;
        if (st?.points === undefined || a.side === undefined || a.from_cm === undefined || a.to_cm === undefined) return null;
        return linearBand(st.points, st.width_cm ?? 0, a.side, a.from_cm, a.to_cm, areaDepth(a)).map((q, i) => (
          <polygon key={`${a.id ?? a.code}-${i}`} points={pointsAttr(q)} className="hm-area" />
        ));
      })}
      {doc.structures.map((s) => {
        const cls = `hm-structure hm-${s.kind}`;
        if (s.rect !== undefined) {
          return (
            <polygon
              key={s.id ?? s.code}
              className={cls}
              points={pointsAttr(rectCorners(s.rect.anchor, s.rect.rotation_dd, s.rect.width_cm, s.rect.length_cm))}
            />
          );
        }
        const pts = s.points ?? [];
        if (pts.length < 2) return null;
        if (s.closed === true) return <polygon key={s.id ?? s.code} className={cls} points={pointsAttr(pts)} />;
        return (
          <polyline
            key={s.id ?? s.code}
            className={`${cls} hm-axis`}
            points={pointsAttr(pts)}
            style={{ strokeWidth: s.width_cm !== undefined && s.width_cm > 0 ? s.width_cm : 80 }}
          />
        );
      })}
      {doc.pedestals.map((p) => (
        <circle key={p.id ?? p.code} cx={p.position.x} cy={p.position.y} r={35} className="hm-pedestal" />
      ))}
      {doc.decorations.map((d, i) => {
        const key = d.id ?? `d${i}`;
        if (d.kind === "scale_bar" && d.points !== undefined && d.points.length >= 2) {
          const [a, b] = [d.points[0]!, d.points[d.points.length - 1]!];
          return (
            <g key={key} className="hm-scale">
              <polyline points={pointsAttr(d.points)} />
              <text x={(a.x + b.x) / 2} y={(a.y + b.y) / 2 - 250} style={{ fontSize: 450 }}>
                {d.label?.it ?? ""}
              </text>
            </g>
          );
        }
        if (d.position === undefined) return null;
        if (d.kind === "depth_label" && d.depth_cm !== undefined) {
          return (
            <text key={key} x={d.position.x} y={d.position.y} className="hm-depth" style={{ fontSize: 450 }}>
              {(d.depth_cm / 100).toFixed(1)}
            </text>
          );
        }
        if (d.kind === "north_arrow") {
          const r = (d.size_cm ?? 1000) / 2;
          return (
            <g key={key} transform={`translate(${d.position.x} ${d.position.y}) rotate(${(d.rotation_dd ?? 0) / 10})`} className="hm-north">
              <path d={`M0 ${-r} L${r * 0.35} ${r * 0.6} L0 ${r * 0.3} L${-r * 0.35} ${r * 0.6} Z`} />
              <text y={-r * 1.1} style={{ fontSize: r * 0.6 }}>
                N
              </text>
            </g>
          );
        }
        if (d.kind === "text" && d.label !== undefined) {
          return (
            <text
              key={key}
              x={d.position.x}
              y={d.position.y}
              className="hm-decoration"
              style={{ fontSize: d.size_cm !== undefined && d.size_cm > 0 ? d.size_cm : 300 }}
            >
              {d.label.it}
            </text>
          );
        }
        return null;
      })}
    </g>
  );
}

/** Pier and quay codes at the free end of their axis, large enough to read on the whole map. */
function StructureLabels({ doc, k }: { doc: MapDocument; k: number }) {
  const size = Math.max(200, 13 / k);
  return (
    <g aria-hidden="true" className="hm-structure-labels">
      {doc.structures.map((s) => {
        if (s.kind !== "pier" || s.points === undefined || s.points.length < 2) return null;
        const end = s.points[s.points.length - 1]!;
        const prev = s.points[s.points.length - 2]!;
        const len = Math.hypot(end.x - prev.x, end.y - prev.y) || 1;
        const off = size * 0.9;
        return (
          <text
            key={s.id ?? s.code}
            x={end.x + ((end.x - prev.x) / len) * off}
            y={end.y + ((end.y - prev.y) / len) * off}
            style={{ fontSize: size }}
          >
            {s.code}
          </text>
        );
      })}
    </g>
  );
}
const StructureLabelsLayer = memo(StructureLabels);
const StructuresLayer = memo(Structures);

/** One place: its outline in the state's colour and pattern, with its movement markers. */
const PlaceShape = memo(function PlaceShape({
  place,
  look,
  dim,
  selected,
}: {
  place: Place;
  look: PlaceLook | undefined;
  dim: boolean;
  selected: boolean;
}) {
  const state = look?.state ?? "free";
  const s = STATE_LOOK[state];
  const cls = `hm-place${dim ? " hm-dim" : ""}${selected ? " hm-selected" : ""}${place.active ? "" : " hm-inactive"}`;
  const common = {
    "data-place": place.id,
    tabIndex: 0,
    role: "button",
    "aria-label": look?.name ?? place.code,
    "aria-pressed": selected,
    className: cls,
  } as const;
  const mark = (
    <>
      {look?.arriving === true && (
        <text className="hm-mark" x={0} y={0} style={{ fill: MOVEMENT_LOOK.arriving.color }} aria-hidden="true">
          {MOVEMENT_LOOK.arriving.symbol}
        </text>
      )}
      {look?.leaving === true && (
        <text className="hm-mark" x={0} y={0} dy="1em" style={{ fill: MOVEMENT_LOOK.leaving.color }} aria-hidden="true">
          {MOVEMENT_LOOK.leaving.symbol}
        </text>
      )}
    </>
  );
  if (place.swingRadiusCm !== undefined) {
    const r = place.swingRadiusCm;
    return (
      <g {...common} transform={`translate(${place.anchor.x} ${place.anchor.y})`}>
        <circle r={r} fill={s.fill} stroke={s.stroke} className="hm-shape" />
        {s.pattern !== undefined && <circle r={r} fill={`url(#${PATTERN_PREFIX}-${s.pattern})`} className="hm-pattern" />}
        <g style={{ fontSize: r * 0.5 }} transform={`translate(${r * 0.3} ${-r * 0.6})`}>
          {mark}
        </g>
      </g>
    );
  }
  const w = place.widthCm;
  const l = place.lengthCm;
  return (
    <g {...common} transform={rectTransform(place.anchor, place.rotationDd)}>
      <rect x={0} y={-w / 2} width={l} height={w} fill={s.fill} stroke={s.stroke} className="hm-shape" />
      {s.pattern !== undefined && (
        <rect x={0} y={-w / 2} width={l} height={w} fill={`url(#${PATTERN_PREFIX}-${s.pattern})`} className="hm-pattern" />
      )}
      <g
        style={{ fontSize: Math.min(w * 0.45, l * 0.3) }}
        transform={`translate(${l - Math.min(w * 0.45, l * 0.3) * 0.6} 0) rotate(${-place.rotationDd / 10}) translate(0 ${-Math.min(w * 0.45, l * 0.3) * 0.5})`}
      >
        {mark}
      </g>
    </g>
  );
});

function Places({
  places,
  looks,
  highlight,
  selected,
}: {
  places: readonly Place[];
  looks: ReadonlyMap<string, PlaceLook>;
  highlight: ReadonlySet<string> | undefined;
  selected: string | undefined;
}) {
  return (
    <g>
      {places.map((p) => (
        <PlaceShape
          key={p.id}
          place={p}
          look={looks.get(p.id)}
          dim={highlight !== undefined && !highlight.has(p.id)}
          selected={p.id === selected}
        />
      ))}
    </g>
  );
}
const PlacesLayer = memo(Places);

/** The codes, drawn upright along each rectangle; only those large enough at this scale. */
function Labels({ places, level }: { places: readonly Place[]; level: number }) {
  return (
    <g aria-hidden="true" className="hm-labels">
      {places.map((p) => {
        const size = labelSizeCm(p);
        if (!labelShown(size, level)) return null;
        if (p.swingRadiusCm !== undefined) {
          return (
            <text key={p.id} x={p.anchor.x} y={p.anchor.y} style={{ fontSize: size }}>
              {p.code}
            </text>
          );
        }
        // Text reads left to right: a rectangle pointing left gets its label turned half a turn.
        const deg = p.rotationDd / 10;
        const flip = deg > 90 && deg < 270;
        const cx = p.lengthCm / 2;
        return (
          <text
            key={p.id}
            transform={`${rectTransform(p.anchor, p.rotationDd)} translate(${cx} 0)${flip ? " rotate(180)" : ""}`}
            style={{ fontSize: size }}
          >
            {p.code}
          </text>
        );
      })}
    </g>
  );
}
const LabelsLayer = memo(Labels);

/** As tall as the map's shape asks at this width, within what the window leaves for it. */
function canvasHeight(width: number, aspect: number): number | undefined {
  if (width === 0 || typeof window === "undefined") return undefined;
  const room = Math.max(320, window.innerHeight - 300);
  return Math.round(Math.min(room, Math.max(320, width * aspect + 32)));
}

export function MapCanvas(props: MapCanvasProps) {
  const { t } = useTranslation();
  const { doc, places } = props;
  const box = useRef<HTMLDivElement>(null);
  const size = useBoxSize(box);
  const bounds = useMemo(() => contentBounds(doc, places), [doc, places]);
  const aspect = (bounds.maxY - bounds.minY) / Math.max(1, bounds.maxX - bounds.minX);
  const fitted = useMemo(() => (size.width > 0 ? fitView(bounds, size.width, size.height) : undefined), [bounds, size.width, size.height]);
  const kMin = (fitted?.k ?? 1) / 2;
  const kMax = Math.max(K_MAX, (fitted?.k ?? 1) * 4);
  const { view, setView, zoomBy } = useZoom(box, size, fitted, kMin, kMax);
  // No view of its own means the whole map, at whatever size the viewport has; a view the user
  // moved keeps its centre when the viewport changes, and another map starts whole again.
  const lastDoc = useRef(doc.id);
  useEffect(() => {
    if (lastDoc.current !== doc.id) {
      lastDoc.current = doc.id;
      setView(undefined);
    }
  }, [doc.id, setView]);
  const lastSize = useRef(size);
  useEffect(() => {
    const prev = lastSize.current;
    lastSize.current = size;
    const dx = (size.width - prev.width) / 2;
    const dy = (size.height - prev.height) / 2;
    if (prev.width > 0 && (dx !== 0 || dy !== 0)) setView((cur) => (cur === undefined ? cur : { ...cur, x: cur.x + dx, y: cur.y + dy }));
  }, [size, setView]);

  const v = view ?? fitted;
  const level = labelLevel(v?.k ?? 1);


  // Drag pans, two fingers pinch; a press that moved is not a click.
  const pointers = useRef(new Map<number, { x: number; y: number }>());
  const moved = useRef(0);
  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 && e.pointerType === "mouse") return;
    pointers.current.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (pointers.current.size === 1) moved.current = 0;
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const prev = pointers.current.get(e.pointerId);
    if (prev === undefined) return;
    const all = [...pointers.current.entries()];
    const next = { x: e.clientX, y: e.clientY };
    moved.current += Math.abs(next.x - prev.x) + Math.abs(next.y - prev.y);
    if (moved.current > 4 && !box.current?.hasPointerCapture(e.pointerId)) box.current?.setPointerCapture(e.pointerId);
    if (all.length === 2) {
      const other = all.find(([id]) => id !== e.pointerId)?.[1];
      if (other !== undefined) {
        const d0 = Math.hypot(prev.x - other.x, prev.y - other.y);
        const d1 = Math.hypot(next.x - other.x, next.y - other.y);
        const r = box.current?.getBoundingClientRect();
        if (d0 > 0 && r !== undefined) zoomBy(d1 / d0, (next.x + other.x) / 2 - r.left, (next.y + other.y) / 2 - r.top);
      }
    } else if (all.length === 1) {
      const dx = next.x - prev.x;
      const dy = next.y - prev.y;
      setView((cur) => {
        const base = cur ?? fitted;
        return base === undefined ? cur : { ...base, x: base.x + dx, y: base.y + dy };
      });
    }
    pointers.current.set(e.pointerId, next);
  };
  const onPointerUp = (e: PointerEvent<HTMLDivElement>) => {
    pointers.current.delete(e.pointerId);
  };

  const { onOpen } = props;
  const onClick = (e: React.MouseEvent) => {
    if (moved.current > 4) return;
    const id = (e.target as Element).closest("[data-place]")?.getAttribute("data-place");
    if (id) onOpen(id);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const target = e.target as Element;
    const id = target.getAttribute("data-place");
    if (id !== null && (e.key === "Enter" || e.key === " ")) {
      e.preventDefault();
      onOpen(id);
      return;
    }
    const step = 60;
    const pan = (dx: number, dy: number) =>
      setView((cur) => {
        const base = cur ?? fitted;
        return base === undefined ? cur : { ...base, x: base.x + dx, y: base.y + dy };
      });
    if (e.key === "+" || e.key === "=") zoomBy(1.25);
    else if (e.key === "-" || e.key === "_") zoomBy(0.8);
    else if (e.key === "0") setView(undefined);
    else if (id === null && e.key === "ArrowLeft") pan(step, 0);
    else if (id === null && e.key === "ArrowRight") pan(-step, 0);
    else if (id === null && e.key === "ArrowUp") pan(0, step);
    else if (id === null && e.key === "ArrowDown") pan(0, -step);
    else return;
    e.preventDefault();
  };

  // A berth opened from elsewhere (the list of places found, the URL) is brought into view,
  // near enough to read its code.
  const { selected } = props;
  const shownFor = useRef<string | undefined>(undefined);
  useEffect(() => {
    if (selected === undefined) {
      shownFor.current = undefined;
      return;
    }
    if (v === undefined || size.width === 0) return;
    if (shownFor.current === selected) return;
    shownFor.current = selected;
    const p = places.find((x) => x.id === selected);
    if (p === undefined) return;
    const c = placeCentre(p);
    const sx = c.x * v.k + v.x;
    const sy = c.y * v.k + v.y;
    const inside = sx >= 0 && sx <= size.width && sy >= 0 && sy <= size.height;
    if (inside && labelShown(labelSizeCm(p), level)) return;
    const k = Math.min(kMax, Math.max(v.k, (MIN_LABEL_PX * 2.2) / labelSizeCm(p)));
    setView({ k, x: size.width / 2 - c.x * k, y: size.height / 2 - c.y * k });
  }, [selected, places, v, size.width, size.height, level, kMax, setView]);

  // A berth reached by the keyboard outside the view is brought into it.
  const onFocus = (e: React.FocusEvent) => {
    const el = e.target as Element;
    if (el.getAttribute("data-place") === null || box.current === null || v === undefined) return;
    const r = (el as SVGGraphicsElement).getBoundingClientRect();
    const host = box.current.getBoundingClientRect();
    if (r.left >= host.left && r.right <= host.right && r.top >= host.top && r.bottom <= host.bottom) return;
    const cx = (r.left + r.right) / 2 - host.left;
    const cy = (r.top + r.bottom) / 2 - host.top;
    setView({ ...v, x: v.x + size.width / 2 - cx, y: v.y + size.height / 2 - cy });
  };

  return (
    <div className="hm-frame">
      <div
        ref={box}
        className="hm-canvas"
        style={{ height: canvasHeight(size.width, aspect) }}
        role="group"
        aria-label={props.label}
        aria-describedby="hm-keys"
        tabIndex={0}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
        onClick={onClick}
        onKeyDown={onKeyDown}
        onFocus={onFocus}
        data-testid="harbour-map"
      >
        <span id="hm-keys" className="hm-hidden">
          {t("harbour.map.keys")}
        </span>
        {v !== undefined && (
          <svg width={size.width} height={size.height} className="hm-svg" data-level={level}>
            <OccupancyPatterns idPrefix={PATTERN_PREFIX} />
            <g transform={`translate(${v.x} ${v.y}) scale(${v.k})`}>
              <SurfacesLayer doc={doc} />
              <StructuresLayer doc={doc} />
              <PlacesLayer places={places} looks={props.looks} highlight={props.highlight} selected={props.selected} />
              <LabelsLayer places={places} level={level} />
              <StructureLabelsLayer doc={doc} k={MIN_LABEL_PX / 2 ** level} />
            </g>
          </svg>
        )}
      </div>
      <ZoomControls zoomBy={zoomBy} onFit={() => setView(undefined)} />
    </div>
  );
}

/** The look of a day element: its state, its movements, and the name a screen reader says. */
export type LookOf = (place: Place, e: DayElement | undefined) => PlaceLook;
