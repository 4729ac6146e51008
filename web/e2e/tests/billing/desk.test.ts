// The accountant closes a month: a charge raised by hand and paid in cash, seen on the statement;
// overdue charges asked for in bulk; the export previewed, made, re-exported and its file read;
// the online provider's keys typed and never shown back; the money overview against the API.
import { expect } from "@playwright/test";
import { checkPage, csrf, euros, marinaId, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

test("a manual charge with two VAT lines is created, paid in cash, and the statement shows both", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  await page.goto("/admin/demo/billing");
  await page.getByRole("button", { name: "Nuovo addebito" }).click();
  const dialog = page.getByRole("dialog", { name: "Nuovo addebito" });

  // Nothing chosen: the form says what is missing and sends nothing.
  await dialog.getByRole("button", { name: "Crea l'addebito" }).click();
  await expect(dialog.getByText("Scegli il cliente.")).toBeVisible();
  await expect(dialog.getByText("Scegli un articolo.")).toBeVisible();

  await dialog.getByRole("combobox", { name: "Cliente" }).fill("Serra");
  await page.getByRole("option", { name: "Serra Martina" }).click();
  await dialog.getByRole("textbox", { name: "Descrizione" }).fill("Lavori di fine stagione");
  const line1 = dialog.getByRole("group", { name: "Riga 1" });
  await line1.getByRole("combobox", { name: "Articolo" }).fill("SRV-LAV");
  await page.getByRole("option", { name: /^SRV-LAV/ }).click();
  await line1.getByRole("textbox", { name: "Prezzo unitario" }).fill("150,00");
  // VAT on top of the net: 150,00 + 22 %.
  await expect(dialog.getByTestId("line-1-figures")).toContainText(euros(18300));
  await dialog.getByRole("button", { name: "Aggiungi una riga" }).click();
  const line2 = dialog.getByRole("group", { name: "Riga 2" });
  await line2.getByRole("combobox", { name: "Articolo" }).fill("FEE-PRA");
  await page.getByRole("option", { name: /^FEE-PRA/ }).click();
  await line2.getByRole("textbox", { name: "Quantità" }).fill("2");
  await line2.getByRole("textbox", { name: "Prezzo unitario" }).fill("25");
  await line2.getByRole("textbox", { name: "Sconto" }).fill("-1");
  await dialog.getByRole("button", { name: "Crea l'addebito" }).click();
  await expect(line2.getByText("Un importo non negativo, al massimo due decimali.")).toBeVisible();
  await line2.getByRole("textbox", { name: "Sconto" }).fill("");
  await expect(dialog.getByTestId("new-charge-total")).toContainText(euros(18300 + 6100));
  await checkPage(page, "billing-new-charge");
  await dialog.getByRole("button", { name: "Crea l'addebito" }).click();

  // The charge's page: the server's lines and VAT split.
  await expect(page.getByRole("heading", { level: 1, name: /^Addebito / })).toBeVisible();
  const chargeId = page.url().split("/").pop()!;
  const charge = await (await page.request.get(`/api/admin/v1/marinas/${marina}/charges/${chargeId}`)).json();
  expect(charge.origin_type).toBe("manual");
  expect(charge.total_cents).toBe(24400);
  expect(charge.vat_cents).toBe(4400);
  await expect(page.getByRole("table", { name: "Righe" }).getByRole("row")).toHaveCount(4);
  await expect(page.getByRole("table", { name: "Riepilogo IVA" })).toContainText(euros(4400));
  await expect(page.getByTestId("charge-residual")).toContainText(euros(24400));

  // Paid in cash at once.
  await page.getByRole("button", { name: "Registra pagamento" }).click();
  const pay = page.getByRole("dialog", { name: "Registra un pagamento" });
  await expect(pay.getByRole("checkbox", { name: charge.number })).toBeChecked();
  await pay.getByRole("textbox", { name: "Importo", exact: true }).fill("244,00");
  await pay.getByRole("combobox", { name: "Metodo" }).click();
  await page.getByRole("option", { name: "Contanti" }).click();
  await pay.getByRole("button", { name: "Registra pagamento" }).click();
  await expect(pay).toBeHidden();
  await expect(page.getByTestId("charge-state")).toContainText("Pagato");
  const paymentNumber = (await page.getByTestId("charge-payments").getByRole("link").first().innerText()).trim();

  // The statement lists the charge and the payment.
  await page.getByRole("main").getByRole("link", { name: "Serra Martina" }).click();
  const statement = page.getByRole("table", { name: "Movimenti dell'estratto conto" });
  await expect(statement).toContainText(charge.number);
  await expect(statement).toContainText(paymentNumber);
  await expect(statement.getByRole("row").filter({ hasText: charge.number })).toContainText(euros(24400));
  // Where the customer stands today is the server's money dashboard.
  const dash = await (await page.request.get(`/api/admin/v1/marinas/${marina}/customers/${charge.customer.id}/dashboard`)).json();
  await expect(page.getByTestId("customer-owed")).toContainText(euros(dash.arrears?.total_cents ?? 0));
  await expect(page.getByTestId("customer-credit")).toContainText(euros(dash.credit_cents ?? 0));
  await checkPage(page, "billing-statement-today");
});

