import { describe, expect, it } from "vitest";
import { columnLetter, csvHeader, guessMapping, parseLeadDays } from "./importFile";

describe("an import file's header", () => {
  it.each([
    ["semicolons by default", "kind;last_name\nperson;Rossi", undefined, ["kind", "last_name"]],
    ["commas when the first line has more", "a,b;c,d\n1,2", undefined, ["a", "b;c", "d"]],
    ["a tie reads semicolons", "a,b;c\n", undefined, ["a,b", "c"]],
    ["the chosen delimiter wins", "a\tb;c\n", "tab", ["a", "b;c"]],
    ["a byte-order mark and blank lines go", "\uFEFF\n\n Nome ; \"Cognome; detto\"\"x\"\"\" \n", undefined, ["Nome", 'Cognome; detto"x"']],
    ["an empty file has no columns", "\n  \n", undefined, []],
  ] as const)("%s", (_name, text, delimiter, want) => {
    expect(csvHeader(text, delimiter)).toEqual(want);
  });

  it("maps fields to the columns named after them or their labels, once each", () => {
    const header = ["Last name", "KIND", "vessel LOA cm", "kind", "E-mail", "Città", "Nome della barca"];
    expect(guessMapping(["kind", "last_name", "vessel_loa_cm", "email", "city", "vessel_name", "phone"], header, { city: "Citta", vessel_name: "Nome della barca", phone: "Telefono" })).toEqual({
      kind: 1,
      last_name: 0,
      vessel_loa_cm: 2,
      email: 4,
      city: 5,
      vessel_name: 6,
    });
  });

  it.each([
    [0, "A"],
    [25, "Z"],
    [26, "AA"],
    [701, "ZZ"],
    [702, "AAA"],
  ])("column %i is %s", (i, letter) => {
    expect(columnLetter(i)).toBe(letter);
  });
});

describe("lead days as typed", () => {
  it.each([
    ["60, 15", [60, 15]],
    ["30", [30]],
    [" 90;30 7 ", [90, 30, 7]],
    ["", undefined],
    ["30, x", undefined],
    ["-5", undefined],
    ["1.5", undefined],
  ])("%j", (text, want) => {
    expect(parseLeadDays(text)).toEqual(want);
  });
});
