import { describe, expect, it } from "vitest";
import { addDays, cmToFeet, countdown, formatMetres, metresToCm } from "./units";

describe("metresToCm", () => {
  it.each([
    ["12", 1200],
    ["12,5", 1250],
    ["12.05", 1205],
    [" 4,99 ", 499],
    ["0,01", 1],
    ["0", undefined],
    ["12,345", undefined],
    ["-3", undefined],
    ["1e2", undefined],
    ["", undefined],
    ["1000", undefined],
  ])("%j → %j", (text, cm) => {
    expect(metresToCm(text)).toBe(cm);
  });
});

describe("lengths and times", () => {
  it("writes metres with the locale's separator and two decimals", () => {
    expect(formatMetres(1205, "it")).toBe("12,05 m");
    expect(formatMetres(400, "en")).toBe("4.00 m");
  });
  it("rounds feet half up", () => {
    expect(cmToFeet(1200)).toBe(39);
    expect(cmToFeet(1524)).toBe(50);
    expect(cmToFeet(1539)).toBe(50);
  });
  it("counts down to zero and no further", () => {
    expect(countdown(1_000_000 + 125_000, 1_000_000)).toBe("2:05");
    expect(countdown(1_000_000 + 400, 1_000_000)).toBe("0:01");
    expect(countdown(1_000_000, 1_000_500)).toBe("0:00");
  });
  it("adds days across months and leap years", () => {
    expect(addDays("2028-02-28", 1)).toBe("2028-02-29");
    expect(addDays("2027-12-31", 1)).toBe("2028-01-01");
  });
});
