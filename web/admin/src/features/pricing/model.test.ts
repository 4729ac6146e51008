import { describe, expect, it } from "vitest";
import type { PriceListIssue, PriceListSave } from "./api";
import { blankRule, coverageGrid, formPath, issuePath, parseMetresCm, parsePercentBp, toSave } from "./model";
import { nextCode } from "./RenewalDialog";
import { simulateRequest } from "./SimulatorTab";

const values: PriceListSave = {
  code: "LST-2028",
  name: { it: "Listino 2028" },
  valid_from: "2028-01-01",
  valid_to: "2028-12-31",
  contract_types: ["transit"],
  settings: { dimension_source: "vessel", length_rounding: { step_cm: 10, mode: "up" } },
  periods: [{ id: "p1", code: "ALTA", name: { it: "Alta" }, kind: "season", ranges: [] }],
  bands: [{ id: "b1", code: "L8", max_cm: 800 }],
  rules: [
    { ...blankRule([]), id: "r1", key: undefined, seq: 1, name: "Transiti" },
    { ...blankRule([]), key: "new-abc", seq: 2, name: "Nuova" },
  ],
};

const issue = (kind: PriceListIssue["ref"]["kind"], id: string | undefined, field?: string): PriceListIssue => ({
  code: "x",
  severity: "error",
  ref: { kind, ...(id ? { id } : {}), ...(field ? { field } : {}) },
});

describe("issuePath", () => {
  const cases: [PriceListIssue, string | undefined][] = [
    [issue("rule", "r1", "amount_cents"), "rules.0.amount_cents"],
    // An unsaved rule is named by its client key.
    [issue("rule", "new-abc", "unit"), "rules.1.unit"],
    [issue("rule", "r1", "effect.percent_bp"), "rules.0.effect.percent_bp"],
    [issue("rule", "r1", "scope.periods"), "rules.0.scope.periods"],
    // A member the form does not show lands on the rule's name.
    [issue("rule", "r1", "includes"), "rules.0.name"],
    [issue("rule", "r1"), "rules.0.name"],
    [issue("rule", "gone", "amount_cents"), undefined],
    // A saved rule's empty id never matches an issue without one.
    [issue("rule", "", "amount_cents"), undefined],
    [issue("period", "p1", "ranges"), "periods.0.ranges"],
    [issue("band", "b1", "max_cm"), "bands.0.max_cm"],
    [issue("list", "L", "valid_to"), "valid_to"],
    [issue("list", "L", "periods"), undefined],
    [issue("settings", undefined, "season_window"), "settings.season_window"],
    [issue("item", "i1", "vat_rate_bp"), undefined],
  ];
  it.each(cases)("%j → %s", (i, want) => {
    expect(issuePath(values, i)).toBe(want);
  });
});

describe("formPath", () => {
  it.each([
    ["rules[2].amount_cents", "rules.2.amount_cents"],
    ["periods[0].ranges[1]", "periods.0.ranges.1"],
    ["code", "code"],
  ])("%s → %s", (field, want) => expect(formPath(field)).toBe(want));
});

describe("typed numbers", () => {
  it.each([
    ["22", false, 2200],
    ["10,5", false, 1050],
    ["4,75 %", false, 475],
    ["100", false, 10000],
    ["100,01", false, undefined],
    ["-10", false, undefined],
    ["-10", true, -1000],
    ["-100,5", true, undefined],
    ["1,234", false, undefined],
    ["abc", false, undefined],
  ] as const)("percent %s (signed %s) → %s", (text, signed, want) => expect(parsePercentBp(text, "it-IT", signed)).toBe(want));

  it.each([
    ["12", 1200],
    ["12,35", 1235],
    ["12,5 m", 1250],
    ["0", undefined],
    ["-3", undefined],
    ["12,345", undefined],
  ] as const)("metres %s → %s cm", (text, want) => expect(parseMetresCm(text, "it-IT")).toBe(want));
});

describe("toSave", () => {
  it("copies the document deeply, so editing the form never changes the cached document", () => {
    const doc = { ...values, id: "L", status: "draft", version: 3, issues: [], updated_at: "" } as Parameters<typeof toSave>[0];
    const save = toSave(doc);
    save.rules[0]!.scope.periods = ["ALTA"];
    save.periods[0]!.ranges.push({ from: "2028-06-01", to: "2028-08-31" });
    expect(doc.rules[0]!.scope.periods).toBeUndefined();
    expect(doc.periods[0]!.ranges).toEqual([]);
    expect(Object.keys(save).sort()).toEqual(["bands", "code", "contract_types", "name", "periods", "rules", "settings", "valid_from", "valid_to"]);
  });

  it("gives a new rule no id and a key the server accepts, after the last sequence number", () => {
    const r = blankRule(values.rules);
    expect(r.id).toBe("");
    expect(r.key).toMatch(/^[A-Za-z0-9_:-]{1,64}$/);
    expect(r.seq).toBe(3);
  });
});

