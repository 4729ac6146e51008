import { describe, expect, it } from "vitest";
import { mulRat, rotationAssignments, terminationAmount } from "./model";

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
