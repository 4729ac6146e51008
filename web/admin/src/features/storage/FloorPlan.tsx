// A storage area drawn to scale: its floor in cells, the cells taken by others (holds, blocks),
// the gates boats leave by, and every boat as its hull's shape where it stands. A boat is a
// button: choosing it marks the boats in its way. Blocked boats carry a hatch and say so in their
// name, so colour is never the only signal.
import { Box, Group, Text } from "@mantine/core";
import { OccupancyPatterns, STATE_LOOK, type OccupancyState } from "@vorlo/shared/ui/occupancy";
import { useTranslation } from "react-i18next";
import { cellRect, hullPath, type Rect } from "./geometry";

export interface PlanBoat {
  id: string;
  name: string;
  rect: Rect;
  rotationDd?: number;
  kind: OccupancyState;
  /** Its exit or arrival is blocked by other boats. */
  blocked: boolean;
  /** It stands elsewhere than in the other drawing of a comparison. */
  moved?: boolean;
}

export interface FloorPlanProps {
  /** The drawing's accessible name. */
  label: string;
  /** A prefix for the drawing's pattern ids, unique on the page. */
  idPrefix: string;
  cols: number;
  rows: number;
  cellCm: number;
  boats: readonly PlanBoat[];
  obstacleCells?: readonly number[];
  gateCells?: readonly number[];
  selected?: string;
  /** The boats in the selected boat's way. */
  inTheWay?: readonly string[];
  onSelect?: (id: string | undefined) => void;
  /** A click on the floor itself, at that point in centimetres (the boats take their own clicks). */
  onFloorClick?: (point: { x: number; y: number }) => void;
}

