import { describe, expect, it } from "vitest";
import { blankFeeRow, feeRowsFromText, feeRowsToText, parseMetres } from "./feeRows";

const row = (over: Partial<ReturnType<typeof blankFeeRow>>) => ({ ...blankFeeRow(), ...over });

describe("fee table rows", () => {
  it.each([
    ["10", 1000],
    ["9,99", 999],
    ["12.5", 1250],
    ["", undefined],
    ["-1", undefined],
    ["1,234", undefined],
  ])("%s m is %s cm", (text, cm) => expect(parseMetres(text)).toBe(cm));

  it("turns length bands into centimetres and cents, an empty end being no end", () => {
    const got = feeRowsFromText("per_length_band", [row({ from: "0", to: "10", amount: "500,00" }), row({ from: "10", to: "", amount: "900" })], "it-IT");
    expect(got).toEqual({
      rows: [
        { from_cm: 0, to_cm: 1000, amount_cents: 50000 },
        { from_cm: 1000, amount_cents: 90000 },
      ],
      errors: {},
    });
  });

  it("names the first problem of each row", () => {
    const rows = [row({ from: "10", to: "8", amount: "1" }), row({ from: "x", amount: "1" }), row({ amount: "" }), row({ category: null, amount: "5" })];
    expect(Object.values(feeRowsFromText("per_length_band", rows.slice(0, 3), "it-IT").errors)).toEqual(["to", "from", "amount"]);
    expect(Object.values(feeRowsFromText("per_category", rows.slice(3), "it-IT").errors)).toEqual(["category"]);
    expect(feeRowsFromText("per_m2_berth", [row({ rate: "-2" })], "it-IT").rows).toEqual([]);
  });

  it("reads back what the server keeps", () => {
    const text = feeRowsToText([{ from_cm: 0, to_cm: 1050, amount_cents: 50000 }, { rate_cents_per_m2: 1250 }], "it-IT");
    expect(text.map((r) => [r.from, r.to, r.amount, r.rate])).toEqual([
      ["0", "10,5", "500,00", ""],
      ["", "", "", "12,50"],
    ]);
  });
});
