import { describe, expect, it } from "vitest";
import type { MapAllocation, MapDocument } from "./api";
import { closureCovers, closureOn, closuresByBerth, layoutOfProposal } from "./closures";
import { addDays, allocationOn, buildRows, byResource, daysBetween, isCivilDate, isReleased, spanOf, type BerthRow } from "./layout";
import { filterRows } from "./OccupancyPage";
import { parsePlannerSearch } from "./search";

describe("civil dates", () => {
  it.each([
    ["2026-12-29", 3, "2027-01-01"],
    ["2028-02-28", 1, "2028-02-29"],
    ["2027-03-01", -1, "2027-02-28"],
    ["2026-03-28", 2, "2026-03-30"], // across the change to summer time
    ["2026-10-24", 2, "2026-10-26"], // and back
  ])("%s plus %i is %s", (d, n, want) => {
    expect(addDays(d, n)).toBe(want);
    expect(daysBetween(d, want)).toBe(n);
  });

  it.each([
    ["2026-02-29", false],
    ["2028-02-29", true],
    ["2026-13-01", false],
    ["26-01-01", false],
    ["2026-01-01", true],
    [undefined, false],
  ])("%s is a civil date: %s", (d, ok) => expect(isCivilDate(d)).toBe(ok));
});

describe("spanOf", () => {
  it.each([
    // first, last, from, count → span
    ["2027-01-01", "2027-01-03", "2027-01-01", 10, { start: 0, end: 2, clippedStart: false, clippedEnd: false }],
    ["2026-12-20", "2027-01-03", "2027-01-01", 10, { start: 0, end: 2, clippedStart: true, clippedEnd: false }],
    ["2027-01-05", "2027-02-03", "2027-01-01", 10, { start: 4, end: 9, clippedStart: false, clippedEnd: true }],
    ["2027-01-10", "2027-01-10", "2027-01-01", 10, { start: 9, end: 9, clippedStart: false, clippedEnd: false }],
    ["2027-01-11", "2027-01-12", "2027-01-01", 10, null],
    ["2026-12-01", "2026-12-31", "2027-01-01", 10, null],
  ])("%s..%s within %s+%i", (first, last, from, count, want) => {
    expect(spanOf({ first_night: first, last_night: last }, from, count)).toEqual(want);
  });
});

function alloc(over: Partial<MapAllocation>): MapAllocation {
  return {
    id: "a",
    resource_id: "b1",
    resource_type: "berth",
    first_night: "2027-01-01",
    last_night: "2027-01-05",
    kind: "contract",
    status: "active",
    version: 1,
    released: [],
    ...over,
  };
}

describe("allocations by berth", () => {
  it("keeps only active stays, in order of first night, and finds the one of a night", () => {
    const list = byResource([
      alloc({ id: "late", first_night: "2027-01-10", last_night: "2027-01-12" }),
      alloc({ id: "early" }),
      alloc({ id: "gone", status: "superseded", first_night: "2027-01-06", last_night: "2027-01-08" }),
      alloc({ id: "other", resource_id: "b2" }),
    ]);
    expect(list.get("b1")!.map((a) => a.id)).toEqual(["early", "late"]);
    expect(allocationOn(list.get("b1"), "2027-01-05")?.id).toBe("early");
    expect(allocationOn(list.get("b1"), "2027-01-07")).toBeUndefined();
    expect(allocationOn(list.get("b3"), "2027-01-01")).toBeUndefined();
  });

  it("tells released nights apart", () => {
    const a = alloc({ released: [{ from: "2027-01-02", to: "2027-01-03" }] });
    expect([1, 2, 3, 4].map((d) => isReleased(a, `2027-01-0${d}`))).toEqual([false, true, true, false]);
  });
});

describe("buildRows", () => {
  const berth = (code: string, structure_id: string | undefined, over: object = {}) =>
    ({ id: `id-${code}`, code, structure_id, active: true, length_cm: 1000, width_cm: 350, ...over }) as MapDocument["berths"][number];
  const map = {
    structures: [
      { id: "quay", code: "Q", name: "Quay", kind: "quay" },
      { id: "pierB", code: "B", kind: "pier", parent_id: "quay" },
      { id: "fingerB1", code: "B-F1", kind: "finger", parent_id: "pierB" },
      { id: "pierA", code: "A", kind: "pier", parent_id: "quay" },
    ] as MapDocument["structures"],
    berths: [
      berth("B-10", "fingerB1"),
      berth("B-2", "pierB"),
      berth("A-1", "pierA", { max_loa_cm: 1200 }),
      berth("X-1", undefined),
      berth("A-2", "pierA", { active: false }),
      berth("Q-1", "quay"),
    ],
  };

  it("groups berths by pier in the map's order, fingers under their pier, loose berths last", () => {
    const rows = buildRows(map, "Other");
    expect(rows.map((r) => (r.kind === "group" ? `[${r.label}]` : r.code))).toEqual(["[Q · Quay]", "Q-1", "[B]", "B-2", "B-10", "[A]", "A-1", "[Other]", "X-1"]);
    expect(rows.find((r) => r.kind === "berth" && r.code === "A-1")).toMatchObject({ maxLoaCm: 1200, group: "A" });
  });

  it("filters by code or pier and by the length a berth takes, keeping the headings of what is left", () => {
    const rows = buildRows(map, "Other");
    const codes = (rs: ReturnType<typeof filterRows>) => rs.map((r) => (r.kind === "group" ? `[${r.label}]` : r.code));
    expect(codes(filterRows(rows, "b", 0))).toEqual(["[B]", "B-2", "B-10"]);
    expect(codes(filterRows(rows, "", 1100))).toEqual(["[A]", "A-1"]);
    expect(codes(filterRows(rows, "zzz", 0))).toEqual([]);
    expect(filterRows(rows, " ", 0)).toEqual(rows);
  });
});

