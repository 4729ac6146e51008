import { describe, expect, it } from "vitest";
import { headerFileName } from "./api";
import { validateSignaturesSearch, validateTemplateSearch } from "./search";
import { initialVersion } from "./versions";

describe("headerFileName", () => {
  const cases: [string, string][] = [
    ["firma.pdf", "firma.pdf"],
    ["contratto è firmato.pdf", "contratto e firmato.pdf"],
    ['a"b\\c.png', "a_b_c.png"],
    ["   ", "scan"],
    ["ü.jpg", "u.jpg"],
    ["скан.pdf", "____.pdf"],
    ["x".repeat(300), "x".repeat(200)],
  ];
  for (const [name, want] of cases) {
    it(JSON.stringify(name).slice(0, 30), () => expect(headerFileName(name)).toBe(want));
  }
});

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
