// What each occupancy state looks like, everywhere it is drawn (the map, the planner, lists): one
// colour and one pattern per state, so colour is never the only signal, and one legend.
import { Group, Text } from "@mantine/core";
import { useTranslation } from "react-i18next";

export const OCCUPANCY_STATES = [
  "free",
  "contract",
  "transit",
  "owner",
  "hold",
  "released",
  "block",
  "maintenance",
  "closed",
] as const;
export type OccupancyState = (typeof OCCUPANCY_STATES)[number];

export interface StateLook {
  /** Fill: light enough that a berth code in dark text on it keeps AA contrast. */
  fill: string;
  /** Outline and the colour of bars' edges. */
  stroke: string;
  /** The pattern's id (an SVG <pattern> of OccupancyPatterns) or none. */
  pattern?: "hatch" | "dots" | "cross";
}

export const STATE_LOOK: Record<OccupancyState, StateLook> = {
  free: { fill: "#ffffff", stroke: "#5c7080" },
  contract: { fill: "#a5d8ff", stroke: "#1864ab" },
  transit: { fill: "#b2f2bb", stroke: "#2b8a3e" },
  owner: { fill: "#d0bfff", stroke: "#5f3dc4" },
  hold: { fill: "#ffec99", stroke: "#e67700", pattern: "dots" },
  released: { fill: "#c3fae8", stroke: "#087f5b", pattern: "hatch" },
  block: { fill: "#dee2e6", stroke: "#495057", pattern: "cross" },
  maintenance: { fill: "#ffd8a8", stroke: "#d9480f", pattern: "hatch" },
  closed: { fill: "#ced4da", stroke: "#343a40", pattern: "cross" },
};

/** Arrivals and departures of the day: a marker drawn on the berth or bar, beside the state. */
export const MOVEMENT_LOOK = {
  arriving: { color: "#2b8a3e", symbol: "▼" },
  leaving: { color: "#c92a2a", symbol: "▲" },
} as const;

/** The SVG patterns the looks name; put once inside the <svg> that uses them. */
export function OccupancyPatterns({ idPrefix = "occ" }: { idPrefix?: string }) {
  return (
    <defs>
      <pattern id={`${idPrefix}-hatch`} width="6" height="6" patternUnits="userSpaceOnUse" patternTransform="rotate(45)">
        <line x1="0" y1="0" x2="0" y2="6" stroke="#00000040" strokeWidth="2" />
      </pattern>
      <pattern id={`${idPrefix}-dots`} width="6" height="6" patternUnits="userSpaceOnUse">
        <circle cx="3" cy="3" r="1.2" fill="#00000055" />
      </pattern>
      <pattern id={`${idPrefix}-cross`} width="8" height="8" patternUnits="userSpaceOnUse">
        <path d="M0 0L8 8M8 0L0 8" stroke="#00000045" strokeWidth="1.2" />
      </pattern>
    </defs>
  );
}

/** The CSS background of a state outside SVG (a planner bar, a badge): its fill and pattern. */
export function stateBackground(state: OccupancyState): string {
  const look = STATE_LOOK[state];
  const pattern =
    look.pattern === "hatch"
      ? "repeating-linear-gradient(45deg, #00000026 0 2px, transparent 2px 6px), "
      : look.pattern === "dots"
        ? "radial-gradient(#00000040 1px, transparent 1.3px) 0 0 / 6px 6px, "
        : look.pattern === "cross"
          ? "repeating-linear-gradient(45deg, #00000022 0 1px, transparent 1px 6px), repeating-linear-gradient(-45deg, #00000022 0 1px, transparent 1px 6px), "
          : "";
  return `${pattern}${look.fill}`;
}

/** The legend: every state named beside its swatch, and the day's movement markers. */
export function OccupancyLegend({ states = OCCUPANCY_STATES, movements = true }: { states?: readonly OccupancyState[]; movements?: boolean }) {
  const { t } = useTranslation();
  return (
    <Group gap="md" wrap="wrap" role="list" aria-label={t("occupancy.legend")}>
      {states.map((s) => (
        <Group key={s} gap={6} role="listitem" wrap="nowrap">
          <span
            aria-hidden
            style={{
              width: 16,
              height: 12,
              borderRadius: 2,
              border: `1.5px solid ${STATE_LOOK[s].stroke}`,
              background: stateBackground(s),
              display: "inline-block",
            }}
          />
          <Text size="xs">{t(`occupancy.states.${s}`)}</Text>
        </Group>
      ))}
      {movements &&
        (["arriving", "leaving"] as const).map((m) => (
          <Group key={m} gap={6} role="listitem" wrap="nowrap">
            <Text size="xs" aria-hidden style={{ color: MOVEMENT_LOOK[m].color }}>
              {MOVEMENT_LOOK[m].symbol}
            </Text>
            <Text size="xs">{t(`occupancy.movements.${m}`)}</Text>
          </Group>
        ))}
    </Group>
  );
}
