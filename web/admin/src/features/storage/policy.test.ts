import { describe, expect, it } from "vitest";
import { NO_POLICY, policyErrors, policyOf, type PolicyValues } from "./policy";

describe("policyOf", () => {
  const cases: { name: string; v: Partial<PolicyValues>; want: ReturnType<typeof policyOf> }[] = [
    { name: "every default kept sends no policy", v: {}, want: undefined },
    { name: "a switch turned off is sent as false", v: { reprice_on_move: "no", allow_segments: "yes" }, want: { reprice_on_move: false, allow_segments: true } },
    { name: "release on consent", v: { release_policy: "with_consent" }, want: { release_policy: "with_consent" } },
    { name: "percent to basis points without float drift", v: { cancel_penalty_pct: 12.345 }, want: { cancellation: { penalty_bp: 1235 } } },
    { name: "zero days is a value, not a default", v: { cancel_notice_days: 0, cancel_refund: "none" }, want: { cancellation: { notice_days: 0, refund: "none" } } },
    { name: "renewal and payment", v: { renewal_tacit: "no", renewal_notice_days: "60", sepa: "yes" }, want: { renewal: { tacit: false, notice_days: 60 }, payment: { sepa: true } } },
  ];
  for (const c of cases) it(c.name, () => expect(policyOf({ ...NO_POLICY, ...c.v })).toEqual(c.want));
});

describe("policyErrors", () => {
  it("refuses fractional or negative days and a penalty over the whole price", () => {
    expect(policyErrors({ ...NO_POLICY, cancel_notice_days: 1.5, renewal_notice_days: -1, cancel_penalty_pct: 101 })).toEqual({
      cancel_notice_days: "days",
      renewal_notice_days: "days",
      cancel_penalty_pct: "percent",
    });
    expect(policyErrors({ ...NO_POLICY, cancel_notice_days: 0, cancel_penalty_pct: 100 })).toEqual({});
  });
});
