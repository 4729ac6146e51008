import { describe, expect, it } from "vitest";
import { headerFileName } from "./upload";

describe("file names in a header", () => {
  it.each([
    ["firma.pdf", "firma.pdf"],
    ["contratto è firmato.pdf", "contratto e firmato.pdf"],
    ["Carta d'identità Bàrberi.jpg", "Carta d'identita Barberi.jpg"],
    ['a"b\\c.png', "a_b_c.png"],
    ["   ", "scan"],
    ["ü.jpg", "u.jpg"],
    ["polizza 2026 €.pdf", "polizza 2026 _.pdf"],
    ["船.png", "_.png"],
    ["скан.pdf", "____.pdf"],
    ["x".repeat(300), "x".repeat(200)],
  ])("%s is sent as %s", (name, sent) => {
    expect(headerFileName(name)).toBe(sent);
  });
});
