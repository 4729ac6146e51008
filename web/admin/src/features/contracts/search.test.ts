import { describe, expect, it } from "vitest";
import { validateContractsSearch, validateRecordSearch } from "./search";

describe("validateContractsSearch", () => {
  it.each([
    ["an empty address", {}, {}],
    ["the first tab is the default and is dropped", { tab: "contracts" }, {}],
    ["known values are kept", { tab: "transits", day: "2026-07-01", tstate: "confirmed" }, { tab: "transits", day: "2026-07-01", tstate: "confirmed" }],
    ["unknown values are dropped", { tab: "nope", state: "gone", on: "01/07/2026", istate: "late" }, {}],
    ["a transit's state is not a contract's filter", { state: "arrived" }, {}],
    ["the kind filter takes the contract kinds, not transits", { kind: "charter" }, { kind: "charter" }],
    ["transits have their own tab", { kind: "transit" }, {}],
    ["text is trimmed and emptied text dropped", { q: "  Rossi ", cursor: "  " }, { q: "Rossi" }],
    [
      "a dialog opened from elsewhere, with the boat in centimetres",
      { new: "transit", arrival: "2026-07-01", departure: "2026-07-03", loa: "1150", beam: 380 },
      { new: "transit", arrival: "2026-07-01", departure: "2026-07-03", loa: 1150, beam: 380 },
    ],
    ["sizes that are not whole positive centimetres are dropped", { new: "quote", loa: "11.5", beam: -3 }, { new: "quote" }],
  ])("%s", (_name, input, want) => expect(validateContractsSearch(input)).toEqual(want));
});

describe("validateRecordSearch", () => {
  it.each([
    [{ act: "terminate" }, { act: "terminate" }],
    [{ act: "delete" }, {}],
    [{}, {}],
  ])("%j", (input, want) => expect(validateRecordSearch(input)).toEqual(want));
});
