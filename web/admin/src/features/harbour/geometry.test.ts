import { describe, expect, it } from "vitest";
import { addDays, fittingOnMap } from "./api";
import {
  contentBounds,
  fitView,
  labelLevel,
  labelShown,
  linearBand,
  placeCentre,
  rectCorners,
  rectTransform,
  zoomAt,
  type Place,
} from "./geometry";
import { parseHarbourSearch } from "./search";
import { centimetres, countsOf, placeName } from "./looks";
import type { Schemas } from "@vorlo/shared/api/client";

const round = (ps: { x: number; y: number }[]) => ps.map((p) => ({ x: Math.round(p.x) + 0, y: Math.round(p.y) + 0 }));

describe("rectangles", () => {
  // The anchor is the middle of the mooring side; the length runs along the rotation.
  it.each([
    {
      rot: 0,
      want: [
        { x: 100, y: 250 },
        { x: 100, y: 50 },
        { x: 900, y: 50 },
        { x: 900, y: 250 },
      ],
    },
    {
      rot: 900,
      want: [
        { x: 0, y: 150 },
        { x: 200, y: 150 },
        { x: 200, y: 950 },
        { x: 0, y: 950 },
      ],
    },
    {
      rot: 1800,
      want: [
        { x: 100, y: 50 },
        { x: 100, y: 250 },
        { x: -700, y: 250 },
        { x: -700, y: 50 },
      ],
    },
  ])("rotation $rot puts the corners where the server puts them", ({ rot, want }) => {
    expect(round(rectCorners({ x: 100, y: 150 }, rot, 200, 800))).toEqual(want);
  });

  it("finds the middle of a rectangle along its rotation, and a buoy at its anchor", () => {
    const p: Place = {
      id: "b",
      code: "X",
      type: "berth",
      anchor: { x: 100, y: 100 },
      rotationDd: 900,
      widthCm: 300,
      lengthCm: 800,
      active: true,
    };
    const c = placeCentre(p);
    expect([Math.round(c.x), Math.round(c.y)]).toEqual([100, 500]);
    expect(placeCentre({ ...p, swingRadiusCm: 1400 })).toEqual({ x: 100, y: 100 });
  });

  it("draws with the document's own units and the rotation in degrees", () => {
    expect(rectTransform({ x: 2150, y: 3150 }, 0)).toBe("translate(2150 3150)");
    expect(rectTransform({ x: 1850, y: 3175 }, 1800)).toBe("translate(1850 3175) rotate(180)");
    expect(rectTransform({ x: 1, y: 2 }, 455)).toBe("translate(1 2) rotate(45.5)");
  });
});

describe("linear areas", () => {
  const axis = [
    { x: 0, y: 0 },
    { x: 0, y: 1000 },
    { x: 1000, y: 1000 },
  ];
  it("covers the stretch from the structure's edge outwards on its side", () => {
    // Going down the screen, the left side is towards +x (y grows downwards).
    expect(round(linearBand(axis, 200, "left", 100, 600, 300)[0]!)).toEqual([
      { x: 100, y: 100 },
      { x: 100, y: 600 },
      { x: 400, y: 600 },
      { x: 400, y: 100 },
    ]);
    expect(round(linearBand(axis, 200, "right", 100, 600, 300)[0]!)).toEqual([
      { x: -100, y: 100 },
      { x: -100, y: 600 },
      { x: -400, y: 600 },
      { x: -400, y: 100 },
    ]);
  });
  it("splits a stretch across a bend, and draws nothing it cannot place", () => {
    expect(linearBand(axis, 0, "left", 500, 1500, 100)).toHaveLength(2);
    expect(linearBand(axis, 0, "head", 0, 100, 100)).toEqual([]);
    expect(linearBand(axis, 0, "left", 300, 300, 100)).toEqual([]);
    expect(linearBand([{ x: 0, y: 0 }], 0, "left", 0, 100, 100)).toEqual([]);
  });
});

