import { describe, expect, it } from "vitest";
import { checkShares, parseMillis, sumByHolder } from "./shares";

describe("parseMillis", () => {
  it.each([
    ["250", 250],
    [" 1000 ", 1000],
    ["0", 0],
    ["1001", undefined],
    ["-5", undefined],
    ["12,5", undefined],
    ["", undefined],
    ["abc", undefined],
    ["10000", undefined],
  ])("%j → %j", (text, want) => {
    expect(parseMillis(text)).toBe(want);
  });
});

describe("checkShares", () => {
  it.each([
    { texts: ["500", "500"], sum: 1000, missing: 0, invalid: [], ok: true },
    { texts: ["600", "300"], sum: 900, missing: 100, invalid: [], ok: false },
    { texts: ["700", "400"], sum: 1100, missing: -100, invalid: [], ok: false },
    { texts: ["1000", "x"], sum: 1000, missing: 0, invalid: [1], ok: false },
    { texts: [], sum: 0, missing: 1000, invalid: [], ok: false },
  ])("$texts", ({ texts, ...want }) => {
    expect(checkShares(texts)).toEqual(want);
  });
});

describe("sumByHolder", () => {
  it("adds each holder's rows and keeps the marina's own share last", () => {
    const rows = [
      { customer: { id: "b", display_name: "Bianchi" }, amount_cents: 2005 },
      { amount_cents: 7 },
      { customer: { id: "a", display_name: "Amato" }, amount_cents: 1336 },
      { customer: { id: "b", display_name: "Bianchi" }, amount_cents: -5 },
    ];
    expect(sumByHolder(rows)).toEqual([
      { id: "a", name: "Amato", cents: 1336, rows: 1 },
      { id: "b", name: "Bianchi", cents: 2000, rows: 2 },
      { id: undefined, name: undefined, cents: 7, rows: 1 },
    ]);
  });
});
