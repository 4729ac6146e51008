import { describe, expect, it } from "vitest";
import { stepsOf } from "./proposals";
import { validateCampaignSearch, validateCampaignsSearch } from "./search";

describe("renewal addresses", () => {
  const cases = [
    { name: "empty", list: {}, one: {} },
    { name: "known states kept", list: { status: "open", cursor: " c2 " }, one: { status: "accepted" }, wantList: { status: "open", cursor: "c2" }, wantOne: { status: "accepted" } },
    { name: "a proposal state is no campaign state", list: { status: "accepted" }, one: { status: "open" }, wantList: {}, wantOne: {} },
    { name: "other types dropped", list: { status: 3, cursor: "" }, one: { status: ["sent"], cursor: "  " }, wantList: {}, wantOne: {} },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(validateCampaignsSearch(c.list)).toEqual(c.wantList ?? {});
      expect(validateCampaignSearch(c.one)).toEqual(c.wantOne ?? {});
    });
  }
});

describe("stepsOf", () => {
  const cases: [string, string[]][] = [
    ["previewed", []],
    ["proposed", ["send", "decline"]],
    ["sent", ["send", "accept", "decline"]],
    ["accepted", []],
    ["signed", []],
    ["completed", []],
    ["declined", []],
    ["expired", []],
    ["excluded", ["include"]],
  ];
  for (const [status, want] of cases) {
    it(status, () => expect(stepsOf({ status })).toEqual(want));
  }
});
