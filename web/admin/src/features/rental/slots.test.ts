import { describe, expect, it } from "vitest";
import { clipToDay, parseMilli, selectionRange, slotCount, slotLabel, weekStart } from "./slots";

describe("rental slots", () => {
  it("labels slot boundaries, clamped to the day", () => {
    const cases: [number, string][] = [
      [0, "00:00"],
      [16, "08:00"],
      [33, "16:30"],
      [48, "24:00"],
      [-5, "00:00"],
      [60, "24:00"],
    ];
    for (const [slot, want] of cases) expect(slotLabel(slot), String(slot)).toBe(want);
  });

  it("counts the half hours of a range, across midnight and never below zero", () => {
    const cases: [string, number, string, number, number][] = [
      ["2026-07-04", 16, "2026-07-04", 38, 22],
      ["2026-07-04", 40, "2026-07-05", 4, 12],
      ["2026-07-04", 38, "2026-07-04", 38, 0],
      ["2026-07-04", 20, "2026-07-03", 30, 0],
    ];
    for (const [d1, s1, d2, s2, want] of cases) expect(slotCount({ date: d1, slot: s1 }, { date: d2, slot: s2 }), `${d1} ${s1}..${d2} ${s2}`).toBe(want);
  });

  it("clips a range to one day's open columns", () => {
    const s = { date: "2026-07-04", slot: 44 };
    const e = { date: "2026-07-05", slot: 4 };
    expect(clipToDay(s, e, "2026-07-04", 16, 48)).toEqual({ first: 44, last: 48 });
    expect(clipToDay(s, e, "2026-07-05", 0, 48)).toEqual({ first: 0, last: 4 });
    // Closed hours of the second day: nothing of the range is shown.
    expect(clipToDay(s, e, "2026-07-05", 16, 38)).toBeUndefined();
    expect(clipToDay(s, { date: "2026-07-05", slot: 0 }, "2026-07-05", 0, 48)).toBeUndefined();
    expect(clipToDay(s, e, "2026-07-06", 0, 48)).toBeUndefined();
  });

  it("makes a range of two clicks in either order, the second cell included", () => {
    const a = { date: "2026-07-04", slot: 20 };
    const b = { date: "2026-07-04", slot: 23 };
    const want = { start: { date: "2026-07-04", slot: 20 }, end: { date: "2026-07-04", slot: 24 } };
    expect(selectionRange(a, b)).toEqual(want);
    expect(selectionRange(b, a)).toEqual(want);
    expect(selectionRange(a, a)).toEqual({ start: a, end: { date: a.date, slot: 21 } });
  });

  it("finds the Monday of a week", () => {
    expect(weekStart("2026-07-04")).toBe("2026-06-29"); // a Saturday
    expect(weekStart("2026-06-29")).toBe("2026-06-29");
    expect(weekStart("2026-07-05")).toBe("2026-06-29"); // a Sunday
  });

  it("reads typed engine hours into thousandths", () => {
    const cases: [string, number | undefined][] = [
      ["123", 123000],
      ["123,5", 123500],
      ["0.125", 125],
      ["1.2345", undefined],
      ["-1", undefined],
      ["", undefined],
    ];
    for (const [text, want] of cases) expect(parseMilli(text), text).toBe(want);
  });
});
