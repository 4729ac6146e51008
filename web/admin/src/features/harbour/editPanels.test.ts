import { describe, expect, it } from "vitest";
import { generatorOf } from "./GeneratorPanel";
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
    const q = generatorOf("quay_berths", form, "g2:");
    expect(q).toMatchObject({ type: "quay_berths", quay_id: "q1", side: "right", from_cm: 0, to_cm: 5000, count: 0 });
    expect(q).not.toHaveProperty("origin");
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
