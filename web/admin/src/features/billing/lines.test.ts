import { describe, expect, it } from "vitest";
import { mulRat, parseQuantity, priceLine } from "./lines";

describe("priceLine", () => {
  const cases: { name: string; args: Parameters<typeof priceLine>; want: [number, number, number] }[] = [
    { name: "VAT on top of the net", args: [1500, 1000, 0, 2200, false], want: [1500, 330, 1830] },
    { name: "price including VAT", args: [1000, 12200, 0, 2200, true], want: [10000, 2200, 12200] },
    { name: "included VAT rounded", args: [1000, 100, 0, 2200, true], want: [82, 18, 100] },
    { name: "discount before VAT", args: [2000, 500, 200, 2200, false], want: [800, 176, 976] },
    { name: "exempt line", args: [3000, 2500, 0, 0, false], want: [7500, 0, 7500] },
    { name: "half a cent rounds to even, down", args: [500, 1, 0, 0, false], want: [0, 0, 0] },
    { name: "half a cent rounds to even, up", args: [1500, 1, 0, 0, false], want: [2, 0, 2] },
  ];
  for (const c of cases)
    it(c.name, () => {
      const r = priceLine(...c.args);
      expect([r.net_cents, r.vat_cents, r.gross_cents]).toEqual(c.want);
    });
});

describe("mulRat", () => {
  it("rounds negative halves to even as the positive ones", () => {
    expect(mulRat(-5n, 1n, 2n)).toBe(-2n);
    expect(mulRat(-7n, 1n, 2n)).toBe(-4n);
    expect(mulRat(7n, 1n, 2n)).toBe(4n);
  });
});

describe("parseQuantity", () => {
  const cases: [string, string, number | undefined][] = [
    ["1", "it-IT", 1000],
    ["1,5", "it-IT", 1500],
    ["0,125", "it-IT", 125],
    ["2.25", "en-GB", 2250],
    ["1,2345", "it-IT", undefined],
    ["0", "it-IT", undefined],
    ["-1", "it-IT", undefined],
    ["abc", "it-IT", undefined],
    ["", "it-IT", undefined],
  ];
  for (const [text, locale, want] of cases) it(`${JSON.stringify(text)} in ${locale}`, () => expect(parseQuantity(text, locale)).toBe(want));
});
