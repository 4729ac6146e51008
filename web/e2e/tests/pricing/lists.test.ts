// The office renews next year's price list, changes a rule's price and saves it, sees a refused
// rule and an issue on their fields, and meets a colleague's save made first.
import { expect, type Page } from "@playwright/test";
import { checkPage, csrf, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

async function marinaId(page: Page): Promise<string> {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  return me.marinas[0].id as string;
}

test("a price list is renewed, a rule's price changed and saved, and a refused rule shows on its field", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  await page.goto("/admin/demo/pricing");
  await expect(page.getByRole("heading", { level: 1, name: "Tariffe" })).toBeVisible();
  const lists = page.getByRole("table", { name: "Listini" });
  await expect(lists.getByRole("row")).toHaveCount(7);
  await checkPage(page, "pricing-lists");

  // A published list opens read-only.
  await lists.getByRole("button", { name: "Apri LST-2027 Listino 2027" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "LST-2027 · Listino 2027" })).toBeVisible();
  await expect(page.getByText("Questo listino è pubblicato")).toBeVisible();
  await expect(page.getByRole("button", { name: "Salva listino" })).toHaveCount(0);
  await page.getByRole("button", { name: "Regola Transiti notte ALTA", exact: true }).click();
  await expect(page.getByLabel("Importo unitario")).toHaveValue("8,00");
  await expect(page.getByLabel("Importo unitario")).toBeDisabled();

  // Its matrix of annual prices is the API's, to the cent.
  const activeId = /\/pricing\/lists\/([^/?]+)/.exec(page.url())?.[1];
  const lists0 = `/api/admin/v1/marinas/${await marinaId(page)}/price-lists/${activeId}`;
  const m = await (await page.request.get(`${lists0}/matrix?contract_type=annual`)).json();
  const matrix = page.getByTestId("price-matrix");
  await expect(matrix.getByRole("row")).toHaveCount(1 + m.rows.length);
  const euros = (c: number) => new Intl.NumberFormat("it-IT", { style: "currency", currency: "EUR" }).format(c / 100);
  for (const c of m.cells.filter((x: { col: number }) => x.col === 0)) {
    await expect(matrix.getByRole("row").nth(1 + c.row).getByRole("cell").nth(0)).toContainText(euros(c.total_cents));
  }
  await checkPage(page, "pricing-list-active");

  // Renewed for 2028: the server's preview first, then the draft.
  await page.getByRole("button", { name: "Rinnova" }).click();
  const dialog = page.getByRole("dialog", { name: "Rinnova LST-2027" });
  await expect(dialog.getByLabel("Codice")).toHaveValue("LST-2028");
  await dialog.getByRole("button", { name: "Anteprima" }).click();
  await expect(dialog.getByTestId("renewal-preview")).toContainText("30 regole");
  await expect(dialog.getByTestId("renewal-preview")).toContainText("2028-01-01");
  await checkPage(page, "pricing-renewal");
  await dialog.getByRole("button", { name: "Crea la bozza" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "LST-2028 · Listino 2028" })).toBeVisible();
  await expect(page.getByText("Bozza", { exact: true })).toBeVisible();
  await expect(page).not.toHaveURL(new RegExp(`${activeId}$`));
  const draftId = /\/pricing\/lists\/([^/?]+)/.exec(page.url())?.[1];
  expect(draftId).toBeTruthy();

  // The August night price of a transit rises from 8 € to 9,50 € a metre.
  await page.getByRole("button", { name: "Regola Transiti notte ALTA", exact: true }).click();
  const price = page.getByLabel("Importo unitario");
  await price.fill("9,5");
  await price.blur();
  await expect(price).toHaveValue("9,50");
  // Money that does not read says so on the field.
  await price.fill("9,555");
  await expect(page.getByText("Importo non valido")).toBeVisible();
  await price.fill("9,50");
  await expect(page.getByRole("button", { name: "Regola Transiti notte ALTA", exact: true })).toContainText("9,50 €");
  await page.getByRole("button", { name: "Salva listino" }).first().click();
  await expect(page.getByText("Listino salvato", { exact: true })).toBeVisible();
  const api = `/api/admin/v1/marinas/${await marinaId(page)}/price-lists/${draftId}`;
  const saved = await (await page.request.get(api)).json();
  expect(saved.rules.find((r: { name: string }) => r.name === "Transiti notte ALTA").unit_cents).toBe(950);
  await page.reload();
  await page.getByRole("button", { name: "Regola Transiti notte ALTA", exact: true }).click();
  await expect(page.getByLabel("Importo unitario")).toHaveValue("9,50");

  // A rule without a name is refused, and the refusal stands on that rule's name.
  const name = page.getByRole("textbox", { name: "Nome", exact: true });
  await name.fill("");
  await page.getByRole("button", { name: "Salva listino" }).first().click();
  await expect(name).toHaveAttribute("aria-invalid", "true");
  await expect(page.getByTestId("price-list-issues")).toContainText("Regola 21 · name: Obbligatorio");
  await checkPage(page, "pricing-list-draft");
  expect((await (await page.request.get(api)).json()).version).toBe(saved.version);

  // A per-metre rule without its price is an issue the server names on that field.
  await name.fill("Transiti notte ALTA");
  await price.fill("");
  await page.getByRole("button", { name: "Verifica" }).click();
  await expect(page.getByTestId("price-list-issues")).toContainText("Regola · Transiti notte ALTA · unit_cents");
  await expect(price).toHaveAttribute("aria-invalid", "true");
  await expect(page.getByRole("button", { name: "Regola Transiti notte ALTA", exact: true })).toContainText("Da correggere");
  await price.fill("9,50");

  // Someone else saves while the price is being changed: what is typed stays, the stale save is
  // refused and offers to reload.
  await price.fill("10");
  const body = { ...saved };
  for (const k of ["id", "status", "source_price_list_id", "content_sha256", "activated_at", "archived_at", "version", "issues", "updated_at"]) delete body[k];
  const other = await page.request.put(api, {
    headers: { "If-Match": `"${saved.version}"`, "X-CSRF-Token": await csrf(page) },
    data: { ...body, name: { it: "Listino 2028 bis", en: "Price list 2028 bis" } },
  });
  expect(other.status(), await other.text()).toBe(200);
  await expect(page.getByText("Listino cambiato altrove")).toBeVisible();
  await expect(price).toHaveValue("10");
  await page.getByRole("button", { name: "Salva listino" }).first().click();
  const conflict = page.getByRole("dialog", { name: "Qualcun altro ha modificato questo dato" });
  await expect(conflict).toBeVisible();
  await conflict.getByRole("button", { name: "Ricarica" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "LST-2028 · Listino 2028 bis" })).toBeVisible();
  await expect(price).toHaveValue("9,50");
});
