import { describe, expect, it } from "vitest";
import type { Schemas } from "@vorlo/shared/api/client";
import { placeValuesOf, placementChange, placementOf, pointChange, pointError, segmentError, type PlaceValues } from "./placement";

const v = (over: Partial<PlaceValues>): PlaceValues => ({ resource_type: "berth", resource_id: "b1", from_m: "", to_m: "", socket: "", ...over });
const device = (over: Partial<Schemas["SensorDevice"]>) => ({ resource_type: "berth", resource_id: "b1", ...over }) as Schemas["SensorDevice"];

describe("placementOf", () => {
  it.each([
    ["a berth sends no segment nor socket", v({ from_m: 3, socket: "S1" }), { resource_type: "berth", resource_id: "b1" }],
    ["an area sends its stretch in centimetres", v({ resource_type: "dynamic_area", resource_id: "a1", from_m: 12.5, to_m: "20" }), { resource_type: "dynamic_area", resource_id: "a1", from_cm: 1250, to_cm: 2000 }],
    ["a whole pedestal sends no socket", v({ resource_type: "pedestal", resource_id: "p1" }), { resource_type: "pedestal", resource_id: "p1" }],
    ["a pedestal socket", v({ resource_type: "pedestal", resource_id: "p1", socket: "S2" }), { resource_type: "pedestal", resource_id: "p1", pedestal_socket: "S2" }],
  ])("%s", (_, values, want) => expect(placementOf(values)).toEqual(want));
});

describe("placementChange", () => {
  it.each([
    ["the same berth is no move", device({}), v({}), {}],
    ["the same stretch is no move", device({ resource_type: "dynamic_area", resource_id: "a1", from_cm: 0, to_cm: 6000 }), v({ resource_type: "dynamic_area", resource_id: "a1", from_m: 0, to_m: 60 }), {}],
    ["a longer stretch is a move", device({ resource_type: "dynamic_area", resource_id: "a1", from_cm: 0, to_cm: 6000 }), v({ resource_type: "dynamic_area", resource_id: "a1", from_m: 0, to_m: 61 }), { resource_type: "dynamic_area", resource_id: "a1", from_cm: 0, to_cm: 6100 }],
    ["a socket given up sends it empty", device({ resource_type: "pedestal", resource_id: "p1", pedestal_socket: "S1" }), v({ resource_type: "pedestal", resource_id: "p1" }), { resource_type: "pedestal", resource_id: "p1", pedestal_socket: "" }],
    ["a berth to a pedestal", device({}), v({ resource_type: "pedestal", resource_id: "p1", socket: "S3" }), { resource_type: "pedestal", resource_id: "p1", pedestal_socket: "S3" }],
  ])("%s", (_, d, values, want) => expect(placementChange(values, d)).toEqual(want));

  it("reads a device's place back into the form", () => {
    expect(placeValuesOf(device({ resource_type: "dynamic_area", resource_id: "a1", from_cm: 6000, to_cm: 12050 }))).toEqual(v({ resource_type: "dynamic_area", resource_id: "a1", from_m: 60, to_m: 120.5 }));
  });
});

describe("segmentError", () => {
  it.each([
    [v({ resource_type: "dynamic_area", from_m: "", to_m: 5 }), "required"],
    [v({ resource_type: "dynamic_area", from_m: 5, to_m: 5 }), "order"],
    [v({ resource_type: "dynamic_area", from_m: -1, to_m: 5 }), "order"],
    [v({ resource_type: "dynamic_area", from_m: 0, to_m: 0.99 }), "short"],
    [v({ resource_type: "dynamic_area", from_m: 0, to_m: 1 }), null],
    [v({ resource_type: "berth" }), null],
  ])("%j gives %s", (values, want) => expect(segmentError(values)).toBe(want));
});

describe("pointChange", () => {
  const at = device({ x_cm: 2150, y_cm: 3150 });
  it.each([
    ["a new device without a point goes where its place is", undefined, { x_m: "", y_m: "" }, {}],
    ["a new device with a point", undefined, { x_m: 21.5, y_m: "31.5" }, { x_cm: 2150, y_cm: 3150 }],
    ["an unchanged point is not sent", at, { x_m: 21.5, y_m: 31.5 }, {}],
    ["a moved point is sent whole", at, { x_m: 21.5, y_m: 40 }, { x_cm: 2150, y_cm: 4000 }],
    ["a cleared point is not sent", at, { x_m: "", y_m: "" }, {}],
  ])("%s", (_, d, values, want) => expect(pointChange(values, d)).toEqual(want));
  it("wants both coordinates, not below zero", () => {
    expect(pointError({ x_m: 3, y_m: "" })).toBe("both");
    expect(pointError({ x_m: -1, y_m: 2 })).toBe("negative");
    expect(pointError({ x_m: 0, y_m: 0 })).toBeNull();
    expect(pointError({ x_m: "", y_m: "" })).toBeNull();
  });
});
