import { describe, expect, it } from "vitest";
import { contractBody } from "./NewContract";
import { NO_POLICY } from "./policy";

type Values = Parameters<typeof contractBody>[0];
const base: Values = {
  ...NO_POLICY,
  target: "area",
  trailer_spot_id: "",
  cradle_resource_id: "",
  customer_id: "c1",
  vessel_id: "v1",
  term: "annual",
  starts_on: "2027-01-01",
  ends_on: "",
  support: "cradle",
  support_owner: "own",
  haul_out_on: "",
  launch_on: "",
  notes_handling: "",
  billing_customer_id: "",
  notes: "",
  services: [],
  fit_reason: "",
  x: "",
  y: "",
  rotation_dd: "0",
  activate: true,
};

describe("contractBody", () => {
  it("leaves out what was not filled", () => {
    const b = contractBody(base, "a1");
    for (const k of ["ends_on", "haul_out_on", "launch_on", "notes_handling", "billing_customer_id", "notes", "services", "fit_override", "placement"] as const) expect(b[k], k).toBeUndefined();
  });

  it.each([
    ["a quantity typed in the item's unit becomes thousandths", [{ item_id: "i1", qty: 2.5 }], [{ item_id: "i1", qty_milli: 2500 }]],
    ["an empty quantity is one", [{ item_id: "i1", qty: "" }], [{ item_id: "i1", qty_milli: 1000 }]],
    ["a row without an item is dropped", [{ item_id: "", qty: 3 }, { item_id: "i2", qty: "0.001" }], [{ item_id: "i2", qty_milli: 1 }]],
  ])("%s", (_, services, want) => expect(contractBody({ ...base, services }, "a1").services).toEqual(want));

  it("sends the payer only when someone else pays, notes and the override reason trimmed", () => {
    expect(contractBody({ ...base, billing_customer_id: "c1" }, "a1").billing_customer_id).toBeUndefined();
    const b = contractBody({ ...base, billing_customer_id: "c2", notes: "  keys at the desk ", fit_reason: " beam checked by hand " }, "a1");
    expect(b).toMatchObject({ billing_customer_id: "c2", notes: "keys at the desk", fit_override: { reason: "beam checked by hand" } });
  });

  it("places the boat only with both distances, in centimetres", () => {
    expect(contractBody({ ...base, x: 3.25, y: 10, rotation_dd: "900" }, "a1").placement).toEqual({ x_cm: 325, y_cm: 1000, rotation_dd: 900 });
    expect(contractBody({ ...base, x: 3 }, "a1").placement).toBeUndefined();
  });

  it("sends a trailer spot instead of the area, without a placement, and the cradle when chosen", () => {
    const b = contractBody({ ...base, target: "trailer_spot", trailer_spot_id: "s1", cradle_resource_id: "k1", x: 3, y: 4 }, "a1");
    expect(b).toMatchObject({ trailer_spot_id: "s1", cradle_resource_id: "k1" });
    expect(b.area_id).toBeUndefined();
    expect(b.placement).toBeUndefined();
    const onArea = contractBody(base, "a1");
    expect(onArea.area_id).toBe("a1");
    expect(onArea.trailer_spot_id).toBeUndefined();
    expect(onArea.cradle_resource_id).toBeUndefined();
    expect(onArea.policy).toBeUndefined();
    expect(contractBody({ ...base, release_policy: "with_consent" }, "a1").policy).toEqual({ release_policy: "with_consent" });
  });
});
