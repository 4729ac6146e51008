import { describe, expect, it } from "vitest";
import { summariseRun } from "./utilities";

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
