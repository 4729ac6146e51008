import { describe, expect, it } from "vitest";
import type { Customer } from "./api";
import { EMPTY_CUSTOMER, customerBody, customerValues, formatMetres, metresText, parseMetres, pushRecent, readRecent } from "./format";

describe("lengths", () => {
  it.each([
    ["12,5", 1250],
    ["12.50", 1250],
    [" 9 ", 900],
    ["0,05", 5],
    ["7.3", 730],
    ["0", undefined],
    ["12,505", undefined],
    ["-3", undefined],
    ["1e3", undefined],
    ["", undefined],
    ["12 m", undefined],
  ])("parseMetres(%j) is %j", (text, cm) => {
    expect(parseMetres(text)).toBe(cm);
  });

  it("shows centimetres as metres in the locale and round-trips the edit text", () => {
    expect(formatMetres(1250, "it-IT")).toBe("12,50 m");
    expect(formatMetres(805, "en")).toBe("8.05 m");
    expect(formatMetres(null, "it-IT")).toBe("—");
    for (const cm of [5, 99, 100, 1250, 80005]) expect(parseMetres(metresText(cm))).toBe(cm);
    expect(metresText(null)).toBe("");
  });
});

const stored: Customer = {
  id: "c1",
  kind: "person",
  first_name: "Nicolò",
  last_name: "Bàrberi",
  company_name: "",
  display_name: "Bàrberi Nicolò",
  fiscal_code: null,
  vat_number: null,
  sdi_code: null,
  pec: null,
  billing_address: { line1: "Via Roma 1", line2: "Scala B", postal_code: "16100", city: "Genova", province: "GE", country: "IT" },
  nationality: null,
  locale: "it",
  emails: [
    { label: "casa", value: "n@example.it" },
    { label: "lavoro", value: "nb@example.com" },
  ],
  phones: [],
  category: "resident",
  tags: ["vip"],
  payment_terms: null,
  iban_masked: null,
  notes: "",
  merged_into_id: null,
  anonymized_at: null,
  archived_at: null,
  version: 3,
  created_at: "2026-01-01T00:00:00Z",
  updated_at: "2026-01-01T00:00:00Z",
};

describe("the customer form", () => {
  it("edits the first e-mail and keeps the others, their labels and the second address line", () => {
    const v = { ...customerValues(stored), email: "nuovo@example.it", phone: " +39 333 1 " };
    const body = customerBody(v, stored);
    expect(body.emails).toEqual([
      { label: "casa", value: "nuovo@example.it" },
      { label: "lavoro", value: "nb@example.com" },
    ]);
    expect(body.phones).toEqual([{ label: "", value: "+39 333 1" }]);
    expect(body.billing_address?.line2).toBe("Scala B");
  });

  it("an emptied first e-mail removes only that one; an emptied category clears it on an update", () => {
    const body = customerBody({ ...customerValues(stored), email: "", category: "" }, stored);
    expect(body.emails).toEqual([{ label: "lavoro", value: "nb@example.com" }]);
    expect(body.category).toBe("");
  });

  it("a person turned company sends empty person names, and a new customer sends no empty category", () => {
    const company = customerBody({ ...customerValues(stored), kind: "company", company_name: "Bàrberi SRL" }, stored);
    expect(company).toMatchObject({ kind: "company", first_name: "", last_name: "", company_name: "Bàrberi SRL" });
    const fresh = customerBody({ ...EMPTY_CUSTOMER, last_name: "Rossi" });
    expect(fresh.category).toBeUndefined();
    expect(fresh.company_name).toBeUndefined();
    expect(fresh.emails).toEqual([]);
  });
});

describe("recent records", () => {
  it("puts the last opened first, without repeats, keeping at most eight", () => {
    let list = readRecent(null);
    for (let i = 0; i < 10; i++) list = pushRecent(list, { kind: "customer", id: `c${i}`, label: `C${i}` });
    list = pushRecent(list, { kind: "customer", id: "c5", label: "C5 renamed" });
    expect(list.map((r) => r.id)).toEqual(["c5", "c9", "c8", "c7", "c6", "c4", "c3", "c2"]);
    expect(list[0]?.label).toBe("C5 renamed");
    // The same id of another kind is another record.
    expect(pushRecent(list, { kind: "vessel", id: "c5", label: "Boat" })).toHaveLength(8);
  });

  it.each([["not json"], ["{}"], ['[{"kind":"berth","id":"b","label":"x"},{"kind":"vessel","id":1,"label":"y"}]']])(
    "drops a malformed stored list: %s",
    (text) => {
      expect(readRecent(text)).toEqual([]);
    },
  );
});
