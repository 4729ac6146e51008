import { describe, expect, it } from "vitest";
import type { Schemas } from "@vorlo/shared/api/client";
import {
  addOutline,
  inUseIssues,
  newPedestal,
  collinear,
  formatDegrees,
  outlinesOf,
  parseDegrees,
  removeVertex,
  appendElements,
  applyRect,
  calibrated,
  draftOf,
  freshPrefix,
  issuesByRef,
  issuesOfProblem,
  moveElement,
  movePoint,
  newBerth,
  normaliseRotation,
  rectHandles,
  removeElement,
  reshapeRect,
  snap,
  type MapDraft,
  type MapIssue,
} from "./editing";

function doc(): Schemas["MapDocument"] {
  return {
    id: "m1",
    version: 3,
    updated_at: "2026-01-01T00:00:00Z",
    background: null,
    concession_outline: null,
    georef: null,
    decorations: [],
    dynamic_areas: [],
    land_polygons: [],
    land_resources: [],
    pedestals: [],
    water_polygons: [],
    grid_cm: 50,
    width_cm: 10000,
    height_cm: 8000,
    icon: "",
    kind: "water",
    name: { it: "Acqua" },
    sort_order: 0,
    structures: [
      { id: "s1", code: "A", kind: "pier", points: [{ x: 0, y: 0 }, { x: 0, y: 3000 }], width_cm: 300 },
      { id: "f1", code: "A-F1", kind: "finger", parent_id: "s1", rect: { anchor: { x: 150, y: 500 }, width_cm: 60, length_cm: 700, rotation_dd: 0 } },
    ],
    berths: [],
  };
}

function draftWithBerth(): MapDraft {
  const d = draftOf(doc());
  const b = { ...newBerth(d, { x: 150, y: 100 }), id: "b1", structure_id: "s1", side: "right" as const };
  return { ...d, berths: [b] };
}

describe("draft editing", () => {
  it("leaves the record's id, version and time out of the draft and copies the rest", () => {
    const source = doc();
    const d = draftOf(source);
    expect(d).not.toHaveProperty("id");
    expect(d).not.toHaveProperty("version");
    expect(d).not.toHaveProperty("updated_at");
    d.structures[0]!.code = "Z";
    expect(source.structures[0]!.code).toBe("A");
  });

  it.each([
    [124, 50, 100],
    [125, 50, 150],
    [-74, 50, -50],
    [-76, 50, -100],
    [33.4, 0, 33],
    [33.6, -5, 34],
  ])("snaps %d to a grid of %d as %d", (v, grid, want) => {
    expect(snap(v, grid)).toBe(want);
  });

  it.each([
    [0, 0],
    [3600, 0],
    [3601, 1],
    [-1, 3599],
    [-3600, 0],
    [7250, 50],
  ])("brings the rotation %d into 0..3599 as %d", (v, want) => {
    expect(normaliseRotation(v)).toBe(want);
  });

  it("moves a berth's anchor, an axis's points and a rectangle's anchor, and nothing else", () => {
    const d = draftWithBerth();
    const b = moveElement(d, { kind: "berth", ref: "b1" }, 50, -100);
    expect(b.berths[0]!.anchor).toEqual({ x: 200, y: 0 });
    expect(b.structures).toBe(d.structures);
    const s = moveElement(d, { kind: "structure", ref: "s1" }, 100, 0);
    expect(s.structures[0]!.points).toEqual([{ x: 100, y: 0 }, { x: 100, y: 3000 }]);
    expect(s.structures[1]).toBe(d.structures[1]);
    const f = moveElement(d, { kind: "structure", ref: "f1" }, 0, 50);
    expect(f.structures[1]!.rect!.anchor).toEqual({ x: 150, y: 550 });
    expect(moveElement(d, { kind: "berth", ref: "b1" }, 0, 0)).toBe(d);
  });

  it("takes a pier out with the links of what hung from it, so no reference points at nothing", () => {
    const d = removeElement(draftWithBerth(), { kind: "structure", ref: "s1" });
    expect(d.structures.map((s) => s.id)).toEqual(["f1"]);
    expect(d.structures[0]!.parent_id).toBeUndefined();
    expect(d.berths[0]!.structure_id).toBeUndefined();
    expect(d.berths[0]!.side).toBe("none");
  });

  it("gives each generator run a key prefix no element uses yet", () => {
    const d = draftWithBerth();
    expect(freshPrefix(d, "g")).toBe("g1:");
    const once = appendElements(d, {
      berths: [{ ...d.berths[0]!, id: undefined, key: "g1:b1" }],
      structures: [{ key: "g1:s1", code: "Z", kind: "pier" }],
      pedestals: [],
      dynamic_areas: [],
      land_resources: [],
      decorations: [],
    });
    expect(once.berths).toHaveLength(2);
    expect(once.structures).toHaveLength(3);
    expect(freshPrefix(once, "g")).toBe("g2:");
  });

  it("marks each element named by an issue with the worst of its issues", () => {
    const issue = (severity: "error" | "warning", refs: string[]): MapIssue => ({ code: "x", element_type: "berth", refs, severity });
    const m = issuesByRef([issue("warning", ["a", "b"]), issue("error", ["b", "c"]), issue("warning", ["c"])]);
    expect(Object.fromEntries(m)).toEqual({ a: "warning", b: "error", c: "error" });
  });

  it("reads the issues of a refused save, and only of that refusal", () => {
    const issues = [{ code: "berth_overlap", severity: "error", element_type: "berth", refs: ["a", "b"] }, { code: 3 }];
    expect(issuesOfProblem({ type: "map_invalid", issues })).toEqual([issues[0]]);
    expect(issuesOfProblem({ type: "version_conflict", issues })).toBeUndefined();
    expect(issuesOfProblem({ type: "map_invalid" })).toBeUndefined();
  });
});

