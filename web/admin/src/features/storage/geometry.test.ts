import { describe, expect, it } from "vitest";
import { blockers, cellRect, cornerAt, hullPath, hullRect } from "./geometry";

describe("hullRect", () => {
  it.each([
    { name: "along X", p: { x_cm: 100, y_cm: 50, rotation_dd: 0 }, want: { x: 100, y: 50, w: 1200, h: 400 } },
    { name: "turned round", p: { x_cm: 100, y_cm: 50, rotation_dd: 1800 }, want: { x: 100, y: 50, w: 1200, h: 400 } },
    { name: "a quarter turn swaps length and beam", p: { x_cm: 0, y_cm: 0, rotation_dd: 900 }, want: { x: 0, y: 0, w: 400, h: 1200 } },
    { name: "three quarters", p: { x_cm: 0, y_cm: 0, rotation_dd: 2700 }, want: { x: 0, y: 0, w: 400, h: 1200 } },
    { name: "no rotation given", p: { x_cm: 0, y_cm: 0 }, want: { x: 0, y: 0, w: 1200, h: 400 } },
    { name: "in the tray (no place)", p: { rotation_dd: 0 }, want: undefined },
    { name: "only one coordinate", p: { x_cm: 10 }, want: undefined },
  ])("$name", ({ p, want }) => {
    expect(hullRect(p, 1200, 400)).toEqual(want);
  });

  it("draws nothing for a boat without a size", () => {
    expect(hullRect({ x_cm: 0, y_cm: 0 }, 0, 400)).toBeUndefined();
    expect(hullRect({ x_cm: 0, y_cm: 0 }, 1200, undefined)).toBeUndefined();
  });
});

describe("cellRect", () => {
  it("numbers cells row by row", () => {
    expect(cellRect(0, 10, 100)).toEqual({ x: 0, y: 0, w: 100, h: 100 });
    expect(cellRect(9, 10, 100)).toEqual({ x: 900, y: 0, w: 100, h: 100 });
    expect(cellRect(10, 10, 100)).toEqual({ x: 0, y: 100, w: 100, h: 100 });
    expect(cellRect(23, 10, 50)).toEqual({ x: 150, y: 100, w: 50, h: 50 });
  });
});

describe("hullPath", () => {
  it("stays inside the rectangle whatever the rotation", () => {
    const r = { x: 10, y: 20, w: 300, h: 100 };
    for (const rot of [0, 1800]) {
      const nums = hullPath(r, rot).match(/-?\d+(\.\d+)?/g)!.map(Number);
      expect(Math.min(...nums)).toBeGreaterThanOrEqual(10);
      expect(Math.max(...nums)).toBeLessThanOrEqual(310);
    }
  });
});

describe("blockers", () => {
  it("keeps the blocked entries, each blocker once, and never a boat blocking itself", () => {
    const got = blockers([
      { allocation_id: "a", accessible: false, blocking: ["b", "c"] },
      { allocation_id: "a", accessible: false, blocking: ["c", "a"] },
      { allocation_id: "b", accessible: true, blocking: [] },
      { allocation_id: "d", accessible: false, blocking: [] },
    ]);
    expect([...got.entries()]).toEqual([["a", ["b", "c"]]]);
  });
});

describe("cornerAt", () => {
  // A floor of 10 × 6 cells of 100 cm, a hull of 1200 × 400 cm would not fit; this one is 400 × 200.
  it.each([
    { name: "centred on the point, on whole cells", at: { x: 520, y: 310 }, want: { x_cm: 300, y_cm: 200 } },
    { name: "rounds to the nearest cell", at: { x: 560, y: 360 }, want: { x_cm: 400, y_cm: 300 } },
    { name: "kept off the left and top edges", at: { x: 10, y: 10 }, want: { x_cm: 0, y_cm: 0 } },
    { name: "kept inside the right and bottom edges", at: { x: 990, y: 590 }, want: { x_cm: 600, y_cm: 400 } },
  ])("$name", ({ at, want }) => {
    expect(cornerAt(at, 400, 200, 10, 6, 100)).toEqual(want);
  });

  it("keeps a hull larger than the floor at its corner", () => {
    expect(cornerAt({ x: 500, y: 300 }, 1200, 800, 10, 6, 100)).toEqual({ x_cm: 0, y_cm: 0 });
  });

  it("keeps a hull of part cells on the floor", () => {
    // 450 cm wide on 1000: the farthest whole-cell corner that still fits is 500.
    expect(cornerAt({ x: 990, y: 0 }, 450, 100, 10, 6, 100)).toEqual({ x_cm: 500, y_cm: 0 });
  });
});
