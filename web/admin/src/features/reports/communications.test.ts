import { describe, expect, it } from "vitest";
import { audienceOf, audienceValuesOf, instantOf, type AudienceValues } from "./communications";

const none: AudienceValues = audienceValuesOf(undefined);

describe("audienceOf", () => {
  it.each([
    ["an empty form selects by nothing", none, {}],
    ["kinds and terms", { ...none, contract_kinds: ["mooring"], terms: ["annual", "seasonal"] }, { contract_kinds: ["mooring"], terms: ["annual", "seasonal"] }],
    ["holders only when ticked", { ...none, holders: true }, { holders: true }],
    ["present between two days", { ...none, present_from: "2027-05-01", present_to: "2027-05-31" }, { present_from: "2027-05-01", present_to: "2027-05-31" }],
    ["deadlines within whole days", { ...none, with_deadlines_within_days: 30 }, { with_deadlines_within_days: 30 }],
    ["groups, structures and customers picked once each", { ...none, groups: ["g1"], structures: ["s1", "s2"], customer_ids: ["c1", "c2", "c1"] }, { groups: ["g1"], structures: ["s1", "s2"], customer_ids: ["c1", "c2"] }],
  ])("%s", (_, v, want) => expect(audienceOf(v)).toEqual(want));

  it("keeps the members the form does not show, and reads a draft back", () => {
    const kept = { groups: ["g1"], customer_ids: ["c1"], terms: ["monthly" as const] };
    expect(audienceOf({ ...audienceValuesOf(kept), terms: [] }, kept)).toEqual({ groups: ["g1"], customer_ids: ["c1"] });
    expect(audienceValuesOf(kept).terms).toEqual(["monthly"]);
  });

  it("drops what the form took away, and keeps berths picked on a map", () => {
    const kept = { groups: ["g1"], structures: ["s1"], customer_ids: ["c1"], resource_ids: ["b1"], map_id: "m1" };
    expect(audienceOf({ ...audienceValuesOf(kept), groups: [], customer_ids: [] }, kept)).toEqual({ structures: ["s1"], resource_ids: ["b1"], map_id: "m1" });
  });
});

describe("instantOf", () => {
  it.each([["", undefined], ["2027-01-02", undefined], ["2027-13-40T25:00", undefined]])("%j is no instant", (v, want) => expect(instantOf(v)).toBe(want));
  it("reads a local time", () => expect(instantOf("2027-01-02T09:30")).toBe(new Date("2027-01-02T09:30").toISOString()));
});
