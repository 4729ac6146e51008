import { describe, expect, it } from "vitest";
import { boxOf, markSize, verdict, type Watched } from "./watch";

describe("verdict", () => {
  it.each<[Watched, string]>([
    [{ physical: "occupied", expectation: "free", discrepancy: true }, "seen_unbooked"],
    [{ physical: "occupied", expectation: "none", discrepancy: true }, "seen_unbooked"],
    [{ physical: "free", expectation: "occupied", discrepancy: true }, "booked_empty"],
    [{ physical: "unknown", expectation: "occupied", discrepancy: true }, "unknown"],
    [{ physical: "unknown", expectation: "occupied", discrepancy: false }, "unknown"],
    // Within its grace period the server does not flag it yet: no mismatch is shown.
    [{ physical: "occupied", expectation: "free", discrepancy: false }, "agrees"],
    [{ physical: "free", expectation: "either", discrepancy: false }, "agrees"],
  ])("%o is %s", (e, want) => expect(verdict(e)).toBe(want));
});

describe("boxOf", () => {
  it("frames the points with the margin", () => {
    expect(boxOf([{ x_cm: 1000, y_cm: 2000 }, { x_cm: 3000, y_cm: 2500 }], 100)).toEqual({ x: 900, y: 1900, w: 2200, h: 700 });
  });
  it("is never empty", () => {
    expect(boxOf([])).toEqual({ x: 0, y: 0, w: 1, h: 1 });
    expect(boxOf([{ x_cm: 5, y_cm: 5 }], 0)).toEqual({ x: 5, y: 5, w: 1, h: 1 });
  });
});

describe("markSize", () => {
  it("keeps neighbouring marks apart, within the bounds", () => {
    const row = [0, 300, 600].map((y) => ({ x_cm: 100, y_cm: y }));
    expect(markSize(row, 50, 1000)).toBe(270);
    expect(markSize(row, 50, 200)).toBe(200);
    expect(markSize([{ x_cm: 0, y_cm: 0 }, { x_cm: 10, y_cm: 0 }], 50, 1000)).toBe(50);
    // Two sensors at one place do not shrink the marks to nothing; a lone one takes the largest.
    expect(markSize([{ x_cm: 0, y_cm: 0 }, { x_cm: 0, y_cm: 0 }, { x_cm: 500, y_cm: 0 }], 50, 1000)).toBe(450);
    expect(markSize([{ x_cm: 0, y_cm: 0 }], 50, 1000)).toBe(1000);
  });
});
