import { describe, expect, it } from "vitest";
import { exportHref, reportQuery } from "./api";
import { reportPageTexts } from "./catalogue.pages";
import { columnsOf, formatCell, refHref } from "./cells";
import { REPORTS } from "./defs";
import { chartFigure } from "./ReportPage";
import { parseReportSearch } from "./search";

const ctx = { locale: "it-IT", currency: "EUR", value: (c: string) => `«${c}»`, yes: "Sì", no: "No" };
const plain = (s: string) => s.replace(/[\u00a0\u202f]/g, " ");

describe("report cells", () => {
  it.each([
    ["total_cents", 12345678, "123.456,78 €"],
    ["occupancy_bp", 4486, "44,9%"],
    ["occupancy_bp", null, "—"],
    ["hours_milli", 96000, "96 h"],
    ["loa_cm", 1085, "10,85 m"],
    ["occupied_m2_milli", 2500, "2,5"],
    ["nights", 12345, "12.345"],
    ["starts_on", "2026-08-01", "01/08/26"],
    ["month", "2026-08", "agosto 2026"],
    ["kind", "transit", "«transit»"],
    ["resource_code", "A-10", "A-10"],
    ["paid", true, "Sì"],
  ])("%s %o reads %s", (name, v, want) => {
    expect(plain(formatCell(name, v, ctx))).toBe(want);
  });

  it("makes columns of the plain members, never of identifiers or references", () => {
    expect(
      columnsOf([
        { ref: { id: "1", type: "berth" }, resource_id: "1", resource_code: "A-1", contract_number: null, available_units: 31, unit: "berth_night", nested: { a: 1 } },
        { resource_code: "A-2", contract_number: "ORM-1", id: "x" },
      ]),
    ).toEqual(["resource_code", "contract_number", "available_units"]);
  });

  it("links the records that have a page, escaping the identifier", () => {
    expect(refHref("demo", { type: "customer", id: "a/b" })).toBe("/admin/demo/registry/customers/a%2Fb");
    expect(refHref("demo", { type: "scenario", id: "1" })).toBeUndefined();
  });

  it("charts the figure the report names, else its first amount", () => {
    const occupancy = REPORTS.find((r) => r.key === "occupancy")!;
    const accruals = REPORTS.find((r) => r.key === "accruals")!;
    expect(chartFigure(occupancy, { available_units: 1, occupancy_bp: 2, unit: "berth_night" })).toBe("occupancy_bp");
    expect(chartFigure(accruals, { lines: 3, net_cents: 4, share_bp: 5 })).toBe("net_cents");
    expect(chartFigure(accruals, undefined)).toBeUndefined();
  });
});

describe("report queries", () => {
  it("repeats list parameters and leaves empty ones out", () => {
    expect(reportQuery({ from: "2026-08-01", origin: ["transit", "manual"], customer_id: "" }).toString()).toBe(
      "from=2026-08-01&origin=transit&origin=manual",
    );
  });

  it("exports the page's parameters but not its page, in the user's language", () => {
    const href = exportHref("m 1", "occupancy", { from: "2026-08-01", to: "2026-08-31", page: "3", group_by: "structure" }, "csv", "it-IT");
    expect(href).toBe("/api/admin/v1/marinas/m%201/reports/occupancy?from=2026-08-01&to=2026-08-31&group_by=structure&format=csv&lang=it");
  });

  it("reads the address's parameters as the router gives them", () => {
    expect(parseReportSearch({ page: 2, overdue: true, from: "2026-08-01", origin: ["a"], "Bad-Key": "x", empty: "" })).toEqual({
      page: 2,
      overdue: true,
      from: "2026-08-01",
      origin: ["a"],
    });
  });
});

type Tree = { [k: string]: string | Tree };
function keys(t: Tree, at = ""): string[] {
  return Object.entries(t).flatMap(([k, v]) => (typeof v === "string" ? [`${at}${k}`] : keys(v, `${at}${k}.`)));
}

it("has every text of the reports in both languages, and a name and a line for every report", () => {
  expect(keys(reportPageTexts.en).sort()).toEqual(keys(reportPageTexts.it).sort());
  for (const r of [...REPORTS.map((x) => x.key), "comparison"]) {
    expect(reportPageTexts.it.reports.names).toHaveProperty([r]);
    expect(reportPageTexts.it.reports.about).toHaveProperty([r]);
  }
  for (const r of REPORTS) for (const p of r.params) expect(reportPageTexts.it.reports.params).toHaveProperty([p.name]);
});

describe("a campaign on its way out", () => {
  it.each([
    ["sending", undefined, true],
    ["scheduled", "2026-12-29T10:00:00Z", true],
    ["scheduled", "2026-12-30T10:00:00Z", false],
    ["sent", "2026-12-29T10:00:00Z", false],
    ["draft", undefined, false],
  ] as const)("%s at %s is read again: %s", async (status, at, want) => {
    const { goingOut } = await import("./communications");
    const c = { status, scheduled_at: at } as unknown as Parameters<typeof goingOut>[0];
    expect(goingOut(c, Date.parse("2026-12-29T12:00:00Z"))).toBe(want);
  });
});