describe("closures", () => {
  const map = {
    structures: [
      { id: "quay", code: "Q", kind: "quay" },
      { id: "pierB", code: "B", kind: "pier", parent_id: "quay" },
      { id: "fingerB1", code: "B-F1", kind: "finger", parent_id: "pierB" },
    ] as MapDocument["structures"],
    berths: [
      { id: "b10", code: "B-10", structure_id: "fingerB1", active: true, length_cm: 1000, width_cm: 350, group_ids: ["g-transit"] },
      { id: "b2", code: "B-2", structure_id: "pierB", active: true, length_cm: 1000, width_cm: 350 },
    ] as MapDocument["berths"],
  };
  const rows = buildRows(map, "Other");
  const b10 = rows.find((r): r is BerthRow => r.kind === "berth" && r.id === "b10")!;
  const b2 = rows.find((r): r is BerthRow => r.kind === "berth" && r.id === "b2")!;
  const period = { from_date: "2027-01-05", to_date: "2027-01-07" };

  // A structure closes its own berths and those of the structures it holds, one level down only.
  it.each([
    ["marina", undefined, true, true],
    ["map", "m1", true, true],
    ["map", "m2", false, false],
    ["structure", "fingerB1", true, false],
    ["structure", "pierB", true, true],
    ["structure", "quay", false, true],
    ["group", "g-transit", true, false],
    ["resource", "b2", false, true],
  ] as const)("%s %s closes B-10: %s, B-2: %s", (scope_type, scope_id, on10, on2) => {
    const c = { scope_type, scope_id, ...period };
    expect([closureCovers(c, b10, "m1"), closureCovers(c, b2, "m1")]).toEqual([on10, on2]);
  });

  it("finds the closure of a night by its inclusive dates", () => {
    const byBerth = closuresByBerth([{ id: "c1", scope_type: "resource" as const, scope_id: "b2", ...period }], rows, "m1");
    expect([...byBerth.keys()]).toEqual(["b2"]);
    expect(["2027-01-04", "2027-01-05", "2027-01-07", "2027-01-08"].map((n) => closureOn(byBerth.get("b2"), n)?.id)).toEqual([undefined, "c1", "c1", undefined]);
  });
});

describe("layoutOfProposal", () => {
  it("places every allocation of the proposal's base: moved ones at their new place, the rest where they lie", () => {
    const body = layoutOfProposal(
      {
        base: [
          { allocation_id: "a", version: 3 },
          { allocation_id: "b", version: 1 },
          { allocation_id: "lost", version: 2 },
        ],
        placements: [{ allocation_id: "a", x_cm: 20 }],
      },
      [
        { allocation_id: "a", version: 3, x_cm: 500, y_cm: 0 },
        { allocation_id: "b", version: 1, x_cm: 900, y_cm: 15, rotation_dd: 900 },
      ],
      "2027-01-05",
    );
    expect(body).toEqual({
      date: "2027-01-05",
      from_night: "2027-01-05",
      base: [
        { allocation_id: "a", version: 3 },
        { allocation_id: "b", version: 1 },
        { allocation_id: "lost", version: 2 },
      ],
      placements: [
        { allocation_id: "a", x_cm: 20, y_cm: 0, rotation_dd: 0 },
        { allocation_id: "b", x_cm: 900, y_cm: 15, rotation_dd: 900 },
      ],
    });
  });
});

describe("parsePlannerSearch", () => {
  it.each([
    [{}, {}],
    [{ from: "2027-01-01", nights: "30", map: "m1", alloc: "a1", day: "2027-01-02" }, { from: "2027-01-01", nights: 30, map: "m1", alloc: "a1", day: "2027-01-02" }],
    [{ from: "2027-02-30", nights: "401" }, {}],
    [{ nights: 0 }, {}],
    [{ nights: 2.5, map: "" }, {}],
    [{ nights: 400 }, { nights: 400 }],
  ])("%o → %o", (input, want) => {
    const got = parsePlannerSearch(input as Record<string, unknown>);
    expect(Object.fromEntries(Object.entries(got).filter(([, v]) => v !== undefined))).toEqual(want);
  });
});
