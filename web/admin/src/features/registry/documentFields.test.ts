import { describe, expect, it } from "vitest";
import type { RegistryDocument } from "./api";
import { documentPatch, documentValues, expiryState } from "./documentFields";

const doc: RegistryDocument = {
  content_type: null,
  created_at: "2026-01-01T00:00:00Z",
  customer_id: "c1",
  expires_on: "2027-03-31",
  file_name: null,
  has_file: false,
  id: "d1",
  issued_on: null,
  issuer: "Comune",
  notes: "",
  number: "AB123",
  owner_type: "customer",
  size_bytes: null,
  type: "identity_card",
  updated_at: "2026-01-01T00:00:00Z",
  version: 3,
  vessel_id: null,
};

describe("documentPatch", () => {
  it.each([
    ["nothing changed", {}, {}],
    ["a changed number, trimmed", { number: " AB124 " }, { number: "AB124" }],
    ["spaces around the same number", { number: " AB123 " }, {}],
    ["a cleared expiry is sent empty", { expires_on: "" }, { expires_on: "" }],
    ["an issue day set where there was none", { issued_on: "2026-02-01" }, { issued_on: "2026-02-01" }],
    ["an empty field left empty", { issued_on: "  " }, {}],
    ["a new type and notes", { type: "passport", notes: "copia" }, { type: "passport", notes: "copia" }],
  ] as const)("%s", (_, change, want) => {
    expect(documentPatch(doc, { ...documentValues(doc), ...change })).toEqual(want);
  });
});

describe("expiryState", () => {
  it.each([
    [null, "2026-12-30", "none"],
    ["2026-12-29", "2026-12-30", "expired"],
    ["2026-12-30", "2026-12-30", "expiring"],
    ["2027-01-29", "2026-12-30", "expiring"],
    ["2027-01-30", "2026-12-30", "valid"],
    ["2024-02-29", "2024-02-28", "expiring"],
    ["2026-01-01", undefined, "valid"],
  ] as const)("%s on %s is %s", (expires, today, want) => {
    expect(expiryState(expires, today)).toBe(want);
  });
});
