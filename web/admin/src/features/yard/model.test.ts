import { describe, expect, it } from "vitest";
import { actionBetween, daysFrom, issueLine, mondayOf, movesFrom, parseHours, slotTime } from "./model";

describe("the board's moves", () => {
  it.each([
    ["planned", "in_progress", "start"],
    ["in_progress", "on_hold", "hold"],
    ["on_hold", "in_progress", "resume"],
    ["in_progress", "completed", "complete"],
    ["completed", "in_progress", "reopen"],
    ["completed", "delivered", "deliver"],
    ["planned", "completed", undefined],
    ["delivered", "invoiced", undefined],
    ["completed", "invoiced", undefined],
    ["on_hold", "completed", undefined],
    ["planned", "planned", undefined],
  ] as const)("%s → %s is %s", (from, to, want) => {
    expect(actionBetween(from, to)).toBe(want);
  });

  it("an invoiced or cancelled order has no move on the board", () => {
    expect(movesFrom("invoiced")).toEqual([]);
    expect(movesFrom("cancelled")).toEqual([]);
    expect(movesFrom("planned").map((m) => m.action)).toEqual(["start", "cancel"]);
  });
});

describe("dates and hours", () => {
  it("days run across a month's and a year's end", () => {
    expect(daysFrom("2026-12-30", 4)).toEqual(["2026-12-30", "2026-12-31", "2027-01-01", "2027-01-02"]);
    expect(mondayOf("2027-01-03")).toBe("2026-12-28");
    expect(mondayOf("2026-12-28")).toBe("2026-12-28");
  });

  it.each([
    ["7,5", 7500],
    ["8", 8000],
    ["0.25", 250],
    ["1,125", 1125],
    ["0", undefined],
    ["-2", undefined],
    ["1,2345", undefined],
    ["abc", undefined],
    ["", undefined],
  ] as const)("hours %j are %s thousandths", (text, want) => {
    expect(parseHours(text)).toBe(want);
  });

  it("slots are quarter hours", () => {
    expect(slotTime(0)).toBe("00:00");
    expect(slotTime(30)).toBe("07:30");
    expect(slotTime(95)).toBe("23:45");
  });
});

describe("the package line a formula issue is about", () => {
  it.each([
    ["lines[0].qty_formula", 0],
    ["lines[12].price_formula", 12],
    ["lines[3].task.checklist[1]", 3],
    ["job_vars", undefined],
    ["formula", undefined],
    ["xlines[1].qty_formula", undefined],
    ["lines[].qty_formula", undefined],
    [undefined, undefined],
  ] as const)("%s → %s", (field, want) => {
    expect(issueLine(field)).toBe(want);
  });
});