describe("the view", () => {
  it("fits the bounds centred, and zooms about the pointer", () => {
    const v = fitView({ minX: 0, minY: 0, maxX: 1000, maxY: 500 }, 232, 232, 16);
    expect(v.k).toBeCloseTo(0.2);
    expect(v.x).toBeCloseTo(16);
    expect(v.y).toBeCloseTo(66);
    const z = zoomAt(v, 2, 116, 116, 0.01, 10);
    // The plane point under (116, 116) stays under it.
    expect((116 - z.x) / z.k).toBeCloseTo((116 - v.x) / v.k);
    expect((116 - z.y) / z.k).toBeCloseTo((116 - v.y) / v.k);
    expect(zoomAt(v, 1000, 0, 0, 0.01, 1).k).toBe(1);
    expect(zoomAt(v, 0.0001, 0, 0, 0.01, 1).k).toBe(0.01);
  });

  it("shows a label only when it is at least a few pixels high, by steps of two", () => {
    for (const k of [0.01, 0.02, 0.05, 0.3, 1.7]) {
      const level = labelLevel(k);
      for (const size of [10, 100, 300, 1000]) {
        if (size * k >= 14) expect(labelShown(size, level), `size ${size} at ${k}`).toBe(true);
        if (size * k < 7) expect(labelShown(size, level), `size ${size} at ${k}`).toBe(false);
      }
    }
  });

  it("bounds an empty map by its frame", () => {
    const doc = { width_cm: 5000, height_cm: 3000, structures: [], water_polygons: [] } as unknown as Schemas["MapDocument"];
    expect(contentBounds(doc, [])).toEqual({ minX: 0, minY: 0, maxX: 5000, maxY: 3000 });
  });
});

const place: Place = {
  id: "b1",
  code: "A-12",
  type: "berth",
  anchor: { x: 0, y: 0 },
  rotationDd: 0,
  widthCm: 300,
  lengthCm: 1000,
  active: true,
};
const t = ((key: string, o?: { count?: number }) => (o?.count !== undefined ? `${key}:${o.count}` : key)) as never;

describe("names and figures", () => {
  it("names a berth by its code first, then its state and what holds it", () => {
    expect(placeName(t, place, undefined)).toBe("A-12, occupancy.states.free");
    const e = {
      resource_id: "b1",
      status: "contract",
      contract: { code: "ORM-2026-0045" },
      vessel: { name: "Aurora" },
      arrival_today: true,
      departure_today: false,
      anomalies: ["insurance_expired_active"],
    } as unknown as Schemas["DayElement"];
    expect(placeName(t, place, e)).toBe(
      "A-12, occupancy.states.contract, ORM-2026-0045, Aurora, harbour.name.arriving, harbour.name.anomalies:1",
    );
    expect(placeName(t, { ...place, active: false }, undefined)).toBe("A-12, harbour.name.inactive, occupancy.states.free");
  });

  it("counts the night's states and movements, and takes the anomalies from the server", () => {
    const el = (status: string, arrival = false, departure = false) => ({
      status,
      arrival_today: arrival,
      departure_today: departure,
      anomalies: [],
    });
    const day = { elements: [el("free"), el("contract", true), el("contract", false, true), el("unknown")], counts: { anomalies: 3 } };
    expect(countsOf(day as unknown as Schemas["DayView"])).toEqual({
      byState: { free: 2, contract: 2 },
      arriving: 1,
      leaving: 1,
      anomalies: 3,
    });
  });

  it.each([
    [14, 1400],
    ["4,5", 450],
    ["12.34", 1234],
    [0, undefined],
    [-3, undefined],
    ["", undefined],
    ["abc", undefined],
    [undefined, undefined],
  ])("reads %j metres as %j centimetres", (m, cm) => {
    expect(centimetres(m)).toBe(cm);
  });
});

describe("the URL and the search", () => {
  it("keeps only well-formed choices", () => {
    expect(parseHarbourSearch({ map: "m1", date: "2026-12-30", berth: "b1", loa: "1400", beam: 450 })).toEqual({
      map: "m1",
      date: "2026-12-30",
      berth: "b1",
      loa: 1400,
      beam: 450,
    });
    expect(parseHarbourSearch({ date: "30/12/2026", loa: "14.5", beam: 450, map: "" })).toEqual({});
    expect(parseHarbourSearch({ loa: 1400 })).toEqual({});
  });

  it("counts days across months and years", () => {
    expect(addDays("2026-12-31", 1)).toBe("2027-01-01");
    expect(addDays("2028-03-01", -1)).toBe("2028-02-29");
  });

  it("lights the one-berth solutions on this map that fit", () => {
    const seg = (id: string, map = "m1", type = "berth") => ({ resource_id: id, map_id: map, resource_type: type });
    const result = {
      considered: 5,
      solutions: [
        { segments: [seg("b1")], fit: { ok: true } },
        { segments: [seg("b2", "m2")], fit: { ok: true } },
        { segments: [seg("b3")], fit: { ok: false } },
        { segments: [seg("b4"), seg("b5")], fit: { ok: true } },
        { segments: [seg("a1", "m1", "dynamic_area")], fit: { ok: true } },
      ],
    } as unknown as Schemas["OccupancySearchResult"];
    expect([...fittingOnMap(result, "m1")]).toEqual(["b1"]);
  });
});