describe("grips", () => {
  // A berth along x from (1000, 1000): 1000 long, 400 wide, on a 50 cm grid.
  const east = { anchor: { x: 1000, y: 1000 }, rotation_dd: 0, width_cm: 400, length_cm: 1000 };
  // The same berth pointing down the screen (90°).
  const south = { ...east, rotation_dd: 900 };
  it.each([
    ["length follows the pointer along the berth, snapped", east, "length", { x: 2230, y: 1400 }, { length_cm: 1250 }],
    ["length never falls below one grid step", east, "length", { x: 900, y: 1000 }, { length_cm: 50 }],
    ["width grows on both sides at once", east, "width", { x: 1500, y: 1310 }, { width_cm: 600 }],
    ["width measures across a turned berth", south, "width", { x: 760, y: 1500 }, { width_cm: 500 }],
    ["length measures along a turned berth", south, "length", { x: 1300, y: 1820 }, { length_cm: 800 }],
    ["the turn points at the pointer in 5° steps", east, "rotate", { x: 1000, y: 2000 }, { rotation_dd: 900 }],
    ["a turn upwards wraps into 0..3599", east, "rotate", { x: 1000 + 866, y: 1000 - 500 }, { rotation_dd: 3300 }],
    ["a turn rounds to the nearest step", east, "rotate", { x: 1000 + 1000, y: 1000 + 40 }, { rotation_dd: 0 }],
  ] as const)("%s", (_name, r, handle, p, want) => {
    expect(reshapeRect(r, handle, p, 50)).toEqual(want);
  });

  it("turns in fine steps when asked and not at all at the anchor itself", () => {
    expect(reshapeRect(east, "rotate", { x: 1000 + 1000, y: 1000 + 40 }, 50, 10)).toEqual({ rotation_dd: 20 });
    expect(reshapeRect(east, "rotate", { x: 1000, y: 1000 }, 50)).toEqual({});
  });

  it("puts the grips at the far end, the side and beyond the end of a turned rectangle", () => {
    const h = rectHandles(south, 30);
    expect(h.length.x).toBeCloseTo(1000);
    expect(h.length.y).toBeCloseTo(2000);
    expect(h.width.x).toBeCloseTo(800);
    expect(h.width.y).toBeCloseTo(1500);
    expect(h.rotate.y).toBeCloseTo(2030);
    expect(rectHandles(south, 30, 12).width.x).toBeCloseTo(788);
  });

  it("reshapes a berth's own fields and a finger's rectangle, and stretches a pier by one end", () => {
    const d = draftWithBerth();
    const b = applyRect(d, { kind: "berth", ref: "b1" }, { length_cm: 1200, rotation_dd: 900 });
    expect(b.berths[0]).toMatchObject({ length_cm: 1200, rotation_dd: 900, anchor: { x: 150, y: 100 } });
    const f = applyRect(d, { kind: "structure", ref: "f1" }, { width_cm: 80 });
    expect(f.structures[1]!.rect).toEqual({ anchor: { x: 150, y: 500 }, width_cm: 80, length_cm: 700, rotation_dd: 0 });
    expect(applyRect(d, { kind: "structure", ref: "s1" }, { width_cm: 80 })).toBe(d);
    const p = movePoint(d, { kind: "structure", ref: "s1" }, 1, { x: 1010, y: 3480 }, 50);
    expect(p.structures[0]!.points).toEqual([{ x: 0, y: 0 }, { x: 1000, y: 3500 }]);
    expect(movePoint(d, { kind: "structure", ref: "s1" }, 2, { x: 0, y: 0 }, 50)).toBe(d);
  });
});

