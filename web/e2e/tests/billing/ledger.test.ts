// The ledger's corrections and takeovers: a charge edited in place (and what a settled one still
// lets change), the accountant's invoice numbers reconciled onto an export, opening balances
// checked, imported and undone, the ageing by customer a page at a time, and the SEPA mandates of
// a customer.
import { expect, type Page } from "@playwright/test";
import { checkPage, csrf, euros, marinaId, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

async function post(page: Page, path: string, data: unknown, headers: Record<string, string> = {}) {
  const res = await page.request.post(path, { data, headers: { "X-CSRF-Token": await csrf(page), ...headers } });
  expect(res.ok(), await res.text()).toBe(true);
  return res.json();
}

/** A customer of the demo and a catalogue item with a VAT rate, picked by what the walk needs. */
async function fixture(page: Page, marina: string) {
  const customers = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/customers?limit=200`)).json()).items as {
    id: string;
    display_name: string;
    fiscal_code: string | null;
  }[];
  const items = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/items?limit=200`)).json()).items as {
    id: string;
    code: string;
    active?: boolean;
    vat_rate_bp: number;
    price_includes_vat: boolean;
  }[];
  const item = items.find((i) => i.code === "SRV-LAV")!;
  return { customers, item };
}

test("a manual charge is edited in place with refusals on its fields; a paid one changes only its due date", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  const { customers, item } = await fixture(page, marina);
  const customer = customers.find((c) => c.display_name === "Serra Martina")!;
  const created = await post(
    page,
    `/api/admin/v1/marinas/${marina}/charges`,
    { origin_type: "manual", customer_id: customer.id, description: "Ormeggio extra", lines: [{ item_id: item.id, qty_milli: 1000, unit_cents: 10000 }] },
    { "Idempotency-Key": crypto.randomUUID() },
  );
  await page.goto(`/admin/demo/billing/charges/${created.id}`);
  await expect(page.getByRole("heading", { level: 1, name: `Addebito ${created.number}` })).toBeVisible();
  await page.getByRole("button", { name: "Modifica" }).click();
  const dialog = page.getByRole("dialog", { name: `Modifica l'addebito ${created.number}` });
  const line = dialog.getByRole("group", { name: "Riga 1" });
  await expect(line.getByRole("textbox", { name: "Prezzo unitario" })).toHaveValue("100,00");
  await expect(line.getByRole("textbox", { name: "Quantità" })).toHaveValue("1");

  // Typed errors stay on their fields and nothing is sent.
  await dialog.getByRole("textbox", { name: "Scadenza" }).fill("");
  await line.getByRole("textbox", { name: "Quantità" }).fill("0");
  await dialog.getByRole("button", { name: "Salva le modifiche" }).click();
  await expect(dialog.getByText("Indica la scadenza.")).toBeVisible();
  await expect(line.getByText("Una quantità maggiore di zero, al massimo tre decimali.")).toBeVisible();
  await checkPage(page, "billing-charge-edit");

  // The server's refusal: a discount that takes the whole line leaves nothing to charge.
  const due = created.due_on as string;
  await dialog.getByRole("textbox", { name: "Scadenza" }).fill(due);
  await line.getByRole("textbox", { name: "Quantità" }).fill("2");
  await line.getByRole("textbox", { name: "Sconto" }).fill("200,00");
  await dialog.getByRole("button", { name: "Salva le modifiche" }).click();
  await expect(dialog.getByRole("alert")).toBeVisible();
  await expect(dialog).toBeVisible();
  expect((await (await page.request.get(`/api/admin/v1/marinas/${marina}/charges/${created.id}`)).json()).version).toBe(created.version);

  // Two at 100,00 less 20,00, a new description: the page shows the server's figures.
  await line.getByRole("textbox", { name: "Sconto" }).fill("20,00");
  await dialog.getByRole("textbox", { name: "Descrizione" }).fill("Ormeggio extra, due notti");
  await dialog.getByRole("button", { name: "Salva le modifiche" }).click();
  await expect(dialog).toBeHidden();
  await expect(page.getByText("Ormeggio extra, due notti").first()).toBeVisible();
  const edited = await (await page.request.get(`/api/admin/v1/marinas/${marina}/charges/${created.id}`)).json();
  expect(edited.lines).toHaveLength(1);
  expect(edited.lines[0].qty_milli).toBe(2000);
  expect(edited.lines[0].discount_cents).toBe(2000);
  expect(edited.total_cents).toBe(item.price_includes_vat ? 18000 : Math.round(18000 * (1 + item.vat_rate_bp / 10000)));
  await expect(page.getByTestId("charge-residual")).toContainText(euros(edited.total_cents));

  // A courteous reminder sent by hand, now.
  await page.getByRole("button", { name: "Invia sollecito" }).click();
  const remind = page.getByRole("dialog", { name: `Sollecito per l'addebito ${created.number}` });
  await remind.getByRole("combobox", { name: "Livello" }).click();
  await page.getByRole("option", { name: "Cortese" }).click();
  await remind.getByRole("button", { name: "Invia il sollecito" }).click();
  await expect(remind).toBeHidden();
  await expect(page.getByText("Sollecito messo in coda.")).toBeVisible();
  await expect
    .poll(async () => ((await (await page.request.get(`/api/admin/v1/marinas/${marina}/charges/${created.id}`)).json()).reminders ?? []).map((r: { level: string }) => r.level))
    .toContain("courteous");

  // Paid, it keeps its lines and customer: the dialog offers only the due date and the description.
  await post(
    page,
    `/api/admin/v1/marinas/${marina}/payments`,
    { customer_id: customer.id, kind: "payment", method: "cash", amount_cents: edited.total_cents, matches: [{ charge_id: created.id, amount_cents: edited.total_cents }] },
    { "Idempotency-Key": crypto.randomUUID() },
  );
  await page.reload();
  await expect(page.getByTestId("charge-state")).toContainText("Pagato");
  await page.getByRole("button", { name: "Modifica" }).click();
  await expect(dialog.getByText(/qui cambiano solo scadenza e descrizione/)).toBeVisible();
  await expect(dialog.getByRole("group", { name: "Riga 1" })).toHaveCount(0);
  await expect(dialog.getByRole("combobox", { name: "Cliente" })).toHaveCount(0);
  const later = new Date(Date.parse(`${due}T12:00:00Z`) + 7 * 86_400_000).toISOString().slice(0, 10);
  await dialog.getByRole("textbox", { name: "Scadenza" }).fill(later);
  await dialog.getByRole("button", { name: "Salva le modifiche" }).click();
  await expect(dialog).toBeHidden();
  await expect.poll(async () => (await (await page.request.get(`/api/admin/v1/marinas/${marina}/charges/${created.id}`)).json()).due_on).toBe(later);

  // A paid charge is corrected by an adjustment: ten euros less, as a linked charge of the difference.
  await page.getByRole("button", { name: "Rettifica", exact: true }).click();
  const adjust = page.getByRole("dialog", { name: `Rettifica dell'addebito ${created.number}` });
  const delta = adjust.getByRole("group", { name: "Riga 1" });
  await delta.getByRole("combobox", { name: "Articolo" }).fill("SRV-LAV");
  await page.getByRole("option", { name: /^SRV-LAV/ }).click();
  await delta.getByRole("textbox", { name: "Prezzo unitario" }).fill("-10,00");
  await adjust.getByRole("button", { name: "Crea la rettifica" }).click();
  await expect(adjust.getByText("Indica il motivo della rettifica.")).toBeVisible();
  await checkPage(page, "billing-charge-adjust");
  await adjust.getByRole("textbox", { name: "Motivo" }).fill("Sconto concordato");
  await adjust.getByRole("button", { name: "Crea la rettifica" }).click();
  await expect(adjust).toBeHidden();
  await expect(page.getByRole("heading", { level: 1, name: /^Addebito / })).not.toHaveText(`Addebito ${created.number}`);
  const correction = await (await page.request.get(`/api/admin/v1/marinas/${marina}/charges/${page.url().split("/").pop()}`)).json();
  expect(correction.origin_type).toBe("adjustment");
  expect(correction.corrects_charge.id).toBe(created.id);
  expect(correction.total_cents).toBe(item.price_includes_vat ? -1000 : -Math.round(1000 * (1 + item.vat_rate_bp / 10000)));
});

