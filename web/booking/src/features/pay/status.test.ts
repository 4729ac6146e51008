import { describe, expect, it } from "vitest";
import { statusKey } from "./status";

const bank = { iban: "IT60X0542811101000000123456", holder: "Marina", reference: "A-1" };

describe("statusKey", () => {
  it.each([
    ["paid", { amount_cents: 0, online: false, methods: [] }, "paid"],
    ["expired", { amount_cents: 5000, online: true, methods: ["card"], bank }, "expired"],
    ["cancelled", { amount_cents: 5000, online: false, methods: [] }, "cancelled"],
    // Open with its charges settled at the desk: nothing left to pay, whatever is offered.
    ["open", { amount_cents: 0, online: true, methods: ["card"], bank }, "nothing"],
    ["open", { amount_cents: 5000, online: true, methods: ["card"], bank }, "open"],
    ["open", { amount_cents: 5000, online: true, methods: ["card"] }, "openOnline"],
    // Online without a method the page can offer is no online payment.
    ["open", { amount_cents: 5000, online: true, methods: [], bank }, "openBank"],
    ["open", { amount_cents: 5000, online: false, methods: [], bank }, "openBank"],
    ["open", { amount_cents: 5000, online: false, methods: [] }, "openCall"],
  ])("%s %j → %s", (status, facts, key) => {
    expect(statusKey(status, facts)).toBe(key);
  });
});