describe("the plan image's calibration", () => {
  const bg: Schemas["MapBackground"] = { file_id: "f", content_type: "image/png", width_px: 2000, height_px: 1000, opacity_pct: 60, origin: { x: 0, y: 0 }, rotation_dd: 0, scale_mcm_per_px: 1000, visible: true };
  // Where a pixel of the image lands with the background as the canvas draws it.
  const land = (b: Schemas["MapBackground"], p: { x: number; y: number }) => {
    const r = (b.rotation_dd / 10) * (Math.PI / 180);
    const k = b.scale_mcm_per_px / 1000;
    return { x: b.origin.x + Math.cos(r) * p.x * k - Math.sin(r) * p.y * k, y: b.origin.y + Math.sin(r) * p.x * k + Math.cos(r) * p.y * k };
  };
  it.each([
    ["scaled and shifted", { px: { x: 100, y: 100 }, at: { x: 1500, y: 2500 } }, { px: { x: 1100, y: 100 }, at: { x: 6500, y: 2500 } }, 5000, 0],
    ["turned a quarter", { px: { x: 0, y: 0 }, at: { x: 10000, y: 0 } }, { px: { x: 100, y: 0 }, at: { x: 10000, y: 300 } }, 3000, 900],
    ["turned back a little", { px: { x: 200, y: 50 }, at: { x: 800, y: 900 } }, { px: { x: 900, y: 400 }, at: { x: 4000, y: 1500 } }, undefined, undefined],
  ] as const)("puts both points where they belong when %s", (_n, a, b, scale, rot) => {
    const c = calibrated(bg, a, b)!;
    if (scale !== undefined) expect(c.scale_mcm_per_px).toBe(scale);
    if (rot !== undefined) expect(c.rotation_dd).toBe(rot);
    for (const t of [a, b]) {
      const p = land(c, t.px);
      expect(Math.abs(p.x - t.at.x)).toBeLessThan(3);
      expect(Math.abs(p.y - t.at.y)).toBeLessThan(3);
    }
    expect(c.file_id).toBe("f");
  });
  it("refuses two points that coincide", () => {
    const a = { px: { x: 1, y: 1 }, at: { x: 0, y: 0 } };
    expect(calibrated(bg, a, { px: { x: 1, y: 1 }, at: { x: 5, y: 5 } })).toBeUndefined();
    expect(calibrated(bg, a, { px: { x: 9, y: 1 }, at: { x: 0, y: 0 } })).toBeUndefined();
  });
});