test("an export's invoice numbers are checked and reconciled; opening balances are checked, imported and undone", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  const { customers, item } = await fixture(page, marina);

  // A charge of today exported alone, for a customer the other walks leave alone.
  const customer = customers.find((c) => c.display_name === "Mancini Davide") ?? customers[0]!;
  const charge = await post(
    page,
    `/api/admin/v1/marinas/${marina}/charges`,
    { origin_type: "manual", customer_id: customer.id, description: "Da fatturare", lines: [{ item_id: item.id, qty_milli: 1000, unit_cents: 5000 }] },
    { "Idempotency-Key": crypto.randomUUID() },
  );
  await post(
    page,
    `/api/admin/v1/marinas/${marina}/charge-exports`,
    { period_from: charge.issued_on, period_to: charge.issued_on, customer_id: customer.id },
    { "Idempotency-Key": crypto.randomUUID() },
  );
  const csv = ["Numero addebito;Numero fattura;Data", `${charge.number};FT-2026/77;${charge.issued_on}`, "A1999-000001;FT-2026/78;01/01/2026", `${charge.number};FT-2026/79;domani`].join("\n");

  await page.goto("/admin/demo/billing?tab=exports");
  const section = page.getByRole("region", { name: "Riconciliazione delle fatture" });
  const reconcile = section.getByRole("textbox", { name: "Contenuto del file CSV" });
  await section.getByRole("button", { name: "Verifica" }).click();
  await expect(page.getByText("Scegli un file o incolla il suo contenuto.")).toBeVisible();
  await reconcile.fill(csv);
  await section.getByRole("button", { name: "Verifica" }).click();
  const report = page.getByTestId("reconcile-report");
  await expect(report).toContainText("nessun addebito modificato");
  const rows = report.getByRole("table");
  await expect(rows.getByRole("row").nth(1)).toContainText("Abbinata");
  await expect(rows.getByRole("row").nth(2)).toContainText("Addebito sconosciuto");
  await expect(rows.getByRole("row").nth(3)).toContainText(/Data non valida|Riga ripetuta/);
  expect((await (await page.request.get(`/api/admin/v1/marinas/${marina}/charges/${charge.id}`)).json()).invoicing_status).toBe("exported");
  await checkPage(page, "billing-reconcile");

  await section.getByRole("button", { name: "Applica le fatture" }).click();
  await expect(report).not.toContainText("nessun addebito modificato");
  await expect(report).toContainText("Abbinate");
  const invoiced = await (await page.request.get(`/api/admin/v1/marinas/${marina}/charges/${charge.id}`)).json();
  expect(invoiced.invoicing_status).toBe("invoiced");
  expect(invoiced.external_invoice_number).toBe("FT-2026/77");
  // Both runs are kept; the newest opens its report again.
  const history = page.getByRole("table", { name: "Riconciliazioni eseguite" });
  await expect(history.getByRole("row").filter({ hasText: "Verifica" }).first()).toBeVisible();
  await expect(history.getByRole("row").filter({ hasText: "Applicata" }).first()).toBeVisible();

  // Opening balances: two customers found by fiscal code, one unknown, one amount that is none
  // (rows are counted as the file's lines, the header being the first).
  const withCode = customers.filter((c) => c.fiscal_code);
  const codes = [...new Map(withCode.map((c) => [c.fiscal_code!, c])).values()].filter((c) => withCode.filter((x) => x.fiscal_code === c.fiscal_code).length === 1);
  const [a, b] = codes;
  const sheet = [
    "Codice fiscale;Importo;Scadenza;Descrizione",
    `${a!.fiscal_code};1.234,56;2026-01-31;Saldo 2025`,
    `${b!.fiscal_code};-50,00;2026-01-31;Credito 2025`,
    "ZZZZZZ00Z00Z000Z;10,00;2026-01-31;Sconosciuto",
    `${a!.fiscal_code};dieci;2026-01-31;Errato`,
  ].join("\n");
  await page.goto("/admin/demo/billing?tab=settings");
  const opening = page.getByRole("region", { name: "Saldi iniziali" });
  await opening.scrollIntoViewIfNeeded();
  await opening.getByRole("button", { name: "Verifica" }).click();
  await expect(page.getByTestId("opening-file")).toHaveText("Scegli il file da importare.");
  const chooser = page.waitForEvent("filechooser");
  await opening.getByRole("button", { name: "Scegli il file" }).click();
  await (await chooser).setFiles({ name: "saldi.csv", mimeType: "text/csv", buffer: Buffer.from(sheet, "utf8") });
  await expect(page.getByTestId("opening-file")).toHaveText("saldi.csv");
  await opening.getByRole("textbox", { name: "Descrizione", exact: true }).fill("4");
  await opening.getByRole("button", { name: "Verifica" }).click();
  const imported = page.getByTestId("opening-report");
  await expect(imported).toContainText("nessun addebito creato");
  await expect(imported).toContainText(euros(123456 - 5000));
  const issues = imported.getByRole("table", { name: "Righe scartate" });
  await expect(issues.getByRole("row").filter({ hasText: "Nessun cliente con questo codice" }).getByRole("cell").first()).toHaveText("4");
  await expect(issues.getByRole("row").filter({ hasText: "Importo non valido" }).getByRole("cell").first()).toHaveText("5");
  await checkPage(page, "billing-opening");

  await opening.getByRole("button", { name: "Importa", exact: true }).click();
  await expect(imported).not.toContainText("nessun addebito creato");
  const list = page.getByRole("table", { name: "Importazioni" });
  const applied = list.getByRole("row").filter({ hasText: "Importata" }).filter({ hasText: euros(123456 - 5000) });
  await expect(applied).toHaveCount(1);
  const balances = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/charges?origin_type=opening_balance&customer_id=${a!.id}`)).json()).items;
  expect(balances.some((c: { total_cents: number; payment_status: string }) => c.total_cents === 123456 && c.payment_status !== "cancelled")).toBe(true);

  // An import that holds a credit balance stays: the refusal says why, and the import is kept.
  await applied.getByRole("button", { name: /Annulla l'importazione/ }).click();
  const confirm = page.getByRole("dialog", { name: "Annullare l'importazione?" });
  await expect(confirm).toContainText("2 addebiti");
  await confirm.getByRole("button", { name: "Annulla l'importazione" }).click();
  await expect(page.getByRole("alert").filter({ hasText: "L'importazione non si può annullare" })).toBeVisible();
  await expect(applied).toHaveCount(1);

  // A file of debts alone is undone after asking: its charges are cancelled.
  const debts = ["Codice fiscale;Importo;Scadenza", `${b!.fiscal_code};75,00;2026-02-28`].join("\n");
  const chooser2 = page.waitForEvent("filechooser");
  await opening.getByRole("button", { name: "Scegli il file" }).click();
  await (await chooser2).setFiles({ name: "debiti.csv", mimeType: "text/csv", buffer: Buffer.from(debts, "utf8") });
  await opening.getByRole("textbox", { name: "Descrizione", exact: true }).fill("");
  await opening.getByRole("button", { name: "Importa", exact: true }).click();
  const second = list.getByRole("row").filter({ hasText: "Importata" }).filter({ hasText: euros(7500) });
  await expect(second).toHaveCount(1);
  await second.getByRole("button", { name: /Annulla l'importazione/ }).click();
  await expect(confirm).toContainText(/L'addebito dell'importazione \(75,00\s€\) viene annullato/);
  await confirm.getByRole("button", { name: "Annulla l'importazione" }).click();
  await expect(confirm).toBeHidden();
  await expect(list.getByRole("row").filter({ hasText: "Annullata" }).filter({ hasText: euros(7500) })).toHaveCount(1);
  const after = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/charges?origin_type=opening_balance&customer_id=${b!.id}`)).json()).items;
  expect(after.filter((c: { total_cents: number }) => c.total_cents === 7500).map((c: { payment_status: string }) => c.payment_status)).toEqual(["cancelled"]);
});

