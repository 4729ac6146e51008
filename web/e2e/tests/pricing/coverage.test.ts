// The office drops next year's monthly high-season rule and sees, square by square, which stays
// no longer have a price: the picture agrees with the server's coverage report.
import { expect, type Page } from "@playwright/test";
import { checkPage, csrf, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

interface Gap {
  contract_type: string;
  category?: string;
  band?: string;
  period?: string;
  reason: string;
}

async function marinaBase(page: Page): Promise<string> {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  return `/api/admin/v1/marinas/${me.marinas[0].id as string}`;
}

test("the coverage grid shows every probe the server checks and marks the stays a removed rule leaves unpriced", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const base = await marinaBase(page);
  const lists = (await (await page.request.get(`${base}/price-lists`)).json()).items as { id: string; code: string }[];
  const active = lists.find((l) => l.code === "LST-2027")!;
  const renewed = await page.request.post(`${base}/price-lists/${active.id}/renewal`, {
    headers: { "X-CSRF-Token": await csrf(page), "Idempotency-Key": crypto.randomUUID() },
    data: { code: "LST-2028", name: { it: "Listino 2028" }, shift_years: 1, amount_rounding: "none" },
  });
  expect(renewed.status(), await renewed.text()).toBe(201);
  const draft = (await renewed.json()) as { id: string };
  const coverage = async () => (await (await page.request.get(`${base}/price-lists/${draft.id}/coverage`)).json()) as { checked: number; gaps: Gap[] };

  await page.goto(`/admin/demo/pricing/lists/${draft.id}`);
  await expect(page.getByRole("heading", { level: 1, name: "LST-2028 · Listino 2028" })).toBeVisible();
  const section = page.getByTestId("price-coverage");
  const before = await coverage();
  expect(before.gaps).toEqual([]);
  await expect(section.getByTestId("coverage-report")).toContainText(`Ogni combinazione controllata ha un prezzo (${before.checked} controlli).`);
  // One square per probe the server checked, every one priced.
  for (const type of ["annual", "seasonal", "monthly", "transit"]) await expect(section.getByTestId(`coverage-${type}`)).toBeVisible();
  await expect(section.locator("td[data-state]")).toHaveCount(before.checked);
  await expect(section.locator('td[data-state="covered"]')).toHaveCount(before.checked);
  await expect(section.getByTestId("coverage-annual").locator('td[title^="L12 · Anno: Con prezzo"]')).toBeVisible();

  // The monthly rule of high season and the boat show goes: the draft is saved without it.
  await page.getByRole("button", { name: "Regola Mensile alta e salone", exact: true }).click();
  await page.getByRole("button", { name: "Rimuovi regola Mensile alta e salone" }).click();
  await page.getByRole("button", { name: "Salva listino" }).first().click();
  await expect(page.getByText("Listino salvato", { exact: true })).toBeVisible();

  const after = await coverage();
  expect(after.checked).toBe(before.checked);
  expect(after.gaps.length).toBeGreaterThan(0);
  expect(new Set(after.gaps.map((g) => g.contract_type))).toEqual(new Set(["monthly"]));
  await expect(section.getByTestId("coverage-report")).toContainText(`${after.gaps.length} combinazioni senza prezzo su ${after.checked} controllate.`);
  // Every gap of the report is a crossed square of the monthly grid, and there are no others.
  const monthly = section.getByTestId("coverage-monthly");
  await expect(monthly.locator('td[data-state="gap"]')).toHaveCount(after.gaps.length);
  await expect(section.locator('td[data-state="gap"]')).toHaveCount(after.gaps.length);
  for (const g of after.gaps) {
    const row = g.band ?? g.category;
    await expect(monthly.locator(`td[title^="${row} · ${g.period}:"]`)).toHaveAttribute("data-state", "gap");
  }
  await expect(monthly.locator('td[title^="L12 · BASSA:"]')).toHaveAttribute("data-state", "covered");
  await expect(section.getByText(`${after.gaps.length} senza prezzo`)).toBeVisible();
  await checkPage(page, "pricing-coverage");
});
