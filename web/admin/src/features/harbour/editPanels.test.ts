import { describe, expect, it } from "vitest";
import { EMPTY_FORM, generatorOf } from "./GeneratorPanel";
import { settingsPatchOf } from "./HarbourSettings";
import { backgroundFor } from "./ImportPanel";
import { moved } from "./MapsManager";

describe("the maps' order", () => {
  it.each([
    [1, -1, ["b", "a", "c"]],
    [1, 1, ["a", "c", "b"]],
    [0, -1, ["a", "b", "c"]],
    [2, 1, ["a", "b", "c"]],
    [-1, 1, ["a", "b", "c"]],
  ])("moves the map at %d by %d", (index, by, want) => {
    expect(moved(["a", "b", "c"], index, by)).toEqual(want);
  });
});

describe("the generator's record", () => {
  const form = {
    ...EMPTY_FORM,
    code: "Z",
    x: "520,5",
    y: 30,
    rotation: 90,
    length: 30,
    width: 2.5,
    left: true,
    right: false,
    perSide: "",
    berthWidth: 4,
    berthLength: "10,25",
    scheme: "per_side",
    prefix: "Z-",
    start: 1,
    rootId: null,
    quayId: "q1",
    side: "right",
    from: 0,
    to: 50,
  };

  it("turns a pier's metres and degrees into whole centimetres and tenths of a degree", () => {
    expect(generatorOf("pier", form, "g1:")).toEqual({
      type: "pier",
      key_prefix: "g1:",
      code: "Z",
      origin: { x: 52050, y: 3000 },
      rotation_dd: 900,
      length_cm: 3000,
      width_cm: 250,
      sides: ["left"],
      berths_per_side: 0,
      berth_width_cm: 400,
      berth_length_cm: 1025,
      numbering: { scheme: "per_side", prefix: "Z-", start: 1 },
    });
  });

  it("keeps a root only when one is chosen, and a quay row names its quay and stretch", () => {
    expect(generatorOf("pier", { ...form, rootId: "s1" }, "g1:").root_id).toBe("s1");
    expect(generatorOf("pier", { ...form, rotation: "270,5" }, "g1:").rotation_dd).toBe(2705);
    expect(generatorOf("pier", { ...form, rotation: 360 }, "g1:").rotation_dd).toBe(0);
    const q = generatorOf("quay_berths", form, "g2:");
    expect(q).toMatchObject({ type: "quay_berths", quay_id: "q1", side: "right", from_cm: 0, to_cm: 5000, count: 0 });
    expect(q).not.toHaveProperty("origin");
  });

  it("fills a rectangle with buoys or a surface area, lays land places from an origin, and runs an area along a side", () => {
    const rect = { ...form, outX: "10,5", outY: 20, outW: 30, outH: 40 };
    const outline = [
      { x: 1050, y: 2000 },
      { x: 4050, y: 2000 },
      { x: 4050, y: 6000 },
      { x: 1050, y: 6000 },
    ];
    expect(generatorOf("buoy_field", { ...rect, swing: 8, spacing: 0, layout: "staggered" }, "g3:")).toEqual({
      type: "buoy_field",
      key_prefix: "g3:",
      outline,
      swing_radius_cm: 800,
      layout: "staggered",
      spacing_cm: 0,
      max_loa_cm: 0,
      numbering: { scheme: "continuous", prefix: "Z-", start: 1 },
    });
    const drawn = [{ x: 1, y: 2 }, { x: 3, y: 4 }, { x: 5, y: 0 }];
    expect(generatorOf("surface_area", rect, "g4:", drawn).outline).toEqual(drawn);
    expect(generatorOf("buoy_field", rect, "g4:", drawn.slice(0, 2)).outline).toEqual(outline);
    expect(generatorOf("surface_area", { ...rect, cell: "0,5", gridRotation: "900", maxHeight: 4 }, "g4:")).toMatchObject({
      type: "surface_area",
      code: "Z",
      outline,
      cell_cm: 50,
      grid_rotation_dd: 900,
      max_height_cm: 400,
    });
    expect(generatorOf("land_grid", { ...form, x: 5, y: 6, rotation: "12,5", rows: 3, cols: 4, itemWidth: "2,5", itemLength: 5, aisle: 6, aisleEvery: 2 }, "g5:")).toMatchObject({
      type: "land_grid",
      origin: { x: 500, y: 600 },
      rotation_dd: 125,
      rows: 3,
      cols: 4,
      item_width_cm: 250,
      item_length_cm: 500,
      aisle_cm: 600,
      aisle_every: 2,
      kind: "parking",
      numbering: { scheme: "continuous" },
    });
    expect(generatorOf("linear_area", { ...form, side: "head", from: 2, to: 12, mode: "alongside" }, "g6:")).toEqual({
      type: "linear_area",
      key_prefix: "g6:",
      code: "Z",
      structure_id: "q1",
      side: "head",
      from_cm: 200,
      to_cm: 1200,
      mode: "alongside",
      cell_cm: 50,
      margin_cm: 0,
      max_loa_cm: 0,
      max_beam_cm: 0,
    });
  });
});

describe("a new plan image", () => {
  it("lies at the map's corner as wide as the map, in thousandths of a centimetre per pixel", () => {
    const b = backgroundFor({ width_cm: 60000 }, { file_id: "f", content_type: "image/png", width_px: 2400, height_px: 1600, size_bytes: 1 });
    expect(b.scale_mcm_per_px).toBe(25000);
    expect((b.width_px * b.scale_mcm_per_px) / 1000).toBe(60000);
    expect(b.origin).toEqual({ x: 0, y: 0 });
  });
});

describe("the harbour settings' patch", () => {
  const form = { tolerance: "0,3", grid: 0.5, bands: [{ cls: "C", upTo: "5,5" }, { cls: " ", upTo: "" }, { cls: "A", upTo: 3 }], fallback: " X " };
  it("sends centimetres, drops empty rows and orders the classes by width", () => {
    expect(settingsPatchOf(form)).toEqual({
      loa_tolerance_cm: 30,
      default_grid_cm: 50,
      price_class_rule: { basis: "width", bands: [{ class: "A", max_cm: 300 }, { class: "C", max_cm: 550 }], fallback: "X" },
    });
  });
  it.each([
    ["a tolerance of 0", { ...form, tolerance: 0 }, true],
    ["a negative tolerance", { ...form, tolerance: "-1" }, false],
    ["a grid of 0", { ...form, grid: 0 }, false],
    ["a class without its width", { ...form, bands: [{ cls: "B", upTo: "" }] }, false],
  ] as const)("takes %s: %s", (_n, f, ok) => {
    expect(settingsPatchOf(f) !== undefined).toBe(ok);
  });
});
