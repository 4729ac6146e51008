// What the dashboard knows of each tile beyond the server's answer: its unit as written on screen,
// the group it stands in, and where its figure opens.
import type { FigureUnit } from "@vorlo/shared/format/indicators";
import type { Tile } from "./api";

/** The unit a tile's figure is written in; hours of the yard are thousandths of an hour. */
export function tileUnit(tile: Pick<Tile, "key" | "unit">): FigureUnit {
  if (tile.key === "yard_hours") return "hours_milli";
  switch (tile.unit) {
    case "cents":
    case "cents_per_m":
    case "cents_per_night":
    case "bp":
    case "cm":
    case "hours_milli":
      return tile.unit;
    default:
      return "count";
  }
}

export type TileGroup = "money" | "harbour" | "operations";

const GROUP: Record<string, TileGroup> = {
  production: "money",
  charged: "money",
  collected: "money",
  receivables_open: "money",
  receivables_overdue: "money",
  utility_unbilled: "money",
  occupancy: "harbour",
  efficiency: "harbour",
  berth_revenue_per_m: "harbour",
  transit_avg_night: "harbour",
  new_customers: "harbour",
  renewal_rate: "harbour",
  vessels_hosted: "harbour",
  vessels_avg_loa: "harbour",
};

export function tileGroup(key: string): TileGroup {
  return GROUP[key] ?? "operations";
}

export const TILE_GROUPS: readonly TileGroup[] = ["money", "harbour", "operations"];

/** The report page behind a tile: its report and the query that lists the records of the figure. */
export function drillSearch(tile: Tile, period: { from: string; to: string }): { report: string; search: Record<string, string> } | undefined {
  if (tile.drill === undefined) return undefined;
  const search: Record<string, string> = { from: period.from, to: period.to, ...tile.drill.params };
  return { report: tile.drill.report, search };
}

/** The points of a sparkline in a box of width × height: one path for the period, one for the year before. */
export function sparkPaths(series: Tile["series"], width: number, height: number): { current: string; previous: string } {
  const values = series.flatMap((p) => [p.value, p.previous]).filter((v): v is number => typeof v === "number");
  if (series.length < 2 || values.length === 0) return { current: "", previous: "" };
  const min = Math.min(0, ...values);
  const max = Math.max(...values);
  const span = max - min || 1;
  const x = (i: number) => ((i / (series.length - 1)) * width).toFixed(1);
  const y = (v: number) => (height - 1 - ((v - min) / span) * (height - 2)).toFixed(1);
  const path = (pick: (p: Tile["series"][number]) => number | null | undefined) => {
    let d = "";
    let pen = false;
    series.forEach((p, i) => {
      const v = pick(p);
      if (typeof v !== "number") {
        pen = false;
        return;
      }
      d += `${pen ? "L" : "M"}${x(i)} ${y(v)}`;
      pen = true;
    });
    return d;
  };
  return { current: path((p) => p.value), previous: path((p) => p.previous) };
}
