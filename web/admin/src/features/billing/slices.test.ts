import { describe, expect, it } from "vitest";
import { sliceOf } from "./slices";

describe("sliceOf", () => {
  const all = Array.from({ length: 53 }, (_, i) => i + 1);
  it.each([
    { page: undefined, first: 1, last: 25, at: 1 },
    { page: 2, first: 26, last: 50, at: 2 },
    { page: 3, first: 51, last: 53, at: 3 },
    { page: 9, first: 51, last: 53, at: 3 },
    { page: 0, first: 1, last: 25, at: 1 },
    { page: -4, first: 1, last: 25, at: 1 },
    { page: 2.7, first: 26, last: 50, at: 2 },
  ])("page $page shows $first..$last", ({ page, first, last, at }) => {
    const s = sliceOf(all, page, 25);
    expect(s.rows[0]).toBe(first);
    expect(s.rows.at(-1)).toBe(last);
    expect(s.page).toBe(at);
    expect(s.pages).toBe(3);
  });
  it("an empty list is one empty page", () => {
    expect(sliceOf([], 4, 25)).toEqual({ rows: [], page: 1, pages: 1 });
  });
  it("a list of exactly one page has no second", () => {
    expect(sliceOf(all.slice(0, 25), 2, 25)).toMatchObject({ page: 1, pages: 1 });
  });
});