test("overdue charges are asked for in bulk, and the month's export is previewed, made, re-exported and read", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);

  // Requests in bulk: one customer's overdue charges, not mailed.
  await page.goto("/admin/demo/billing?tab=requests");
  await page.getByRole("button", { name: "Richieste in blocco" }).click();
  const bulk = page.getByRole("dialog", { name: "Richieste in blocco" });
  const group = bulk.getByRole("group", { name: "Addebiti scaduti per cliente" });
  const first = group.getByRole("checkbox", { name: /^Tutti gli addebiti di / }).first();
  await expect(first).toBeVisible();
  const customer = ((await first.getAttribute("aria-label")) ?? "").replace("Tutti gli addebiti di ", "");
  await first.check();
  await expect(bulk.getByTestId("bulk-summary")).toContainText("clienti: 1");
  await bulk.getByRole("switch", { name: "Invia subito al cliente per e-mail" }).uncheck();
  await checkPage(page, "billing-bulk-requests");
  await bulk.getByRole("button", { name: "Crea le richieste" }).click();
  await expect(bulk.getByTestId("bulk-result")).toContainText("Richieste create: 1");
  await bulk.getByRole("button", { name: "Chiudi" }).last().click();
  const request = page.getByRole("table", { name: "Richieste di pagamento" }).getByRole("row").nth(1);
  await expect(request).toContainText(customer);
  // Cancelled after asking: the request closes, the charges stay owed.
  await request.getByRole("button", { name: `Annulla la richiesta di ${customer}` }).click();
  const confirm = page.getByRole("dialog", { name: "Annullare la richiesta di pagamento?" });
  await expect(confirm).toContainText("gli addebiti restano da pagare");
  await confirm.getByRole("button", { name: "Annulla la richiesta" }).click();
  await expect(confirm).toBeHidden();
  await expect(request).toContainText("Annullata");

  // The export's preview is the server's, before anything is exported.
  await page.getByRole("tab", { name: "Esportazioni" }).click();
  await page.getByRole("button", { name: "Nuova esportazione" }).click();
  const exp = page.getByRole("dialog", { name: "Nuova esportazione" });
  const from = await exp.getByRole("textbox", { name: "Dal", exact: true }).inputValue();
  const to = await exp.getByRole("textbox", { name: "Al", exact: true }).inputValue();
  const preview = await (await page.request.post(`/api/admin/v1/marinas/${marina}/charge-exports/preview`, { data: { period_from: from, period_to: to }, headers: { "X-CSRF-Token": await csrf(page) } })).json();
  await expect(exp.getByTestId("preview-count")).toContainText(String(preview.count));
  await expect(exp.getByTestId("preview-total")).toContainText(euros(preview.total_cents));
  // A period turned round is refused before it is sent.
  await exp.getByRole("textbox", { name: "Dal", exact: true }).fill(`${Number(to.slice(0, 4)) + 1}${to.slice(4)}`);
  await expect(exp.getByText("Indica un periodo valido")).toBeVisible();
  await expect(exp.getByRole("button", { name: "Nuova esportazione" })).toBeDisabled();
  await exp.getByRole("textbox", { name: "Dal", exact: true }).fill(from);
  await expect(exp.getByTestId("preview-count")).toContainText(String(preview.count));
  await checkPage(page, "billing-export-preview");
  await exp.getByRole("button", { name: "Nuova esportazione" }).click();
  await expect(exp).toBeHidden();
  const rows = page.getByRole("table", { name: "Esportazioni" }).getByRole("row");
  await expect(rows.nth(1)).toContainText(String(preview.count));
  const list = await (await page.request.get(`/api/admin/v1/marinas/${marina}/charge-exports?limit=5`)).json();
  const made = list.items[0];
  expect(made.charge_count).toBe(preview.count);
  // Nothing is left to export in the period.
  const after = await (await page.request.post(`/api/admin/v1/marinas/${marina}/charge-exports/preview`, { data: { period_from: from, period_to: to }, headers: { "X-CSRF-Token": await csrf(page) } })).json();
  expect(after.count).toBe(0);

  // Re-exported: a new export of the same charges, marked as such.
  await rows.nth(1).getByRole("button", { name: `Riesporta l'esportazione ${made.number}` }).click();
  const again = page.getByRole("dialog");
  await expect(again).toContainText(`(${made.charge_count})`);
  await again.getByRole("button", { name: "Riesporta" }).click();
  await expect(again).toBeHidden();
  await expect(rows.nth(1)).toContainText("Riesportazione");
  await checkPage(page, "billing-exports-reexported");
  const relist = await (await page.request.get(`/api/admin/v1/marinas/${marina}/charge-exports?limit=5`)).json();
  const redo = relist.items[0];
  expect(redo.kind).toBe("reexport");
  expect(redo.charge_count).toBe(made.charge_count);

  // The file the page links: one row per line the export holds, its charges those of the API.
  const href = await rows.nth(1).getByRole("link", { name: /^Scarica CSV/ }).getAttribute("href");
  const csv = await page.request.get(href!);
  expect(csv.status()).toBe(200);
  const lines = (await csv.text()).split(/\r?\n/).filter((l) => l.trim() !== "");
  expect(lines.length - 1).toBe(redo.line_count);
});

