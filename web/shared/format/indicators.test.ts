import { describe, expect, it } from "vitest";
import { formatChange, formatFigure, unitOfField } from "./indicators";
import { addDays, isCivilDate, presetOf, presetPeriod } from "./periods";

const it_ = { locale: "it-IT", currency: "EUR" };
const nbsp = (s: string) => s.replace(/[\u00a0\u202f]/g, " ");

describe("formatFigure", () => {
  it.each([
    [12345678, "cents", "123.456,78 €"],
    [-5, "cents", "-0,05 €"],
    [7250, "bp", "72,5%"],
    [10000, "bp", "100,0%"],
    [3, "bp", "0,0%"],
    [12345, "count", "12.345"],
    [1250, "cm", "12,5 m"],
    [12500, "hours_milli", "12,5 h"],
    [1000, "hours_milli", "1 h"],
    [4550, "cents_per_night", "45,50 €/n"],
  ] as const)("%s in %s reads %s", (value, unit, text) => {
    expect(nbsp(formatFigure(value, unit, it_))).toBe(text);
  });

  it("writes a figure that cannot be computed as a dash", () => {
    expect(formatFigure(null, "bp", it_)).toBe("—");
    expect(formatFigure(undefined, "cents", it_)).toBe("—");
  });

  it("keeps every cent of a large amount", () => {
    expect(nbsp(formatFigure(9007199254740991, "cents", { locale: "en-GB", currency: "EUR" }))).toBe("€90,071,992,547,409.91");
  });
});

describe("formatChange", () => {
  it.each([
    [{ unit: "cents", delta: 100, delta_bp: 1250 }, "+12,5%"],
    [{ unit: "cents", delta: -100, delta_bp: -300 }, "−3,0%"],
    [{ unit: "count", delta: 0, delta_bp: 0 }, "0,0%"],
    [{ unit: "bp", delta: 250, delta_bp: 500 }, "+2,5 pt"],
    [{ unit: "bp", delta: -1, delta_bp: -2 }, "−0,0 pt"],
    [{ unit: "cents", delta: 100, delta_bp: null }, undefined],
  ] as const)("%o reads %s", (tile, text) => {
    const got = formatChange(tile, "it-IT", "pt");
    expect(got === undefined ? undefined : nbsp(got)).toBe(text);
  });
});

it.each([
  ["total_cents", "cents"],
  ["occupancy_bp", "bp"],
  ["hours_milli", "hours_milli"],
  ["occupied_m2_milli", "milli"],
  ["loa_cm", "cm"],
  ["nights", undefined],
])("the field %s carries %s", (name, unit) => {
  expect(unitOfField(name)).toBe(unit);
});

describe("periods", () => {
  it.each([
    ["ytd", "2026-12-29", "2026-01-01", "2026-12-29"],
    ["month", "2026-03-15", "2026-03-01", "2026-03-15"],
    ["last_month", "2026-03-15", "2026-02-01", "2026-02-28"],
    ["last_month", "2026-01-10", "2025-12-01", "2025-12-31"],
    ["last_30", "2026-03-01", "2026-01-31", "2026-03-01"],
    ["last_year", "2024-02-29", "2023-01-01", "2023-12-31"],
  ] as const)("%s on %s runs %s to %s", (preset, today, from, to) => {
    expect(presetPeriod(preset, today)).toEqual({ from, to });
    expect(presetOf({ from, to }, today)).toBe(preset === "month" && today.endsWith("-01") ? "month" : preset);
  });

  it("moves across a leap day and knows real dates", () => {
    expect(addDays("2028-02-28", 1)).toBe("2028-02-29");
    expect(isCivilDate("2026-02-29")).toBe(false);
    expect(isCivilDate("2028-02-29")).toBe(true);
    expect(isCivilDate("29/02/2028")).toBe(false);
  });
});

describe("toUrlSearch", () => {
  it("gives numbers and truth values their own type and leaves the rest as text", async () => {
    const { toUrlSearch } = await import("./urlSearch");
    expect(toUrlSearch({ page: "2", overdue: "true", off: "false", from: "2026-08-01", code: "007", big: "12345678901234567", origin: ["a", "b"], none: [], empty: "" })).toEqual({
      page: 2,
      overdue: true,
      off: false,
      from: "2026-08-01",
      code: "007",
      big: "12345678901234567",
      origin: ["a", "b"],
    });
  });
});
