import { describe, expect, it } from "vitest";
import { allocate, filtersOutsideTotals, validateBillingSearch } from "./search";

describe("validateBillingSearch", () => {
  const cases: { name: string; raw: Record<string, unknown>; want: ReturnType<typeof validateBillingSearch> }[] = [
    { name: "empty", raw: {}, want: {} },
    {
      name: "known values kept",
      raw: { tab: "payments", state: "open", origin: "transit", dueFrom: "2026-01-01", overdue: "true", customer: " c1 " },
      want: { tab: "payments", state: "open", origin: "transit", dueFrom: "2026-01-01", overdue: true, customer: "c1" },
    },
    {
      name: "unknown values dropped",
      raw: { tab: "nope", state: "PAID", origin: 3, dueFrom: "01/02/2026", overdue: "no", method: "gold", rstate: "" },
      want: {},
    },
    { name: "blank text dropped", raw: { q: "   ", revenueClass: "" }, want: {} },
    { name: "numeric cursor kept as text", raw: { cursor: 12 }, want: { cursor: "12" } },
    { name: "page from the address", raw: { page: "3" }, want: { page: 3 } },
    { name: "page as a number", raw: { page: 4 }, want: { page: 4 } },
    { name: "first page is the bare address", raw: { page: "1" }, want: {} },
    { name: "pages that are no page dropped", raw: { page: "0" }, want: {} },
    { name: "negative or fractional page dropped", raw: { page: "-2" }, want: {} },
    { name: "fraction dropped", raw: { page: 2.5 }, want: {} },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(validateBillingSearch(c.raw)).toEqual(c.want);
    });
  }
});

describe("filtersOutsideTotals", () => {
  it("names the filters the totals cannot apply", () => {
    expect(filtersOutsideTotals({ state: "open", customer: "x", origin: "manual", dueFrom: "2026-01-01", overdue: true })).toEqual([]);
    expect(filtersOutsideTotals({ state: "partially_paid" })).toEqual([]);
    expect(filtersOutsideTotals({ state: "paid", dueTo: "2026-01-31", revenueClass: "berth", q: "A2026" })).toEqual(["state", "revenueClass", "q"]);
  });
});

describe("allocate", () => {
  const open = [
    { id: "a", residual_cents: 10_000 },
    { id: "b", residual_cents: 0 },
    { id: "c", residual_cents: 5_050 },
  ];
  const cases: { amount: number; want: { charge_id: string; amount_cents: number }[] }[] = [
    { amount: 0, want: [] },
    { amount: -100, want: [] },
    { amount: 4_000, want: [{ charge_id: "a", amount_cents: 4_000 }] },
    { amount: 10_000, want: [{ charge_id: "a", amount_cents: 10_000 }] },
    { amount: 12_345, want: [{ charge_id: "a", amount_cents: 10_000 }, { charge_id: "c", amount_cents: 2_345 }] },
    // More than is owed: the charges are settled, the rest stays on the payment.
    { amount: 99_999, want: [{ charge_id: "a", amount_cents: 10_000 }, { charge_id: "c", amount_cents: 5_050 }] },
  ];
  for (const c of cases) {
    it(`spreads ${c.amount}`, () => {
      expect(allocate(c.amount, open)).toEqual(c.want);
    });
  }
});
