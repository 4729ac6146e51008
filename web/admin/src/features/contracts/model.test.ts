import { describe, expect, it } from "vitest";
import { mulRat, terminationAmount } from "./model";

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