describe("nextCode", () => {
  it.each([
    ["LST-2027", 1, "LST-2028"],
    ["Listino 2027", 2, "Listino 2029"],
    ["2026-B", 1, "2027-B"],
    ["ESTATE", 1, "ESTATE-NEW"],
  ] as const)("%s + %d → %s", (code, years, want) => expect(nextCode(code, years)).toBe(want));
});

describe("simulateRequest", () => {
  const base = {
    price_list_id: "",
    contract_type: "transit" as const,
    arrival: "2027-08-01",
    departure: "2027-08-08",
    by: "category" as const,
    category: "L12",
    berth_id: "b-9",
    loa: "12",
    beam: "4,2",
    hull_type: "",
    channel: "",
    customer_category: "",
    promo_code: " ",
  };
  it("sends the boat in centimetres and only the chosen berth or category", () => {
    expect(simulateRequest(base, "it-IT")).toEqual({
      body: {
        contract_type: "transit",
        arrival: "2027-08-01",
        departure: "2027-08-08",
        category: "L12",
        vessel: { loa_cm: 1200, beam_cm: 420 },
      },
      errors: {},
    });
    const byBerth = simulateRequest({ ...base, by: "berth", price_list_id: "L1", promo_code: "estate" }, "it-IT").body;
    expect(byBerth?.resource).toEqual({ type: "berth", id: "b-9" });
    expect(byBerth?.category).toBeUndefined();
    expect(byBerth?.price_list_id).toBe("L1");
    expect(byBerth?.promo_code).toBe("estate");
  });
  it("names the fields that do not read and sends nothing", () => {
    expect(simulateRequest({ ...base, loa: "12,345", departure: "" }, "it-IT")).toEqual({
      errors: { loa: "invalidLength", departure: "required" },
    });
  });
});

describe("coverageGrid", () => {
  const m = (cells: { row: number; col: number; total_cents?: number; error?: string }[]) =>
    coverageGrid({ rows: [{ key: "L8" }, { key: "L10" }], columns: [{ key: "ALTA" }, { key: "BASSA" }], cells });

  it.each([
    ["a price", { total_cents: 6080 }, { state: "covered", totalCents: 6080 }],
    ["a missing price", { error: "no_price:base_rule_missing" }, { state: "gap", reason: "base_rule_missing" }],
    ["another failure", { error: "invalid_input:vessel" }, { state: "failed", reason: "invalid_input:vessel" }],
    ["an empty error as a price", { error: "", total_cents: 0 }, { state: "covered", totalCents: 0 }],
  ])("reads %s", (_, cell, want) => {
    const g = m([{ row: 1, col: 0, ...cell }]);
    expect(g.cells[1]![0]).toEqual(want);
    expect(g.gaps).toBe(want.state === "gap" ? 1 : 0);
  });

  it("keeps the server's row and column order, counts a probe it did not return as failed and ignores one outside the grid", () => {
    const g = m([
      { row: 0, col: 1, error: "no_price:x" },
      { row: 1, col: 1, error: "no_price:y" },
      { row: 2, col: 0, total_cents: 1 },
      { row: 0, col: 5, total_cents: 1 },
    ]);
    expect(g.rows).toEqual(["L8", "L10"]);
    expect(g.columns).toEqual(["ALTA", "BASSA"]);
    expect(g.cells.map((r) => r.map((c) => c.state))).toEqual([
      ["failed", "gap"],
      ["failed", "gap"],
    ]);
    expect(g.gaps).toBe(2);
  });

  it("leaves out the rows a length band stands for, and their gaps", () => {
    const g = coverageGrid(
      { rows: [{ key: "BOA" }, { key: "L8" }], columns: [{ key: "year" }], cells: [{ row: 0, col: 0, error: "no_price:no_rule" }, { row: 1, col: 0, error: "no_price:no_rule" }] },
      new Set(["L8"]),
    );
    expect(g.rows).toEqual(["BOA"]);
    expect(g.cells).toEqual([[{ state: "gap", reason: "no_rule" }]]);
    expect(g.gaps).toBe(1);
  });
});