describe("areas, land places, pedestals and the map's outlines", () => {
  function full(): MapDraft {
    const d = draftOf(doc());
    return {
      ...d,
      water_polygons: [[{ x: 0, y: 0 }, { x: 5000, y: 0 }, { x: 5000, y: 5000 }]],
      dynamic_areas: [
        { id: "a1", code: "S", kind: "surface", active: true, blocked_cells: [], exits: [], grid_rotation_dd: 0, group_ids: [], outline: [{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 100, y: 100 }, { x: 0, y: 100 }] },
        { id: "a2", code: "L", kind: "linear", active: true, blocked_cells: [], exits: [], grid_rotation_dd: 0, group_ids: [], structure_id: "s1", side: "left", from_cm: 0, to_cm: 1000 },
      ],
      land_resources: [{ id: "l1", code: "P1", kind: "parking", active: true, anchor: { x: 10, y: 20 }, attributes: [], group_ids: [], length_cm: 500, width_cm: 250, rotation_dd: 0 }],
      pedestals: [{ id: "p1", code: "C1", position: { x: 300, y: 400 }, meters: [], sockets: [] }],
    };
  }

  it.each([
    ["area", "a1", (d: MapDraft) => d.dynamic_areas[0]!.outline![2], { x: 150, y: 50 }],
    ["land", "l1", (d: MapDraft) => d.land_resources[0]!.anchor, { x: 60, y: -30 }],
    ["pedestal", "p1", (d: MapDraft) => d.pedestals[0]!.position, { x: 350, y: 350 }],
    ["outline", "water:0", (d: MapDraft) => d.water_polygons[0]![1], { x: 5050, y: -50 }],
  ] as const)("moves a %s by its whole shape", (kind, ref, at, want) => {
    const d = full();
    const m = moveElement(d, { kind, ref }, 50, -50);
    expect(at(m)).toEqual(want);
    // Only the element moved.
    expect(m.berths).toBe(d.berths);
    expect(m.structures).toBe(d.structures);
  });

  it("leaves an area along a structure where its structure puts it", () => {
    const d = full();
    const m = moveElement(d, { kind: "area", ref: "a2" }, 50, 50);
    expect(m.dynamic_areas[1]).toEqual(d.dynamic_areas[1]);
  });

  it("stretches an outline by one corner, snapped, and keeps a polygon at three corners", () => {
    const d = full();
    const m = movePoint(d, { kind: "area", ref: "a1" }, 1, { x: 124, y: 26 }, 50);
    expect(m.dynamic_areas[0]!.outline![1]).toEqual({ x: 100, y: 50 });
    const w = movePoint(d, { kind: "outline", ref: "water:0" }, 2, { x: 6010, y: 4990 }, 50);
    expect(w.water_polygons[0]).toEqual([{ x: 0, y: 0 }, { x: 5000, y: 0 }, { x: 6000, y: 5000 }]);
    expect(removeVertex(d, { kind: "outline", ref: "water:0" }, 0)).toBe(d);
    const three = removeVertex(d, { kind: "area", ref: "a1" }, 3);
    expect(three.dynamic_areas[0]!.outline).toHaveLength(3);
    expect(removeVertex(d, { kind: "structure", ref: "s1" }, 0)).toBe(d);
    expect(movePoint(d, { kind: "outline", ref: "land:4" }, 0, { x: 1, y: 1 }, 50)).toBe(d);
  });

  it("adds drawn outlines to their family, the concession's in place of the old one, and takes them out", () => {
    const pts = [{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 0, y: 100 }];
    const d = full();
    expect(addOutline(d, "land", pts.slice(0, 2))).toEqual({ draft: d });
    const w = addOutline(d, "water", pts);
    expect(w.ref).toBe("water:1");
    expect(w.draft.water_polygons).toHaveLength(2);
    const c1 = addOutline(w.draft, "concession", pts);
    const c2 = addOutline(c1.draft, "concession", [...pts, { x: 50, y: 50 }]);
    expect(c2.ref).toBe("concession");
    expect(c2.draft.concession_outline).toHaveLength(4);
    expect(outlinesOf(c2.draft).map((o) => `${o.ref}/${o.n}/${o.points}`)).toEqual(["water:0/1/3", "water:1/2/3", "concession/1/4"]);
    const gone = removeElement(c2.draft, { kind: "outline", ref: "water:0" });
    expect(gone.water_polygons).toEqual([pts]);
    expect(removeElement(gone, { kind: "outline", ref: "concession" }).concession_outline).toBeNull();
  });

  it("takes out an area, a land place and a pedestal and nothing else", () => {
    const d = full();
    for (const [kind, ref] of [["area", "a1"], ["land", "l1"], ["pedestal", "p1"]] as const) {
      const m = removeElement(d, { kind, ref });
      const left = m.dynamic_areas.length + m.land_resources.length + m.pedestals.length;
      expect(left, kind).toBe(3);
      expect(m.structures).toBe(d.structures);
    }
  });
});

