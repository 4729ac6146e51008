// The accountant's desk: filter the charges and read what they still owe, open a charge, record
// a payment against it and see it paid, refund part of it, read the customer's statement; then
// the other lists of the page, a pay link made and an export downloaded.
import { expect } from "@playwright/test";
import { checkPage, euros, marinaId, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

test("charges are filtered with their totals, one is paid, partly refunded and seen on the statement", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  await page.goto("/admin/demo/billing");
  await expect(page.getByRole("heading", { level: 1, name: "Fatturazione" })).toBeVisible();
  await expect(page.getByRole("tab", { name: "Addebiti", selected: true })).toBeVisible();
  const table = page.getByRole("table", { name: "Addebiti" });
  await expect(table.getByRole("row").nth(1)).toBeVisible();
  await checkPage(page, "billing-charges");

  // The overdue open charges: the filter goes into the URL and the totals are the server's.
  await page.getByRole("checkbox", { name: "Solo scaduti" }).check();
  await expect(page).toHaveURL(/overdue=true/);
  const overdue = await (await page.request.get(`/api/admin/v1/marinas/${marina}/receivables?status=overdue&limit=1`)).json();
  await expect(page.getByTestId("totals-total")).toContainText(euros(overdue.totals.total_cents));
  await expect(page.getByTestId("totals-not_due")).toContainText(euros(0));
  await page.getByRole("combobox", { name: "Stato" }).click();
  await page.getByRole("option", { name: "Da pagare", exact: true }).click();
  await expect(page).toHaveURL(/state=open/);
  await expect(table.getByRole("row").nth(1)).toContainText("Da pagare");
  await page.getByRole("combobox", { name: "Cliente" }).fill("Mancini");
  await page.getByRole("option", { name: "Mancini Davide" }).click();
  await expect(page).toHaveURL(/customer=/);
  await expect(table.getByRole("row").nth(1)).toContainText("Mancini Davide");
  const owed = await (await page.request.get(`/api/admin/v1/marinas/${marina}/receivables?status=overdue&limit=1&customer_id=${new URL(page.url()).searchParams.get("customer")}`)).json();
  await expect(page.getByTestId("totals-total")).toContainText(euros(owed.totals.total_cents));

  // A reload keeps the filters.
  await page.reload();
  await expect(page.getByRole("checkbox", { name: "Solo scaduti" })).toBeChecked();
  await expect(page.getByRole("combobox", { name: "Stato" })).toHaveValue("Da pagare");

  // The first overdue open charge.
  const first = table.getByRole("row").nth(1);
  const number = (await first.getByRole("cell").first().innerText()).trim();
  await first.getByRole("button", { name: `Apri Addebito ${number}` }).click();
  await expect(page.getByRole("heading", { level: 1, name: `Addebito ${number}` })).toBeVisible();
  await expect(page.getByTestId("charge-state")).toContainText("Da pagare");
  await expect(page.getByRole("table", { name: "Righe" }).getByRole("row")).not.toHaveCount(2);
  await expect(page.getByRole("table", { name: "Riepilogo IVA" })).toBeVisible();
  await expect(page.getByRole("navigation", { name: /breadcrumb/i }).or(page.getByRole("link", { name: "Fatturazione" }).first())).toBeVisible();
  await checkPage(page, "billing-charge");

  // Cancel asks first and says what it does; backing out leaves the charge as it was.
  await page.getByRole("button", { name: "Annulla addebito" }).click();
  const cancelDialog = page.getByRole("dialog");
  await expect(cancelDialog).toContainText("non si può disfare");
  await cancelDialog.getByRole("button", { name: "Annulla l'addebito" }).click();
  await expect(cancelDialog.getByText("Scrivi il motivo.")).toBeVisible();
  await cancelDialog.getByRole("button", { name: "Annulla", exact: true }).click();
  await expect(cancelDialog).toBeHidden();

  // A payment in cash for what it owes, allocated to it.
  await page.getByRole("button", { name: "Registra pagamento" }).click();
  const dialog = page.getByRole("dialog", { name: "Registra un pagamento" });
  const amount = dialog.getByRole("textbox", { name: "Importo", exact: true });
  await expect(amount).not.toHaveValue("");
  await expect(dialog.getByRole("checkbox", { name: number })).toBeChecked();
  await dialog.getByRole("combobox", { name: "Metodo" }).click();
  await page.getByRole("option", { name: "Contanti" }).click();
  await checkPage(page, "billing-record-payment");
  await dialog.getByRole("button", { name: "Registra pagamento" }).click();
  await expect(dialog).toBeHidden();
  await expect(page.getByTestId("charge-state")).toContainText("Pagato");
  await expect(page.getByTestId("charge-residual")).toContainText(euros(0));
  const paymentLink = page.getByTestId("charge-payments").getByRole("link").first();
  const paymentNumber = (await paymentLink.innerText()).trim();

  // The payment, and a refund of one euro that asks first; the charge owes that euro again.
  await paymentLink.click();
  await expect(page.getByRole("heading", { level: 1, name: `Pagamento ${paymentNumber}` })).toBeVisible();
  await expect(page.getByRole("table", { name: "Imputazioni" })).toContainText(number);
  await checkPage(page, "billing-payment");
  await page.getByRole("button", { name: "Rimborsa" }).click();
  const refund = page.getByRole("dialog");
  await refund.getByRole("textbox", { name: "Importo" }).fill("1,00");
  await refund.getByRole("textbox", { name: "Motivo" }).fill("Arrotondamento concordato");
  await refund.getByRole("button", { name: "Rimborsa" }).click();
  await expect(refund).toBeHidden();
  await expect(page.getByRole("table", { name: "Rimborsi" })).toContainText("Arrotondamento concordato");
  await page.getByRole("table", { name: "Imputazioni" }).getByRole("link", { name: number }).first().click();
  await expect(page.getByTestId("charge-residual")).toContainText(euros(100));
  await expect(page.getByTestId("charge-state")).toContainText("Pagato in parte");

  // The customer's statement shows the charge and the payment.
  await page.getByRole("main").getByRole("link").filter({ hasNotText: /Fatturazione|Apri/ }).first().click();
  await expect(page.getByRole("heading", { level: 1, name: /^Estratto conto di / })).toBeVisible();
  const statement = page.getByRole("table", { name: "Movimenti dell'estratto conto" });
  await expect(statement).toContainText(paymentNumber);
  // The charge is of last year: the period reaches back to it, and the address keeps it.
  await page.getByRole("textbox", { name: "Dal" }).fill("2025-01-01");
  await expect(page).toHaveURL(/from=2025-01-01/);
  await expect(statement).toContainText(number);
  await expect(page.getByRole("table", { name: "Mandati SEPA" })).toHaveAttribute("aria-busy", "false");
  await expect(statement).toContainText(paymentNumber);
  await checkPage(page, "billing-statement");
});

