import { describe, expect, it } from "vitest";
import { addItem, countedOf, differenceOf, parseQuantity, setQuantity } from "./cart";

const fuel = { itemId: "f", code: "FUEL", name: "Gasolio", unit: "piece" };
const night = { itemId: "n", code: "NIGHT", name: "Notte", unit: "night" };

describe("the basket", () => {
  it("adds, grows, sets and removes lines", () => {
    let lines = addItem([], fuel);
    lines = addItem(lines, night);
    lines = addItem(lines, fuel);
    expect(lines.map((l) => [l.itemId, l.qtyMilli])).toEqual([
      ["f", 2000],
      ["n", 1000],
    ]);
    lines = setQuantity(lines, "f", 12_500);
    expect(lines[0]?.qtyMilli).toBe(12_500);
    expect(setQuantity(lines, "n", 0).map((l) => l.itemId)).toEqual(["f"]);
  });

  it.each([
    ["2", 2000],
    ["1,5", 1500],
    ["12.250", 12_250],
    [" 3 ", 3000],
    ["0", undefined],
    ["0,000", undefined],
    ["-1", undefined],
    ["1,2345", undefined],
    ["abc", undefined],
    ["", undefined],
  ])("reads the quantity %j", (text, want) => {
    expect(parseQuantity(text)).toBe(want);
  });
});

describe("the count at closing", () => {
  const expected = [
    { method: "cash", amount_cents: 13_000 },
    { method: "card_pos", amount_cents: 4000 },
  ];
  it("sends every expected method, a blank one as 0, and the difference the server will store", () => {
    const counted = countedOf(expected, { cash: 12_950 });
    expect(counted).toEqual([
      { method: "cash", amount_cents: 12_950 },
      { method: "card_pos", amount_cents: 0 },
    ]);
    expect(differenceOf(expected, counted)).toBe(-4050);
    expect(differenceOf(expected, countedOf(expected, { cash: 13_000, card_pos: 4000 }))).toBe(0);
  });
});
