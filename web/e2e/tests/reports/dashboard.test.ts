// The owner opens the console on the dashboard: every tile the API gives, its figure in its unit,
// the period in the address; then the reports, their parameters, their chart and their files.
import { readFileSync } from "node:fs";
import { expect, type Page } from "@playwright/test";
import { formatMoney } from "../../../shared/format/money";
import { formatFigure } from "../../../shared/format/indicators";
import { checkPage } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

interface Tile {
  key: string;
  unit: string;
  value: number | null;
  available: boolean;
  previous?: { value: number | null };
  drill?: { report: string; params: Record<string, string> };
}

const same = (s: string) => s.replace(/[\u00a0\u202f]/g, " ");

async function signIn(page: Page, email: string, password: string, to = "/admin/") {
  await page.goto(`/admin/login?redirect=${encodeURIComponent(to)}`);
  await page.getByLabel("E-mail").fill(email);
  await page.getByLabel(/^Password/).fill(password);
  await page.getByRole("button", { name: "Accedi" }).click();
}

async function marinaId(page: Page): Promise<string> {
  const me = (await (await page.request.get("/api/admin/v1/auth/me")).json()) as { marinas: { id: string; slug: string }[] };
  return me.marinas.find((m) => m.slug === "demo")!.id;
}

test("the dashboard shows every tile of the API in its unit, over the period of the address", async ({ page, server }) => {
  await signIn(page, server.owner, server.password);
  await expect(page).toHaveURL(/\/admin\/demo$/);
  await expect(page.getByRole("heading", { level: 1, name: "Marina Demo" })).toBeVisible();
  const id = await marinaId(page);
  const dash = (await (await page.request.get(`/api/admin/v1/marinas/${id}/dashboard`)).json()) as { tiles: Tile[]; period: { from: string; to: string } };
  expect(dash.tiles.length).toBeGreaterThan(10);
  await expect(page.getByTestId(`tile-${dash.tiles[0]!.key}`).getByTestId("tile-value")).not.toHaveText("", { timeout: 30_000 });

  const unitOf = (t: Tile) => (t.key === "yard_hours" ? "hours_milli" : t.unit === "hours_milli" || ["cents", "bp", "cm"].includes(t.unit) ? t.unit : t.unit.startsWith("cents_per") ? "cents" : "count");
  for (const t of dash.tiles) {
    const tile = page.getByTestId(`tile-${t.key}`);
    await expect(tile).toBeVisible();
    const shown = same((await tile.getByTestId("tile-value").textContent()) ?? "");
    const unit = unitOf(t) as "cents" | "bp" | "cm" | "hours_milli" | "count";
    if (unit === "cents" && t.value !== null) expect(shown, t.key).toContain(same(formatMoney(t.value, "EUR", "it")));
    else expect(shown, t.key).toBe(same(formatFigure(t.value, unit, { locale: "it", currency: "EUR" })));
    if (unit !== "count") expect(shown, t.key).not.toBe(String(t.value));
    if (t.previous !== undefined && t.value !== null && t.previous.value !== null && t.value !== t.previous.value) {
      await expect(tile.getByTestId("tile-change"), t.key).toContainText(/in aumento|in calo/);
    }
  }
  await expect(page.getByTestId("tile-production")).toContainText("prima:");
  await expect(page.getByTestId("tile-receivables_open")).toContainText("senza confronto");
  await checkPage(page, "dashboard");

  // Last month: the address keeps the period and the figures are the API's for it.
  await page.getByRole("combobox", { name: "Periodo" }).click();
  await page.getByRole("option", { name: "Mese scorso" }).click();
  await expect(page).toHaveURL(/from=2026-11-01&to=2026-11-30|to=2026-11-30.*from=2026-11-01/);
  await expect(page.getByTestId("dashboard-period")).toContainText("Dal 01/11/26 al 30/11/26");
  const nov = (await (await page.request.get(`/api/admin/v1/marinas/${id}/dashboard?from=2026-11-01&to=2026-11-30`)).json()) as { tiles: Tile[] };
  const prod = nov.tiles.find((t) => t.key === "production")!;
  await expect(page.getByTestId("tile-production").getByTestId("tile-value")).toHaveText(formatMoney(prod.value!, "EUR", "it"), { timeout: 30_000 });
  await page.reload();
  await expect(page.getByRole("combobox", { name: "Periodo" })).toHaveValue("Mese scorso");

  // No comparison: the tiles say so, and the address keeps it.
  await page.getByRole("combobox", { name: "Confronto" }).click();
  await page.getByRole("option", { name: "Nessun confronto" }).click();
  await expect(page).toHaveURL(/compare=none/);
  await expect(page.getByTestId("tile-production")).toContainText("senza confronto", { timeout: 30_000 });

  // A tile opens the report behind its figure, with the tile's period and parameters.
  await page.getByTestId("tile-occupancy").click();
  await expect(page).toHaveURL(/\/admin\/demo\/reports\/occupancy\?/);
  await expect(page).toHaveURL(/family=berth/);
  await expect(page).toHaveURL(/from=2026-11-01/);
  await expect(page.getByRole("heading", { level: 1, name: "Occupazione" })).toBeVisible();
});

