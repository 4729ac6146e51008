import { describe, expect, it } from "vitest";
import { formatCivilDate, formatMoney, formatQuantity, parseMoney, todayIn } from "./money";

const nbsp = (s: string) => s.replace(/[\u00a0\u202f]/g, " ");

describe("money", () => {
  it.each([
    [12345678, "EUR", "it", "123.456,78 €"],
    [123456, "EUR", "it", "1234,56 €"],
    [123456, "EUR", "en", "€1,234.56"],
    [-5, "EUR", "it", "-0,05 €"],
    [0, "EUR", "en", "€0.00"],
    // Beyond what a double holds to the cent.
    [9007199254740991, "EUR", "en", "€90,071,992,547,409.91"],
    [12300, "JPY", "en", "¥123"],
  ])("formats %d cents of %s in %s", (cents, cur, loc, want) => {
    expect(nbsp(formatMoney(cents, cur, loc))).toBe(want);
  });

  it("refuses a fractional amount of cents", () => {
    expect(() => formatMoney(10.5, "EUR", "it")).toThrow(RangeError);
  });

  it.each([
    ["1.234,56", "it", 123456],
    ["1234,5", "it", 123450],
    ["-3", "it", -300],
    ["1,234.56", "en", 123456],
    ["€ 0.10", "en", 10],
    ["0.1", "en", 10],
    ["1,2,3", "en", 123 * 100],
    ["1.005", "en", undefined],
    ["abc", "it", undefined],
    ["", "it", undefined],
  ])("reads %j in %s as %s cents", (text, loc, want) => {
    expect(parseMoney(text, loc)).toBe(want);
  });

  it("formats thousandths and civil dates without a time zone shift", () => {
    expect(formatQuantity(2500, "it")).toBe("2,5");
    expect(formatQuantity(-1, "en")).toBe("-0.001");
    expect(formatCivilDate("2026-03-29", "it")).toBe("29/03/26");
    expect(formatCivilDate("2026-03-29", "en", "long")).toBe("Sunday, March 29, 2026");
    expect(todayIn("Europe/Rome", new Date("2026-12-31T23:30:00Z"))).toBe("2027-01-01");
  });
});
