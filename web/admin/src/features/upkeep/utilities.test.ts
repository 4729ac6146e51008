import { describe, expect, it } from "vitest";
import { parseThousandths, summariseRun } from "./utilities";

describe("summariseRun", () => {
  it("gathers by contract and kind, sums the thousandths, and puts what no contract holds last", () => {
    const a = { id: "a", code: "C-2" };
    const b = { id: "b", code: "C-1" };
    const rows = summariseRun([
      { kind: "power", qty_milli: 100, contract: a },
      { kind: "power", qty_milli: 200 },
      { kind: "water", qty_milli: 1, contract: a },
      { kind: "power", qty_milli: 2500, contract: a },
      { kind: "power", qty_milli: 5, contract: b },
    ]);
    expect(rows).toEqual([
      { key: "b", contract: "C-1", count: 1, byKind: [{ kind: "power", qty: 5 }] },
      { key: "a", contract: "C-2", count: 3, byKind: [{ kind: "power", qty: 2600 }, { kind: "water", qty: 1 }] },
      { key: "", contract: undefined, count: 1, byKind: [{ kind: "power", qty: 200 }] },
    ]);
  });

  it("is empty with nothing waiting", () => {
    expect(summariseRun([])).toEqual([]);
  });
});

describe("parseThousandths", () => {
  it.each<[string, "," | ".", number | undefined]>([
    ["12,5", ",", 12500],
    ["12.5", ",", 12500],
    ["1.234,5", ",", 1234500],
    ["1.234", ",", 1234000],
    ["0,001", ",", 1],
    ["7", ",", 7000],
    ["12.5", ".", 12500],
    ["1,234.5", ".", 1234500],
    ["12,3456", ",", undefined],
    ["-3", ",", undefined],
    ["abc", ",", undefined],
    ["", ",", undefined],
  ])("%s (%s) is %s", (text, decimal, want) => expect(parseThousandths(text, decimal)).toBe(want));
});
