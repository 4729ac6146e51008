import { describe, expect, it } from "vitest";
import { validateNewQuoteSearch, validateYardSearch } from "./search";

describe("the yard's address", () => {
  it.each([
    [{}, {}],
    [{ tab: "planner", from: "2026-12-28" }, { tab: "planner", from: "2026-12-28" }],
    [{ tab: "nope", status: "sent" }, { status: "sent" }],
    [{ tab: "lifting", day: "28/12/2026" }, { tab: "lifting" }],
    [{ status: "paid", ts: "approved" }, { ts: "approved" }],
    [{ cursor: "" }, {}],
    [{ cursor: "x".repeat(500) }, { cursor: "x".repeat(200) }],
    [{ from: 20261228 }, {}],
  ])("%j is read as %j", (raw, want) => {
    expect(validateYardSearch(raw)).toEqual(want);
  });

  it("a new quote starts from ids only", () => {
    expect(validateNewQuoteSearch({ customer: "01a2-c3", vessel: "v1" })).toEqual({ customer: "01a2-c3", vessel: "v1" });
    expect(validateNewQuoteSearch({ customer: "../x", vessel: 7 })).toEqual({});
  });
});
