import { describe, expect, it } from "vitest";
import { slugOf } from "./OrganizationSection";
import { movePhoto } from "./ProfileSection";

describe("slugOf", () => {
  it.each([
    { name: "plain words", in: "Porto Nuovo", want: "porto-nuovo" },
    { name: "accents dropped", in: "Marina di Cala Gonone è bella", want: "marina-di-cala-gonone-e-bella" },
    { name: "punctuation runs become one dash", in: "  Porto -- S. Maria!! ", want: "porto-s-maria" },
    { name: "nothing usable", in: "!!!", want: "" },
  ])("$name", ({ in: name, want }) => {
    expect(slugOf(name)).toBe(want);
  });

  it("keeps to 63 characters", () => {
    expect(slugOf("a".repeat(80))).toHaveLength(63);
  });
});

describe("movePhoto", () => {
  const photos = [
    { file_id: "c", sort: 7 },
    { file_id: "a", sort: 1 },
    { file_id: "b", sort: 3 },
  ];
  const order = (l: { file_id: string; sort: number }[]) => l.map((p) => `${p.file_id}${p.sort}`).join(" ");
  it.each([
    { name: "one earlier", id: "b", by: -1, want: "b1 a2 c3" },
    { name: "one later", id: "a", by: 1, want: "b1 a2 c3" },
    { name: "the first cannot go earlier, the list is renumbered", id: "a", by: -1, want: "a1 b2 c3" },
    { name: "the last cannot go later", id: "c", by: 1, want: "a1 b2 c3" },
    { name: "an unknown photo changes nothing but the numbers", id: "z", by: 1, want: "a1 b2 c3" },
  ])("$name", ({ id, by, want }) => {
    expect(order(movePhoto(photos, id, by))).toBe(want);
  });
});