test("a report's parameters live in the address, its figures are the API's and its files are the API's", async ({ page, server }) => {
  await signIn(page, server.owner, server.password, "/admin/demo/reports");
  await expect(page.getByRole("heading", { level: 1, name: "Report" })).toBeVisible();
  await checkPage(page, "reports");
  const id = await marinaId(page);

  await page.locator("#main").getByRole("link", { name: "Occupazione", exact: true }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Occupazione" })).toBeVisible();
  await page.getByLabel("Dal", { exact: true }).fill("2026-08-01");
  await page.getByLabel("Al", { exact: true }).fill("2026-08-31");
  await expect(page).toHaveURL(/from=2026-08-01/);
  await expect(page).toHaveURL(/to=2026-08-31/);
  await page.getByRole("combobox", { name: "Raggruppa per" }).click();
  await page.getByRole("option", { name: "pontile" }).click();
  await expect(page).toHaveURL(/group_by=structure/);

  const api = (await (
    await page.request.get(`/api/admin/v1/marinas/${id}/reports/occupancy?from=2026-08-01&to=2026-08-31&group_by=structure&page_size=50`)
  ).json()) as { totals: Record<string, number>; groups: unknown[]; page: { total_records: number } };
  const totals = page.getByTestId("report-totals");
  await expect(totals.locator('[data-field="occupancy_bp"]')).toHaveText(formatFigure(api.totals.occupancy_bp!, "bp", { locale: "it", currency: "EUR" }));
  await expect(totals.locator('[data-field="occupied_units"]')).toHaveText(formatFigure(api.totals.occupied_units!, "count", { locale: "it", currency: "EUR" }));
  await expect(page.getByRole("img", { name: /Grafico: Occupazione per pontile/ })).toBeVisible();
  await expect(page.getByRole("table", { name: "Per pontile" }).locator("tbody tr")).toHaveCount(api.groups.length);
  await expect(page.getByText(`${api.page.total_records} righe`)).toBeVisible();
  await expect(page.getByRole("table", { name: "Righe del report" }).locator("tbody tr")).toHaveCount(Math.min(50, api.page.total_records));
  await checkPage(page, "report-occupancy");

  // The CSV the button downloads is the API's own file for the same parameters.
  const download = page.waitForEvent("download");
  await page.getByRole("link", { name: "Esporta CSV" }).click();
  const file = await download;
  expect(file.suggestedFilename()).toMatch(/\.csv$/);
  const got = readFileSync((await file.path())!, "utf8");
  const want = await (
    await page.request.get(`/api/admin/v1/marinas/${id}/reports/occupancy?from=2026-08-01&to=2026-08-31&group_by=structure&format=csv&lang=it`)
  ).text();
  expect(got).toBe(want);
  await expect(page.getByRole("link", { name: "Esporta XLSX" })).toHaveAttribute("href", /format=xlsx/);

  // A later page of rows, kept in the address.
  await page.getByRole("button", { name: "2", exact: true }).click();
  await expect(page).toHaveURL(/page=2/);

  // The comparison: the indicator's two periods side by side.
  await page.goto("/admin/demo/reports/comparison?indicator=occupancy&from=2026-06-01&to=2026-08-31");
  await expect(page.getByRole("heading", { level: 1, name: "Confronto tra periodi" })).toBeVisible();
  const cmp = (await (
    await page.request.get(`/api/admin/v1/marinas/${id}/reports/comparison?indicator=occupancy&from=2026-06-01&to=2026-08-31`)
  ).json()) as { current: { value: number }; previous: { value: number }; series: unknown[] };
  const figures = page.getByTestId("comparison-figures");
  await expect(figures).toContainText(formatFigure(cmp.current.value, "bp", { locale: "it", currency: "EUR" }));
  await expect(figures).toContainText(formatFigure(cmp.previous.value, "bp", { locale: "it", currency: "EUR" }));
  await expect(page.getByRole("table", { name: "Confronto per periodo" }).locator("tbody tr")).toHaveCount(cmp.series.length);
  await expect(page.getByRole("img", { name: "Andamento" })).toBeVisible();
  await checkPage(page, "report-comparison");
});
