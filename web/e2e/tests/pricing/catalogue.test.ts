// The office works out what a 12 m boat pays in August exactly as the API prices it, and keeps
// the catalogue: items, revenue classes, berth categories and the pricing settings.
import { expect, type Page } from "@playwright/test";
import { checkPage, csrf, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

async function marinaId(page: Page): Promise<string> {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  return me.marinas[0].id as string;
}

async function pick(page: Page, label: string, option: string | RegExp) {
  await page.getByRole("combobox", { name: label, exact: true }).click();
  await page.getByRole("option", { name: option }).first().click();
}

test("the simulator prices a stay exactly as the API does, and the catalogue keeps its items, classes, categories and settings", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  await page.goto("/admin/demo/pricing?tab=simulator");
  await expect(page.getByRole("heading", { level: 1, name: "Tariffe" })).toBeVisible();
  await expect(page.getByRole("tab", { name: "Simulatore" })).toHaveAttribute("aria-selected", "true");
  await checkPage(page, "pricing-simulator-empty");

  // A 12 m boat in transit for a week of August 2027, on an L12 berth.
  await page.getByLabel("Arrivo").fill("2027-08-01");
  await page.getByLabel("Partenza").fill("2027-08-08");
  await pick(page, "Categoria posto", /^L12 · /);
  await page.getByLabel("Lunghezza f.t. (m)").fill("12");
  await page.getByLabel("Larghezza (m)").fill("4");
  await page.getByRole("button", { name: "Calcola" }).click();
  const quote = await page.request.post(`/api/admin/v1/marinas/${await marinaId(page)}/pricing/simulate`, {
    headers: { "X-CSRF-Token": await csrf(page) },
    data: { contract_type: "transit", arrival: "2027-08-01", departure: "2027-08-08", category: "L12", vessel: { loa_cm: 1200, beam_cm: 400 } },
  });
  expect(quote.status()).toBe(200);
  const want = await quote.json();
  const euros = (c: number) => new Intl.NumberFormat("it-IT", { style: "currency", currency: "EUR" }).format(c / 100);
  await expect(page.getByTestId("price-total")).toHaveText(euros(want.total_cents));
  const lines = page.getByRole("table", { name: "Righe del prezzo" });
  // A row per line, and under it a row per block of nights the line was priced in.
  const blocks = want.lines.reduce((n: number, l: { blocks: unknown[] }) => n + l.blocks.length, 0);
  await expect(lines.getByRole("row")).toHaveCount(1 + want.lines.length + blocks);
  await expect(lines.getByRole("row").nth(1)).toContainText(want.lines[0].item_code);
  await expect(lines.getByRole("row").nth(1)).toContainText(euros(want.lines[0].vat_cents));
  await expect(page.getByRole("table", { name: "Riepilogo IVA per aliquota" })).toContainText(euros(want.vat_cents));
  await expect(lines).toContainText("Transiti settimana ALTA");
  await checkPage(page, "pricing-simulator");

  // A new item, with its VAT and revenue class, found in the list.
  await page.getByRole("tab", { name: "Voci" }).click();
  await expect(page).toHaveURL(/tab=items/);
  await expect(page.getByRole("table", { name: "Voci del catalogo" })).toBeVisible();
  await checkPage(page, "pricing-items");
  await page.getByRole("button", { name: "Nuova voce" }).click();
  const form = page.getByRole("dialog", { name: "Nuova voce" });
  await form.getByRole("button", { name: "Salva" }).click();
  await expect(form.getByRole("textbox", { name: "Codice", exact: true })).toHaveAttribute("aria-invalid", "true");
  await form.getByRole("textbox", { name: "Codice", exact: true }).fill("SRV-GRU");
  await form.getByLabel("Nome (italiano)").fill("Alaggio con gru");
  await form.getByLabel("Aliquota IVA (%)").fill("10");
  await pick(page, "Classe di ricavo", /./);
  await checkPage(page, "pricing-item-form");
  await form.getByRole("button", { name: "Salva" }).click();
  await expect(page.getByText("Voce creata", { exact: true })).toBeVisible();
  await page.getByLabel("Cerca").fill("SRV-GRU");
  await page.getByLabel("Cerca").press("Enter");
  await expect(page).toHaveURL(/q=SRV-GRU/);
  const row = page.getByRole("table", { name: "Voci del catalogo" }).getByRole("row", { name: /SRV-GRU/ });
  await expect(row).toContainText("10%");
  await expect(row).toContainText("Alaggio con gru");

  await page.getByRole("tab", { name: "Classi di ricavo" }).click();
  await expect(page.getByRole("table", { name: "Classi di ricavo" }).getByRole("row").nth(1)).toBeVisible();
  await checkPage(page, "pricing-classes");

  await page.getByRole("tab", { name: "Categorie posto" }).click();
  const cats = page.getByRole("table", { name: "Categorie posto" });
  await expect(cats.getByRole("row", { name: /L12/ })).toContainText("64");
  await expect(page.getByRole("table", { name: "Clienti per categoria cliente" })).toBeVisible();
  await page.getByRole("button", { name: "Sincronizza dai posti" }).click();
  await expect(page.getByText(/categori[ae] (?:create|già)|Tutte le categorie/)).toBeVisible();
  await checkPage(page, "pricing-categories");

  await page.getByRole("tab", { name: "Impostazioni" }).click();
  const vat = page.getByLabel("Aliquota IVA predefinita (%)");
  await expect(vat).toHaveValue("22");
  await vat.fill("10,5");
  await page.getByRole("button", { name: "Salva" }).click();
  await expect(page.getByText("Impostazioni salvate", { exact: true })).toBeVisible();
  const settings = await (await page.request.get(`/api/admin/v1/marinas/${await marinaId(page)}/pricing-settings`)).json();
  expect(settings.default_vat_rate_bp).toBe(1050);
  await checkPage(page, "pricing-settings");
});