test("payments, payment requests, reminders and exports each list what there is", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  await page.goto("/admin/demo/billing");
  await page.getByRole("tab", { name: "Pagamenti" }).click();
  await expect(page).toHaveURL(/tab=payments/);
  await expect(page.getByRole("table", { name: "Pagamenti" }).getByRole("row").nth(1)).toBeVisible();
  await checkPage(page, "billing-payments");

  // A payment request for a customer's open charges, not mailed: the pay link is shown.
  await page.getByRole("tab", { name: "Richieste di pagamento" }).click();
  await expect(page).toHaveURL(/tab=requests/);
  await expect(page.getByRole("table", { name: "Richieste di pagamento" })).toHaveAttribute("aria-busy", "false");
  await checkPage(page, "billing-requests");
  await page.getByRole("button", { name: "Nuova richiesta di pagamento" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("combobox", { name: "Cliente" }).fill("Mancini");
  await page.getByRole("option", { name: "Mancini Davide" }).click();
  await expect(dialog.getByRole("group", { name: "Addebiti" }).getByRole("checkbox").first()).toBeVisible();
  await dialog.getByRole("group", { name: "Addebiti" }).getByRole("checkbox").first().check();
  await dialog.getByRole("switch", { name: "Invia subito al cliente per e-mail" }).uncheck();
  await dialog.getByRole("button", { name: "Nuova richiesta di pagamento" }).click();
  await expect(dialog.getByTestId("pay-link")).toHaveValue(/\/b\/demo\/pay\//);
  await checkPage(page, "billing-request-created");
  await dialog.getByRole("button", { name: "Chiudi" }).last().click();
  await expect(page.getByRole("table", { name: "Richieste di pagamento" })).toContainText("Mancini");

  await page.getByRole("tab", { name: "Solleciti" }).click();
  await expect(page).toHaveURL(/tab=reminders/);
  await expect(page.getByRole("table", { name: "Giri di solleciti" })).toHaveAttribute("aria-busy", "false");
  await checkPage(page, "billing-reminders");

  // An export of the month, and its CSV downloaded.
  await page.getByRole("tab", { name: "Esportazioni" }).click();
  await expect(page).toHaveURL(/tab=exports/);
  await page.getByRole("button", { name: "Nuova esportazione" }).click();
  const exp = page.getByRole("dialog");
  await exp.getByRole("button", { name: "Nuova esportazione" }).click();
  await expect(exp).toBeHidden();
  const rows = page.getByRole("table", { name: "Esportazioni" }).getByRole("row");
  await expect(rows.nth(1)).toBeVisible();
  const csv = rows.nth(1).getByRole("link", { name: /^Scarica CSV/ });
  const res = await page.request.get((await csv.getAttribute("href"))!);
  expect(res.status()).toBe(200);
  expect(res.headers()["content-type"]).toContain("text/csv");
  await checkPage(page, "billing-exports");
});
