import { describe, expect, it } from "vitest";
import { validateSignaturesSearch, validateTemplateSearch } from "./search";
import { mapPrintUrl } from "./MapPrintLink";
import { paperSigners } from "./signers";
import { initialVersion } from "./versions";

describe("initialVersion", () => {
  it("picks the newest draft, else the newest, else none", () => {
    expect(initialVersion([])).toBeUndefined();
    expect(initialVersion([{ version: 1, status: "published" }, { version: 3, status: "superseded" }])).toBe(3);
    expect(
      initialVersion([
        { version: 4, status: "published" },
        { version: 2, status: "draft" },
        { version: 3, status: "draft" },
      ]),
    ).toBe(3);
  });
});

describe("document addresses", () => {
  it("keeps known values and drops the rest", () => {
    expect(validateSignaturesSearch({ status: "sent", subject: "contract", cursor: "x" })).toEqual({ status: "sent", subject: "contract", cursor: "x" });
    expect(validateSignaturesSearch({ status: "done", subject: "quote", cursor: "" })).toEqual({});
    expect(validateTemplateSearch({ locale: "en" })).toEqual({ locale: "en" });
    expect(validateTemplateSearch({ locale: "EN" })).toEqual({});
  });
});

describe("paperSigners", () => {
  const signer = (id: string, role: "customer" | "marina", status: "waiting" | "invited" | "signed" | "declined") => ({ id, role, status, seq: 1, has_paper_scan: false });
  const signers = [signer("a", "customer", "waiting"), signer("b", "customer", "signed"), signer("m", "marina", "invited"), signer("d", "co_holder" as "customer", "declined")];
  const cases: { name: string; driver: "paper" | "otp" | "provider" | "screen"; status: "sent" | "partially_signed" | "signed" | "cancelled"; want: string[] }[] = [
    { name: "paper: everyone not yet signed or declined", driver: "paper", status: "sent", want: ["a", "m"] },
    { name: "a code by e-mail: only the marina", driver: "otp", status: "partially_signed", want: ["m"] },
    { name: "a provider: only the marina", driver: "provider", status: "sent", want: ["m"] },
    { name: "a closed request: nobody", driver: "paper", status: "signed", want: [] },
    { name: "a cancelled request: nobody", driver: "paper", status: "cancelled", want: [] },
  ];
  for (const c of cases) {
    it(c.name, () => expect(paperSigners({ driver: c.driver, status: c.status, signers }).map((s) => s.id)).toEqual(c.want));
  }
});

describe("mapPrintUrl", () => {
  it("carries only the date and lens given, encoded", () => {
    expect(mapPrintUrl("m1", "map 1")).toBe("/api/admin/v1/marinas/m1/maps/map%201/print");
    expect(mapPrintUrl("m1", "p", "2027-01-02", "occupancy&x")).toBe("/api/admin/v1/marinas/m1/maps/p/print?date=2027-01-02&lens=occupancy%26x");
  });
});
