import { describe, expect, it } from "vitest";
import { pairingFragment, validateDockSearch } from "./search";

describe("pairingFragment", () => {
  const cases: [string, ReturnType<typeof pairingFragment>][] = [
    ["#c=AB12-CD34", { code: "AB12-CD34" }],
    ["#c=AB12-CD34&fp=sha256%3AAB%2FCD%2B", { code: "AB12-CD34", fp: "sha256:AB/CD+" }],
    ["#c=AB12%2DCD34", { code: "AB12-CD34" }],
    ["#c=", {}],
    ["", {}],
    ["#fp=x", { fp: "x" }],
    [`#c=${"A".repeat(100)}`, { code: "A".repeat(32) }],
  ];
  for (const [hash, want] of cases) {
    it(JSON.stringify(hash), () => expect(pairingFragment(hash)).toEqual(want));
  }
});

describe("validateDockSearch", () => {
  it.each([
    [{ tab: "queue" }, { tab: "queue" }],
    [{ tab: "movements" }, {}],
    [{ tab: "nope" }, {}],
    [{ tab: 3 }, {}],
  ])("%j", (input, want) => expect(validateDockSearch(input)).toEqual(want));
});
