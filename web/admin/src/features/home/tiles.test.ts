import { describe, expect, it } from "vitest";
import type { Tile } from "./api";
import { dashboardTexts } from "./catalogue.pages";
import { parseHomeSearch, periodFits } from "./search";
import { drillSearch, sparkPaths, tileGroup, tileUnit } from "./tiles";

const tile = (over: Partial<Tile>): Tile => ({ key: "production", unit: "cents", available: true, dims_applied: false, series: [], trend: "none", value: 0, ...over });

describe("tiles", () => {
  it.each([
    ["production", "cents", "cents"],
    ["occupancy", "bp", "bp"],
    ["berth_revenue_per_m", "cents_per_m", "cents_per_m"],
    ["vessels_avg_loa", "cm", "cm"],
    ["yard_hours", "count", "hours_milli"],
    ["yard_hours", "hours_milli", "hours_milli"],
    ["new_customers", "count", "count"],
    ["something_new", "widgets", "count"],
  ])("%s in %s is written as %s", (key, unit, want) => {
    expect(tileUnit({ key, unit })).toBe(want);
  });

  it("opens the report with the dashboard's period unless the tile has its own", () => {
    const period = { from: "2026-01-01", to: "2026-12-29" };
    expect(drillSearch(tile({ drill: { report: "charges", params: { basis: "issued" } } }), period)).toEqual({
      report: "charges",
      search: { from: "2026-01-01", to: "2026-12-29", basis: "issued" },
    });
    expect(
      drillSearch(tile({ drill: { report: "storage", params: { exits_blocked_only: "true", from: "2026-12-29", to: "2027-01-27" } } }), period)?.search,
    ).toEqual({ exits_blocked_only: "true", from: "2026-12-29", to: "2027-01-27" });
    expect(drillSearch(tile({}), period)).toBeUndefined();
  });

  it("draws a sparkline with gaps where a bucket has no figure, and none for fewer than two buckets", () => {
    const { current, previous } = sparkPaths(
      [
        { bucket: "2026-01-01", value: 0, previous: 10 },
        { bucket: "2026-02-01", value: null, previous: 5 },
        { bucket: "2026-03-01", value: 10 },
      ],
      100,
      20,
    );
    expect(current).toBe("M0.0 19.0M100.0 1.0");
    expect(previous).toBe("M0.0 1.0L50.0 10.0");
    expect(sparkPaths([{ bucket: "2026-01-01", value: 3 }], 100, 20)).toEqual({ current: "", previous: "" });
  });

  it("puts every tile in a group", () => {
    expect(tileGroup("collected")).toBe("money");
    expect(tileGroup("occupancy")).toBe("harbour");
    expect(tileGroup("rental_revenue")).toBe("operations");
  });
});

describe("the dashboard's address", () => {
  it("keeps only real dates and known modes", () => {
    expect(parseHomeSearch({ from: "2026-02-30", to: "2026-03-01", compare: "none", align: "sideways", x: "1" })).toEqual({ to: "2026-03-01", compare: "none" });
  });
  it.each([
    [{ from: "2026-01-01", to: "2026-01-01" }, true],
    [{ from: "2026-01-02", to: "2026-01-01" }, false],
    [{ from: "2025-01-01", to: "2026-02-04" }, true],
    [{ from: "2025-01-01", to: "2026-02-05" }, false],
  ])("%o is a period the server reports on: %s", (p, ok) => {
    expect(periodFits(p)).toBe(ok);
  });
});

type Tree = { [k: string]: string | Tree };
function keys(t: Tree, at = ""): string[] {
  return Object.entries(t).flatMap(([k, v]) => (typeof v === "string" ? [`${at}${k}`] : keys(v, `${at}${k}.`)));
}

it("has every text of the dashboard in both languages", () => {
  expect(keys(dashboardTexts.en).sort()).toEqual(keys(dashboardTexts.it).sort());
});