test("a customer is kept out of reminders; the provider's keys are typed, stored and never shown back; the overview is the server's money", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);

  // A customer kept out of the reminders, then back in after asking.
  await page.goto("/admin/demo/billing?tab=reminders");
  await page.getByRole("button", { name: "Escludi un cliente" }).click();
  const add = page.getByRole("dialog", { name: "Escludi un cliente" });
  await add.getByRole("combobox", { name: "Cliente" }).fill("Serra");
  await page.getByRole("option", { name: "Serra Martina" }).click();
  await add.getByRole("textbox", { name: "Nota" }).fill("Rientro in tre rate");
  await add.getByRole("button", { name: "Escludi un cliente" }).click();
  await expect(add).toBeHidden();
  const excluded = page.getByRole("table", { name: "Esclusi dai solleciti" }).getByRole("row").filter({ hasText: "Rientro in tre rate" });
  await expect(excluded).toContainText("Serra Martina");
  await expect(excluded).toContainText("Piano di rientro");
  await checkPage(page, "billing-reminders-exclusions");
  await excluded.getByRole("button", { name: "Togli l'esclusione di Serra Martina" }).click();
  await page.getByRole("dialog", { name: "Togliere l'esclusione?" }).getByRole("button", { name: "Togli l'esclusione" }).click();
  await expect(excluded).toHaveCount(0);
  const left = await (await page.request.get(`/api/admin/v1/marinas/${marina}/dunning-exclusions?active=true&limit=200`)).json();
  expect((left.items as { note: string }[]).some((x) => x.note === "Rientro in tre rate")).toBe(false);

  // The accountant's invoice number on an exported charge: the charge reads invoiced.
  // One customer's charges of one day handed over first, so that one of them is exported.
  const pending = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/charges?invoicing_status=to_invoice&limit=1`)).json()).items[0];
  const day = pending.issued_on.slice(0, 10);
  const handed = await page.request.post(`/api/admin/v1/marinas/${marina}/charge-exports`, {
    data: { period_from: day, period_to: day, customer_id: pending.customer.id },
    headers: { "X-CSRF-Token": await csrf(page) },
  });
  expect(handed.status(), await handed.text()).toBe(201);
  const exportedId = pending.id as string;
  await page.goto(`/admin/demo/billing/charges/${exportedId}`);
  await page.getByRole("button", { name: "Numero di fattura" }).click();
  const invoice = page.getByRole("dialog");
  await invoice.getByRole("button", { name: "Registra la fattura" }).click();
  await expect(invoice.getByText("Scrivi il numero della fattura.")).toBeVisible();
  await invoice.getByRole("textbox", { name: "Numero della fattura" }).fill("FT-E2E-17");
  await invoice.getByRole("button", { name: "Registra la fattura" }).click();
  await expect(invoice).toBeHidden();
  await expect(page.getByRole("main")).toContainText("Fatturato");
  await expect(page.getByRole("main")).toContainText("FT-E2E-17");
  const invoiced = await (await page.request.get(`/api/admin/v1/marinas/${marina}/charges/${exportedId}`)).json();
  expect(invoiced.invoicing_status).toBe("invoiced");
  expect(invoiced.external_invoice_number).toBe("FT-E2E-17");

  await page.goto("/admin/demo/billing?tab=settings");
  const form = page.getByRole("form", { name: "Impostazioni di Stripe" });
  await expect(form.getByText("Non registrata").first()).toBeVisible();
  await form.getByRole("button", { name: "Prova la connessione" }).click();
  await expect(form.getByTestId("provider-test-stripe")).toContainText("nessuna chiave segreta registrata");

  const secret = "sk_test_e2e_Very5ecretValue";
  await form.getByRole("textbox", { name: "Chiave pubblicabile" }).fill("pk_test_e2e_4321");
  await form.getByLabel("Chiave segreta").fill(secret);
  await form.getByRole("button", { name: "Salva" }).click();
  await expect(form.getByLabel("Chiave segreta")).toHaveValue("");
  const stored = await (await page.request.get(`/api/admin/v1/marinas/${marina}/payment-providers/stripe/settings`)).json();
  expect(stored.has_secret_key).toBe(true);
  expect(stored.publishable_key_last4).toBe("4321");
  expect(JSON.stringify(stored)).not.toContain(secret);
  await page.reload();
  await expect(form.getByText("Registrata: scrivila solo per sostituirla")).toBeVisible();
  await expect(form.getByText("Registrata, termina con 4321")).toBeVisible();
  await expect(form.getByLabel("Chiave segreta")).toHaveValue("");
  expect(await page.content()).not.toContain(secret);
  await checkPage(page, "billing-providers");

  // The overview: what is owed today and what came in this month, as the server counts them.
  await page.getByRole("tab", { name: "Situazione" }).click();
  await expect(page).toHaveURL(/tab=overview/);
  const ageing = await (await page.request.get(`/api/admin/v1/marinas/${marina}/receivables/ageing`)).json();
  await expect(page.getByTestId("overview-owed")).toContainText(euros(ageing.totals.total_cents));
  await expect(page.getByTestId("overview-overdue")).toContainText(euros(ageing.totals.total_cents - ageing.totals.not_due_cents));
  const from = await page.getByRole("textbox", { name: "Dal", exact: true }).inputValue();
  const to = await page.getByRole("textbox", { name: "Al", exact: true }).inputValue();
  const paid = await (await page.request.get(`/api/admin/v1/marinas/${marina}/reports/payments?from=${from}&to=${to}&page_size=1`)).json();
  await expect(page.getByTestId("overview-collected")).toContainText(euros(paid.totals.collected_cents));
  // A year back: the figures follow the period in the address.
  const yearBack = `${Number(from.slice(0, 4)) - 1}${from.slice(4)}`;
  await page.getByRole("textbox", { name: "Dal", exact: true }).fill(yearBack);
  await expect(page).toHaveURL(new RegExp(`from=${yearBack}`));
  const charged = await (await page.request.get(`/api/admin/v1/marinas/${marina}/reports/charges?from=${yearBack}&to=${to}&page_size=1`)).json();
  await expect(page.getByTestId("overview-charged")).toContainText(euros(charged.totals.charged_cents));
  const top = [...ageing.rows].sort((a: { amounts: { total_cents: number } }, b: { amounts: { total_cents: number } }) => b.amounts.total_cents - a.amounts.total_cents)[0];
  await expect(page.getByRole("table", { name: "Anzianità dei crediti per cliente" }).getByRole("row").nth(1)).toContainText(top.customer.display_name);
  await checkPage(page, "billing-overview");
});
