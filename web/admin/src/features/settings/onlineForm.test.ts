import { describe, expect, it } from "vitest";
import type { OnlineSettings } from "./api";
import { bpOf, onlineInputOf, onlineValues } from "./onlineForm";

const stored: OnlineSettings = {
  allow_without_provider: false,
  approval: { always: false, group_ids: ["g1"], hold_hours: 48, loa_over_cm: 1550 },
  arrival_info: { vhf_channel: "9", text: { it: "Chiamate la torre" } },
  booking_enabled: true,
  cancellation_tiers: [
    { min_days_before: 7, refund_bp: 10000 },
    { min_days_before: 0, refund_bp: 3333 },
  ],
  deposit_bp: 2550,
  embed_origins: [],
  hide_header_in_embed: false,
  late_payment_recovery: true,
  max_live_holds: 50,
  payment_mode: "deposit",
  refund_as: "refund",
  required_fields: { documents: ["insurance_policy"], documents_later: false, people_on_board: true, phone: true },
  reveal_berth: "after_confirmation",
  rules: { arrival_from: "12:00", arrival_to: "20:00", closed_weekdays: [0, 6], max_advance_days: 365, max_nights: 30, min_advance_hours: 2, min_nights: 1 },
  saved: true,
  show_feet: true,
  theme_preset: "default",
  version: 3,
};

describe("bpOf", () => {
  // Typed shares whose float product misses the whole number.
  const cases: [number, number][] = [
    [30, 3000],
    [33.33, 3333],
    [0.07, 7],
    [1.15, 115],
    [4.35, 435],
    [100, 10000],
    [0, 0],
  ];
  it.each(cases)("%s %% → %s bp", (pct, bp) => expect(bpOf(pct)).toBe(bp));
});

describe("onlineInputOf", () => {
  it("sends back exactly what it was shown when nothing changed", () => {
    const answerOnly = ["booking_enabled", "embed_origins", "saved", "version"];
    const input = Object.fromEntries(Object.entries(stored).filter(([k]) => !answerOnly.includes(k)));
    expect(onlineInputOf(onlineValues(stored))).toEqual(input);
  });

  it("leaves out what was cleared: no length limit, no arrival details", () => {
    const v = onlineValues(stored);
    v.approval.loa_over_cm = "";
    v.arrival_info = { vhf_channel: "  ", phone: "", rules_url: "", text: { it: " ", en: "" } };
    const input = onlineInputOf(v);
    expect(input.approval).not.toHaveProperty("loa_over_cm");
    expect(input.arrival_info).toEqual({});
  });

  it("keeps an English-only arrival text with an empty Italian one", () => {
    const v = onlineValues(stored);
    v.arrival_info.text = { it: "", en: " Call the tower " };
    expect(onlineInputOf(v).arrival_info?.text).toEqual({ it: "", en: "Call the tower" });
  });
});