describe("the georeference's coordinates", () => {
  it.each([
    ["40.9101", 90, 409101000],
    ["40,9101", 90, 409101000],
    ["-0.0000005", 90, -5],
    ["  9.5402 ", 180, 95402000],
    ["45.12345675", 90, 451234568],
    ["45.12345665", 90, 451234566],
    ["45.123456651", 90, 451234567],
    ["45.12345676", 90, 451234568],
    ["90", 90, 900000000],
    ["-180", 180, -1800000000],
    ["12.", 90, 120000000],
  ] as const)("reads %s as %d", (text, limit, want) => {
    expect(parseDegrees(text, limit)).toBe(want);
  });

  it.each([["", 90], ["abc", 90], ["45 .1", 90], ["1/2", 90], ["90.0000001", 90], ["180.0000001", 180], ["1e0", 90], ["1.2.3", 90]] as const)(
    "refuses %j",
    (text, limit) => {
      expect(parseDegrees(text, limit)).toBeUndefined();
    },
  );

  it.each([
    [451234567, "45.1234567"],
    [-5, "-0.0000005"],
    [0, "0.0000000"],
    [-1800000000, "-180.0000000"],
  ])("writes %d as %s, and reads it back", (e7, text) => {
    expect(formatDegrees(e7)).toBe(text);
    expect(parseDegrees(text, 180)).toBe(e7);
  });

  it("finds three points that make no triangle", () => {
    expect(collinear([{ x: 0, y: 0 }, { x: 60000, y: 0 }, { x: 0, y: 40000 }])).toBe(false);
    expect(collinear([{ x: 0, y: 0 }, { x: 100, y: 100 }, { x: 300, y: 300 }])).toBe(true);
    expect(collinear([{ x: 5, y: 5 }, { x: 5, y: 5 }, { x: 0, y: 9 }])).toBe(true);
    expect(collinear([{ x: 0, y: 0 }, { x: 1, y: 0 }])).toBe(true);
  });
});

describe("the save's refusals and new pedestals", () => {
  it("lays an in-use refusal onto the elements it names, and nothing else", () => {
    expect(inUseIssues({ type: "in_use", details: { references: ["a1", 7, "b2"] } })).toEqual([
      { code: "element_in_use", severity: "error", element_type: "element", refs: ["a1", "b2"] },
    ]);
    expect(inUseIssues({ type: "in_use", details: { references: [] } })).toBeUndefined();
    expect(inUseIssues({ type: "in_use" })).toBeUndefined();
    expect(inUseIssues({ type: "version_conflict", details: { references: ["a1"] } })).toBeUndefined();
  });

  it("gives a new pedestal a code and a key no pedestal has", () => {
    const d = { ...draftOf(doc()), pedestals: [{ id: "p1", code: "C-1", position: { x: 0, y: 0 }, meters: [], sockets: [] }, { key: "np1", code: "C-3", position: { x: 0, y: 0 }, meters: [], sockets: [] }] };
    const p = newPedestal(d, { x: 40, y: 60 });
    expect(p).toEqual({ key: "np2", code: "C-2", position: { x: 40, y: 60 }, meters: [], sockets: [] });
  });
});
