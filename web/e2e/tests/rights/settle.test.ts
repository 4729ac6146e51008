// The office records one bank statement's worth of holder instalments at once: a holder's unpaid
// instalments are picked, a payment dated tomorrow is refused on its field, and an instalment paid
// meanwhile at the other desk makes the whole settlement fail with nothing recorded; once that one
// is left out the rest are settled, each row showing it paid, and the API agrees row by row.
import { expect, type Page } from "@playwright/test";
import { checkPage, csrf, euros, marinaId, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

interface Instalment {
  id: string;
  version: number;
  status: string;
  amount_cents: number;
  settlement_method?: string;
  customer: { id: string; display_name?: string };
}

async function instalments(page: Page, marina: string, query: string): Promise<Instalment[]> {
  const res = await page.request.get(`/api/admin/v1/marinas/${marina}/holder-installments?limit=200&${query}`);
  expect(res.status(), await res.text()).toBe(200);
  return ((await res.json()) as { items: Instalment[] }).items;
}

/** The marina's day after today, from the server's own clock in the marina's zone. */
async function tomorrow(page: Page, marina: string): Promise<string> {
  const m = (await (await page.request.get(`/api/admin/v1/marinas/${marina}`)).json()) as { timezone: string };
  const zone = m.timezone;
  const today = new Intl.DateTimeFormat("en-CA", { timeZone: zone, year: "numeric", month: "2-digit", day: "2-digit" }).format(new Date());
  const d = new Date(`${today}T12:00:00Z`);
  d.setUTCDate(d.getUTCDate() + 1);
  return d.toISOString().slice(0, 10);
}

test("a holder's instalments are settled together, all or none", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);

  // A holder with three unpaid instalments: the most the demo gives one holder.
  const open = await instalments(page, marina, "status=issued");
  const byHolder = new Map<string, Instalment[]>();
  for (const i of open) byHolder.set(i.customer.id, [...(byHolder.get(i.customer.id) ?? []), i]);
  const mine = [...byHolder.values()].find((l) => l.length >= 3) ?? [...byHolder.values()].find((l) => l.length >= 2);
  expect(mine, "a holder with several unpaid instalments").toBeDefined();
  const rows = mine!;
  const holder = rows[0]!.customer;
  const total = rows.reduce((s, i) => s + i.amount_cents, 0);

  await page.goto(`/admin/demo/rights?tab=installments&istatus=issued&customer=${holder.id}`);
  const table = page.getByRole("table", { name: "Rate dei titolari" });
  await expect(table.getByRole("checkbox")).toHaveCount(rows.length);
  await expect(page.getByTestId("picked-summary")).toHaveText("Nessuna rata scelta");
  await expect(page.getByRole("button", { name: "Registra i pagamenti" })).toBeDisabled();

  // Pick the page, unpick one and pick it again: the summary follows with count and total.
  await page.getByRole("checkbox", { name: "Scegli tutte le rate da pagare di questa pagina" }).check();
  await expect(page.getByTestId("picked-summary")).toHaveText(`${rows.length} rate scelte · ${euros(total)}`);
  await table.getByRole("checkbox").first().uncheck();
  await expect(page.getByTestId("picked-summary")).toHaveText(new RegExp(`^${rows.length - 1} rat[ae] scelt[ae] · `));
  await table.getByRole("checkbox").first().check();
  await expect(page.getByTestId("picked-summary")).toHaveText(`${rows.length} rate scelte · ${euros(total)}`);
  await checkPage(page, "rights-installments-picked");

  await page.getByRole("button", { name: "Registra i pagamenti" }).click();
  const dialog = page.getByRole("dialog", { name: "Registrare i pagamenti delle rate scelte?" });
  await expect(dialog.getByRole("table", { name: "Rate da registrare" }).getByRole("row")).toHaveCount(rows.length + 1);
  await expect(dialog).toContainText(euros(total));

  // A payment dated tomorrow is refused on the date, and nothing is recorded.
  await dialog.getByLabel("Data del pagamento").fill(await tomorrow(page, marina));
  await dialog.getByRole("button", { name: `Registra ${rows.length} pagamenti` }).click();
  await expect(dialog.getByText("Non può essere nel futuro")).toBeVisible();
  expect((await instalments(page, marina, `customer_id=${holder.id}&status=issued`)).length).toBe(rows.length);
  await dialog.getByLabel("Data del pagamento").fill("");
  await dialog.getByRole("combobox", { name: "Metodo" }).click();
  await page.getByRole("option", { name: "Contanti" }).click();
  await dialog.getByRole("textbox", { name: "Riferimento" }).fill("Cassa del giorno");
  await checkPage(page, "rights-installments-settle");

  // Meanwhile the other desk records one of them: the settlement fails whole.
  const gone = rows[1]!;
  const single = await page.request.post(`/api/admin/v1/marinas/${marina}/holder-installments/${gone.id}/settle`, {
    headers: { "X-CSRF-Token": await csrf(page), "If-Match": `"${gone.version}"`, "Idempotency-Key": crypto.randomUUID() },
    data: { method: "bank_transfer" },
  });
  expect(single.status(), await single.text()).toBe(200);
  await dialog.getByRole("button", { name: `Registra ${rows.length} pagamenti` }).click();
  const refusal = dialog.getByRole("alert").filter({ hasText: "Nessuna rata è stata registrata" });
  await expect(refusal).toContainText("è cambiata nel frattempo");
  await expect(dialog.getByText("Non più da pagare")).toHaveCount(1);
  const stillOpen = await instalments(page, marina, `customer_id=${holder.id}&status=issued`);
  expect(stillOpen.map((i) => i.id).sort()).toEqual(rows.filter((i) => i.id !== gone.id).map((i) => i.id).sort());
  await checkPage(page, "rights-installments-settle-refused");

  // Left out, the others go through and each row reads paid.
  await refusal.getByRole("button", { name: "Togli la rata cambiata e riprova" }).click();
  await expect(dialog.getByRole("table", { name: "Rate da registrare" }).getByRole("row")).toHaveCount(rows.length);
  const rest = rows.filter((i) => i.id !== gone.id);
  const restTotal = rest.reduce((s, i) => s + i.amount_cents, 0);
  const confirm = rest.length === 1 ? "Registra 1 pagamento" : `Registra ${rest.length} pagamenti`;
  await dialog.getByRole("button", { name: confirm }).click();
  const done = page.getByRole("dialog", { name: "Pagamenti registrati" });
  await expect(done.getByRole("status")).toContainText(euros(restTotal));
  await expect(done.getByRole("table", { name: "Rate da registrare" }).getByText("Pagata")).toHaveCount(rest.length);
  await checkPage(page, "rights-installments-settled");

  const after = await instalments(page, marina, `customer_id=${holder.id}`);
  for (const i of rest) expect(after.find((x) => x.id === i.id)).toMatchObject({ status: "paid", settlement_method: "cash" });
  expect(after.find((x) => x.id === gone.id)).toMatchObject({ status: "paid", settlement_method: "bank_transfer" });

  await done.getByRole("button", { name: "Chiudi" }).last().click();
  await expect(page.getByTestId("picked-summary")).toHaveText("Nessuna rata scelta");
  await expect(table.getByRole("checkbox")).toHaveCount(0);
});