export function FloorPlan(props: FloorPlanProps) {
  const { t } = useTranslation();
  const width = Math.max(1, props.cols * props.cellCm);
  const height = Math.max(1, props.rows * props.cellCm);
  const p = props.idPrefix;
  const way = new Set(props.inTheWay ?? []);
  return (
    <Box>
      <svg
        role="group"
        aria-label={props.label}
        viewBox={`${-props.cellCm / 2} ${-props.cellCm / 2} ${width + props.cellCm} ${height + props.cellCm}`}
        style={{ width: "100%", maxHeight: 560, cursor: props.onFloorClick ? "crosshair" : undefined, background: "#f8f9fa", border: "1px solid #ced4da", borderRadius: 4, touchAction: "pan-x pan-y pinch-zoom" }}
        preserveAspectRatio="xMidYMid meet"
        onClick={(e) => {
          if (!props.onFloorClick || (e.target as Element).closest(".vorlo-plan-boat")) return;
          const m = e.currentTarget.getScreenCTM();
          if (!m) return;
          const pt = new DOMPoint(e.clientX, e.clientY).matrixTransform(m.inverse());
          props.onFloorClick({ x: pt.x, y: pt.y });
        }}
      >
        <OccupancyPatterns idPrefix={p} />
        <defs>
          <pattern id={`${p}-grid`} width={props.cellCm} height={props.cellCm} patternUnits="userSpaceOnUse">
            <path d={`M${props.cellCm} 0H0V${props.cellCm}`} fill="none" stroke="#dee2e6" strokeWidth={1} vectorEffect="non-scaling-stroke" />
          </pattern>
          <pattern id={`${p}-blocked`} width={60} height={60} patternUnits="userSpaceOnUse" patternTransform="rotate(45)">
            <line x1="0" y1="0" x2="0" y2="60" stroke="#c92a2a" strokeWidth={18} strokeOpacity={0.35} />
          </pattern>
        </defs>
        <rect x={0} y={0} width={width} height={height} fill={`url(#${p}-grid)`} stroke="#868e96" strokeWidth={1.5} vectorEffect="non-scaling-stroke" />
        {(props.obstacleCells ?? []).map((c) => {
          const r = cellRect(c, props.cols, props.cellCm);
          return <rect key={`o${c}`} x={r.x} y={r.y} width={r.w} height={r.h} fill={`url(#${p}-cross)`} stroke="#adb5bd" strokeWidth={0.5} vectorEffect="non-scaling-stroke" />;
        })}
        {(props.gateCells ?? []).map((c) => {
          const r = cellRect(c, props.cols, props.cellCm);
          return <rect key={`g${c}`} x={r.x} y={r.y} width={r.w} height={r.h} fill="#2b8a3e" fillOpacity={0.35} stroke="#2b8a3e" strokeWidth={1} vectorEffect="non-scaling-stroke" />;
        })}
        {props.boats.map((b) => {
          const look = STATE_LOOK[b.kind];
          const selected = props.selected === b.id;
          const inWay = way.has(b.id);
          const label = b.name.length > 16 ? `${b.name.slice(0, 15)}…` : b.name;
          const upright = b.rect.h > b.rect.w;
          const long = Math.max(b.rect.w, b.rect.h);
          const short = Math.min(b.rect.w, b.rect.h);
          // The name fits inside the hull: along its length, no taller than half its beam.
          const size = Math.max(20, Math.min(short * 0.5, (long * 0.75) / (Math.max(label.length, 3) * 0.6)));
          const cx = b.rect.x + b.rect.w / 2;
          const cy = b.rect.y + b.rect.h / 2;
          const states = [b.blocked ? t("storage.plan.blocked") : undefined, b.moved ? t("storage.plan.moved") : undefined, inWay ? t("storage.plan.inTheWay") : undefined].filter(Boolean);
          return (
            <g
              key={b.id}
              role="button"
              tabIndex={0}
              aria-pressed={selected}
              aria-label={[b.name, ...states].join(", ")}
              style={{ cursor: props.onSelect ? "pointer" : undefined, outline: "none" }}
              onClick={(e) => {
                e.stopPropagation();
                props.onSelect?.(selected ? undefined : b.id);
              }}
              onKeyDown={(e) => {
                if (e.key === "Enter" || e.key === " ") {
                  e.preventDefault();
                  props.onSelect?.(selected ? undefined : b.id);
                }
              }}
              className="vorlo-plan-boat"
            >
              <path d={hullPath(b.rect, b.rotationDd)} fill={look.fill} stroke={selected ? "#000" : inWay ? "#c92a2a" : look.stroke} strokeWidth={selected || inWay ? 3 : 1.5} vectorEffect="non-scaling-stroke" strokeDasharray={b.moved ? "6 3" : undefined} />
              {b.blocked && <path d={hullPath(b.rect, b.rotationDd)} fill={`url(#${p}-blocked)`} />}
              <text x={cx} y={cy} fontSize={size} textAnchor="middle" dominantBaseline="central" fill="#212529" transform={upright ? `rotate(-90 ${cx} ${cy})` : undefined} style={{ pointerEvents: "none" }}>
                {label}
              </text>
            </g>
          );
        })}
      </svg>
      <Group gap="md" mt={6} wrap="wrap" role="list" aria-label={t("storage.plan.legend")}>
        <LegendItem swatch={<rect width={16} height={12} fill={`url(#${p}-blocked)`} stroke="#c92a2a" />} label={t("storage.plan.blocked")} />
        <LegendItem swatch={<rect width={16} height={12} fill="#2b8a3e" fillOpacity={0.35} stroke="#2b8a3e" />} label={t("storage.plan.gate")} />
        <LegendItem swatch={<rect width={16} height={12} fill={`url(#${p}-cross)`} stroke="#adb5bd" />} label={t("storage.plan.taken")} />
        <LegendItem swatch={<rect width={16} height={12} fill="none" stroke="#495057" strokeDasharray="4 2" />} label={t("storage.plan.moved")} />
      </Group>
    </Box>
  );
}

function LegendItem({ swatch, label }: { swatch: React.ReactNode; label: string }) {
  return (
    <Group gap={6} role="listitem" wrap="nowrap">
      <svg width={16} height={12} aria-hidden>
        {swatch}
      </svg>
      <Text size="xs">{label}</Text>
    </Group>
  );
}