test("the ageing by customer goes a page at a time; a SEPA mandate is asked of the provider; a management mandate with nothing accrued has nothing to settle", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  const ageing = await (await page.request.get(`/api/admin/v1/marinas/${marina}/receivables/ageing`)).json();
  const count = ageing.rows.length as number;
  expect(count).toBeGreaterThan(25);

  await page.goto("/admin/demo/billing?tab=overview");
  const table = page.getByRole("table", { name: "Anzianità dei crediti per cliente" });
  await expect(table.getByRole("row")).toHaveCount(26);
  const firstOnOne = (await table.getByRole("row").nth(1).getByRole("cell").first().innerText()).trim();
  await page.getByRole("button", { name: /^Successiva/ }).click();
  await expect(page).toHaveURL(/page=2/);
  await expect(page.getByText("Pagina 2")).toBeVisible();
  await expect(table.getByRole("row").nth(1)).not.toContainText(firstOnOne);
  // The last page holds what is left, and a reload stays on the page.
  const last = Math.ceil(count / 25);
  await page.goto(`/admin/demo/billing?tab=overview&page=${last}`);
  await expect(table.getByRole("row")).toHaveCount(count - (last - 1) * 25 + 1);
  await expect(page.getByRole("button", { name: /^Successiva/ })).toBeDisabled();
  await checkPage(page, "billing-overview-last-page");

  // The mandate goes to the provider, which is not enabled in the demo: the refusal is shown and nothing is added.
  // The customer who owes least, whose statement is short.
  const customer = ageing.rows.reduce((a: { amounts: { total_cents: number } }, b: { amounts: { total_cents: number } }) => (b.amounts.total_cents < a.amounts.total_cents ? b : a)).customer as { id: string; display_name: string };
  await page.goto(`/admin/demo/billing/customers/${customer.id}`);
  const mandates = page.getByRole("table", { name: "Mandati SEPA" });
  await expect(mandates).toBeVisible();
  const before = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/customers/${customer.id}/sepa-mandates`)).json()).items.length;
  await page.getByRole("button", { name: "Nuovo mandato" }).click();
  const dialog = page.getByRole("dialog", { name: "Nuovo mandato SEPA" });
  await expect(dialog.getByRole("combobox", { name: "Fornitore" })).toHaveValue(/Stripe/);
  await expect(dialog.getByRole("checkbox", { name: "Invia il link al cliente per e-mail" })).toBeChecked();
  await checkPage(page, "billing-sepa-new");
  await dialog.getByRole("button", { name: "Prepara il mandato" }).click();
  await expect(page.getByRole("alert").filter({ hasText: /fornitore|provider/i })).toBeVisible();
  await expect(dialog).toBeVisible();
  expect((await (await page.request.get(`/api/admin/v1/marinas/${marina}/customers/${customer.id}/sepa-mandates`)).json()).items).toHaveLength(before);

  // A management mandate with nothing accrued: settling is refused, in the desk's words.
  await page.goto("/admin/demo/billing?tab=credits");
  const section = page.getByRole("region", { name: "Liquidazione dei mandati di gestione" });
  const managed = section.getByRole("table", { name: "Liquidazione dei mandati di gestione" });
  // One whose nights are all still to come: nothing accrued, nothing to settle today.
  const all = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/mandates?status=active&limit=200`)).json()).items as { from_on: string; to_on: string; owner_share_cents: number }[];
  const future = all.find((m) => m.owner_share_cents === 0)!;
  const short = (d: string) => new Intl.DateTimeFormat("it-IT", { dateStyle: "short", timeZone: "UTC" }).format(new Date(`${d}T00:00:00Z`));
  await managed.getByRole("button", { name: `Liquida il mandato ${short(future.from_on)} – ${short(future.to_on)}` }).first().click();
  const settle = page.getByRole("dialog", { name: "Liquidare il mandato?" });
  await settle.getByText("Bonifico ai titolari").click();
  await checkPage(page, "billing-mandate-settle");
  await settle.getByRole("button", { name: "Liquida", exact: true }).click();
  await expect(page.getByRole("alert").filter({ hasText: "Non c'è nulla da liquidare fino a quella data" })).toBeVisible();
  await expect(settle).toBeVisible();
});
