import { describe, expect, it } from "vitest";
import { byCategory, mulRat, outNightProblem, rotationAssignments, terminationAmount } from "./model";

describe("mulRat", () => {
  it.each([
    [10, 1, 4, 2], // 2.5 → 2 (even)
    [14, 1, 4, 4], // 3.5 → 4 (even)
    [10, 1, 3, 3], // 3.33 → 3
    [-10, 1, 4, -2], // -2.5 → -2
    [9_000_000_000_000, 7, 9, 7_000_000_000_000],
  ])("%d × %d ÷ %d = %d", (a, n, d, want) => expect(mulRat(a, n, d)).toBe(want));
});

describe("terminationAmount", () => {
  const year = { totalCents: 365_000, startsOn: "2026-01-01", endsOn: "2027-01-01" };
  it.each([
    ["penalty on the nights left", { ...year, paidCents: 0, effectiveOn: "2026-07-02", penaltyBp: 1000 }, 18_300],
    ["pro-rata refund larger than the penalty", { ...year, paidCents: 365_000, effectiveOn: "2026-07-02", penaltyBp: 1000, refund: "pro_rata" as const }, 18_300 - 183_000],
    ["no refund without payments", { ...year, paidCents: 0, effectiveOn: "2026-07-02", refund: "pro_rata" as const }, 0],
    ["no clause, no charge", { ...year, paidCents: 100_000, effectiveOn: "2026-07-02" }, 0],
    ["on the last day nothing is left", { ...year, paidCents: 0, effectiveOn: "2027-01-01", penaltyBp: 1000 }, 0],
    ["before the start the whole term counts", { ...year, paidCents: 0, effectiveOn: "2025-12-01", penaltyBp: 1000 }, 36_500],
  ])("%s", (_name, input, want) => expect(terminationAmount(input)).toBe(want));
});

describe("rotationAssignments", () => {
  // Line L1 carried A until May and B from June (an earlier rotation); L2 carries C all season.
  const allocs = [
    { status: "active", contract_line_id: "L1", vessel_id: "A", first_night: "2027-04-01", last_night: "2027-05-31" },
    { status: "active", contract_line_id: "L1", vessel_id: "B", first_night: "2027-06-01", last_night: "2027-09-30" },
    { status: "cancelled", contract_line_id: "L2", vessel_id: "A", first_night: "2027-04-01", last_night: "2027-09-30" },
    { status: "active", contract_line_id: "L2", vessel_id: "C", first_night: "2027-04-01", last_night: "2027-09-30" },
  ];
  it.each([
    ["nothing chosen sends nothing", "2027-07-01", {}, []],
    ["the boat a line already carries from that night is left out", "2027-07-01", { L1: "B", L2: "C" }, []],
    ["before the earlier rotation the line carries the first boat", "2027-05-01", { L1: "B" }, [{ line_id: "L1", vessel_id: "B" }]],
    ["a cancelled allocation does not count", "2027-07-01", { L2: "A" }, [{ line_id: "L2", vessel_id: "A" }]],
    ["a swap sends both lines", "2027-07-01", { L1: "C", L2: "B" }, [{ line_id: "L1", vessel_id: "C" }, { line_id: "L2", vessel_id: "B" }]],
  ])("%s", (_name, night, chosen, want) => expect(rotationAssignments(["L1", "L2"], allocs, night, chosen)).toEqual(want));
});

describe("byCategory", () => {
  const s = (key: string, ...berths: string[]) => ({ key, score: 0, segments: berths.map((b) => ({ resource_id: b, resource_type: "berth" })) });
  const classOf = new Map([
    ["a1", "L10"],
    ["a2", "L10"],
    ["b1", "L12"],
    ["c1", "BOA"],
  ]);
  it("groups single-berth places by category in the categories' order, best first", () => {
    const got = byCategory([s("1", "b1"), s("2", "a2"), s("3", "a1"), s("4", "c1")], classOf, ["L10", "L12", "L14"]);
    expect(got.map((g) => [g.category, g.solutions.map((x) => x.key)])).toEqual([
      ["L10", ["2", "3"]],
      ["L12", ["1"]],
    ]);
  });
  it.each([
    ["a stay split across two berths", s("1", "a1", "a2")],
    ["a berth without a category", s("1", "zz")],
    ["a category not offered", s("1", "c1")],
    ["a place that is not a berth", { key: "1", score: 0, segments: [{ resource_id: "a1", resource_type: "dynamic_area" }] }],
  ])("leaves out %s", (_, sol) => expect(byCategory([sol], classOf, ["L10", "L12"])).toEqual([]));
});

describe("outNightProblem", () => {
  const stay = ["2026-04-01", "2026-10-01"] as const;
  it.each([
    ["one night", { from: "2026-06-06", to: "2026-06-06" }, undefined],
    ["the contract's first and last nights", { from: "2026-04-01", to: "2026-09-30" }, undefined],
    ["last before first", { from: "2026-06-07", to: "2026-06-06" }, "order"],
    ["a night missing", { from: "", to: "2026-06-06" }, "order"],
    ["before the contract", { from: "2026-03-31", to: "2026-04-02" }, "outside"],
    ["the departure day is not a night of the contract", { from: "2026-09-30", to: "2026-10-01" }, "outside"],
  ])("%s", (_, o, want) => expect(outNightProblem(o, ...stay)).toBe(want));
});
