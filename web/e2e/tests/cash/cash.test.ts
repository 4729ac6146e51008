// The dock office's day at the till, on a tablet: registers made and renamed and their sessions
// listed; a session opened with its float, a customer's sale of two items paid in cash whose
// receipt says the sale's total, a walk-in sale by card, cash taken out, the till closed with a
// counted difference and the Z report listing both takings; then the fiscal side: a sale while the
// desktop's fiscal printer is away, its document failed and retried, voided, and the VAT totals.
import { expect, type Page } from "@playwright/test";
import { checkPage, csrf, euros, marinaId, signInByApi, TABLET } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

interface Item {
  id: string;
  code: string;
  name: { it: string };
  item_type: string;
}

/** Fuel by the litre and a night's mooring in transit, from the demo catalogue. */
async function saleItems(page: Page, marina: string): Promise<[Item, Item]> {
  const items = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/items?active=true&limit=200`)).json()).items as Item[];
  const byCode = (code: string) => items.find((i) => i.code === code)!;
  return [byCode("FUEL-P"), byCode("TRN-NTT")];
}

async function addItem(page: Page, item: Item): Promise<void> {
  await page.getByRole("searchbox", { name: "Cerca articolo" }).fill(item.code);
  await page.getByRole("button", { name: `Aggiungi ${item.name.it}` }).click();
}

test("registers are made and renamed, and the sessions are listed by register", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  await page.goto("/admin/demo/cash?tab=registers");
  await expect(page.getByRole("heading", { level: 1, name: "Cassa" })).toBeVisible();
  await page.getByRole("button", { name: "Nuovo registratore" }).click();
  let dialog = page.getByRole("dialog");
  await dialog.getByRole("button", { name: "Salva" }).click();
  await expect(dialog.getByText("Scrivi il codice.")).toBeVisible();
  await dialog.getByRole("textbox", { name: "Codice" }).fill("fuel");
  await dialog.getByRole("textbox", { name: "Nome" }).fill("Distributore");
  await dialog.getByRole("button", { name: "Salva" }).click();
  await expect(dialog).toBeHidden();
  const registers = page.getByRole("table", { name: "Registratori di cassa" });
  await registers.getByRole("button", { name: "Modifica Distributore" }).click();
  dialog = page.getByRole("dialog");
  await expect(dialog.getByRole("textbox", { name: "Codice" })).toBeDisabled();
  await dialog.getByRole("textbox", { name: "Nome" }).fill("Distributore carburante");
  await dialog.getByRole("button", { name: "Salva" }).click();
  await expect(dialog).toBeHidden();
  await expect(registers.getByRole("row").filter({ hasText: "fuel" })).toContainText("Distributore carburante");
  await expect(registers.getByRole("row").filter({ hasText: "fuel" })).toContainText("Chiuso");
  await checkPage(page, "cash-registers");

  // The demo's sessions of the main register; the filters go into the address.
  await page.getByRole("tab", { name: "Sessioni" }).click();
  await page.getByRole("combobox", { name: "Registratore" }).click();
  await page.getByRole("option", { name: "Cassa principale" }).click();
  await page.getByRole("combobox", { name: "Stato" }).click();
  await page.getByRole("option", { name: "Aperta" }).click();
  await expect(page).toHaveURL(/status=open/);
  const sessions = page.getByRole("table", { name: "Sessioni di cassa" });
  await expect(sessions.getByRole("row")).toHaveCount(2);
  await expect(sessions.getByRole("row").nth(1)).toContainText("main");
  await checkPage(page, "cash-sessions");
});

test("a register's day: opened, two sales taken in cash and by card, cash out, closed with a difference and its Z report", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  const [fuel, night] = await saleItems(page, marina);
  const made = await page.request.post(`/api/admin/v1/marinas/${marina}/cash-registers`, {
    headers: { "X-CSRF-Token": await csrf(page) },
    data: { code: "pump", name: "Pompa" },
  });
  expect(made.status(), await made.text()).toBe(201);
  const register = (await made.json()) as { id: string };

  // Its session opens with a float of 100 €.
  await page.goto(`/admin/demo/cash?register=${register.id}`);
  await expect(page.getByRole("heading", { level: 2, name: "Apri la sessione di cassa" })).toBeVisible();
  await page.getByRole("textbox", { name: "Fondo cassa" }).fill("100,00");
  await page.getByRole("textbox", { name: "Fondo cassa" }).press("Enter");
  await expect(page.getByTestId("drawer-cash")).toHaveText(euros(10_000));
  await checkPage(page, "cash-till", [TABLET]);

  // A customer buys two of one item and a night's mooring, and pays cash (F8).
  await page.getByRole("button", { name: /^Contanti/ }).click();
  await expect(page.getByText("Aggiungi almeno un articolo.")).toBeVisible();
  await addItem(page, fuel);
  await page.getByRole("button", { name: `Uno in più di ${fuel.name.it}` }).click();
  await addItem(page, night);
  await expect(page.getByRole("textbox", { name: `Quantità di ${fuel.name.it}` })).toHaveValue("2");
  await page.getByRole("combobox", { name: "Cliente" }).fill("Mancini");
  await page.getByRole("option", { name: "Mancini Davide" }).click();
  await page.keyboard.press("F8");
  let done = page.getByRole("dialog", { name: /^Vendita / });
  await expect(done.getByTestId("sale-total")).toBeVisible();
  const cashTotal = (await done.getByTestId("sale-total").innerText()).trim();
  await expect(done.getByRole("table", { name: "IVA della vendita" })).toBeVisible();
  // The receipt the server renders says the sale's total.
  const receiptSrc = (await done.getByRole("link", { name: "Ricevuta 80 mm" }).getAttribute("href"))!;
  const receipt = await page.request.get(receiptSrc.replace("format=80", "format=json"));
  expect(receipt.status(), await receipt.text()).toBe(200);
  const receiptJson = (await receipt.json()) as { amount_cents: number; number: string };
  const saleNumber = (await done.getByRole("heading").first().innerText()).replace("Vendita ", "").trim();
  const charges = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/charges?origin_type=counter_sale&limit=20`)).json()).items as {
    number: string;
    total_cents: number;
  }[];
  const sale = charges.find((c) => c.number === saleNumber)!;
  expect(euros(sale.total_cents)).toBe(cashTotal);
  expect(receiptJson.amount_cents).toBe(sale.total_cents);
  await expect(done.getByTestId("receipt")).toContainText(receiptJson.number);
  await expect(done.getByTestId("receipt-total")).toHaveText(cashTotal);
  await done.getByRole("textbox", { name: "Ricevuto" }).fill(String(Math.ceil(sale.total_cents / 100) + 10));
  await expect(done.getByTestId("sale-change")).toContainText("Resto:");
  await checkPage(page, "cash-sale-done", [TABLET]);
  await done.getByRole("button", { name: "Nuova vendita" }).click();
  await expect(done).toBeHidden();

  // A walk-in buys one item by card with a receipt (F9).
  await addItem(page, fuel);
  await page.keyboard.press("F9");
  done = page.getByRole("dialog", { name: /^Vendita / });
  const cardTotal = (await done.getByTestId("sale-total").innerText()).trim();
  const cardCents = Number(cardTotal.replace(/[^\d,]/g, "").replace(",", ""));
  await expect(done).toContainText("Carta (POS)");
  await expect(done.getByTestId("sale-fiscal")).toBeVisible();
  await done.getByRole("button", { name: "Nuova vendita" }).click();

  // The session holds both; 10 € go out of the drawer.
  const payments = page.getByRole("table", { name: "Incassi della sessione" });
  await expect(payments.getByRole("row")).toHaveCount(2);
  await page.getByRole("button", { name: "Prelievo" }).click();
  let dialog = page.getByRole("dialog", { name: "Prelievo dalla cassa" });
  await dialog.getByRole("textbox", { name: "Importo" }).fill("10");
  await dialog.getByRole("textbox", { name: "Motivo" }).fill("Versamento in banca");
  await dialog.getByRole("button", { name: "Prelievo" }).click();
  await expect(dialog).toBeHidden();
  const expectedCash = 10_000 + sale.total_cents - 1000;
  await expect(page.getByTestId("drawer-cash")).toHaveText(euros(expectedCash));

  // Closing: the cash counted is 2 € short; the card total is the POS slip's.
  await page.getByRole("button", { name: "Chiudi cassa" }).click();
  dialog = page.getByRole("dialog", { name: "Chiudi la sessione di cassa" });
  await dialog.getByRole("button", { name: "Chiudi e stampa la Z" }).click();
  await expect(dialog.getByText("Scrivi i contanti contati.")).toBeVisible();
  await dialog.getByRole("textbox", { name: "Contato Contanti" }).fill(((expectedCash - 200) / 100).toFixed(2).replace(".", ","));
  await expect(dialog.getByTestId("close-difference")).toHaveText(euros(-200));
  await checkPage(page, "cash-close");
  await dialog.getByRole("button", { name: "Chiudi e stampa la Z" }).click();
  await expect(page.getByRole("heading", { level: 1, name: /^Sessione pump del / })).toBeVisible();
  await expect(page.getByTestId("session-difference")).toHaveText(euros(-200));
  await expect(page.getByRole("table", { name: "Versamenti e prelievi" })).toContainText("Versamento in banca");
  // The Z report lists the cash and the card takings.
  const zRes = await page.request.get((await page.getByRole("link", { name: "Stampa chiusura Z (80 mm)" }).getAttribute("href"))!);
  expect(zRes.headers()["content-type"]).toContain("text/html");
  const zHtml = await zRes.text();
  const pdf = await page.request.get((await page.getByRole("link", { name: "Chiusura Z in PDF (A4)" }).getAttribute("href"))!);
  expect(pdf.headers()["content-type"]).toContain("application/pdf");
  const z = zHtml
    .replace(/<style[\s\S]*?<\/style>/g, " ")
    .replace(/<[^>]*>/g, " ")
    .replace(/\s+/g, " ");
  const plain = (cents: number) => `${Math.trunc(cents / 100)},${String(Math.abs(cents) % 100).padStart(2, "0")}`;
  expect(z).toContain("Chiusura di cassa (Z)");
  expect(z).toContain(`Incassi ${plain(sale.total_cents + cardCents)}`);
  expect(z).toContain(`Contanti ${plain(expectedCash)} ${plain(expectedCash - 200)}`);
  expect(z).toContain(`Carta (POS) ${plain(cardCents)} ${plain(cardCents)}`);
  expect(z).toContain("Differenza -2,00");
  await checkPage(page, "cash-session", [TABLET]);

  // The sessions list shows it closed with its difference.
  await page.getByRole("link", { name: "Sessioni" }).click();
  await expect(page).toHaveURL(/tab=sessions/);
  await page.getByRole("combobox", { name: "Registratore" }).click();
  await page.getByRole("option", { name: "Pompa" }).click();
  const sessions = page.getByRole("table", { name: "Sessioni di cassa" });
  await expect(sessions.getByRole("row").nth(1)).toContainText("Chiusa");
  await expect(sessions.getByRole("row").nth(1)).toContainText(euros(-200));
});

/** Pairs a desktop for the marina and makes it the fiscal bridge; returns its device token. */
async function pairBridge(page: Page, marina: string): Promise<string> {
  const token = await csrf(page);
  const code = await page.request.post(`/api/admin/v1/marinas/${marina}/devices/pairing-codes`, {
    headers: { "X-CSRF-Token": token },
    data: { kind: "desktop" },
  });
  expect(code.status(), await code.text()).toBeLessThan(300);
  const paired = await page.request.post("/api/device/v1/pair", {
    data: { code: (await code.json()).code, kind: "desktop", name: "Computer della reception", platform: "windows" },
  });
  expect(paired.status(), await paired.text()).toBe(201);
  const { device, token: deviceToken } = await paired.json();
  const settings = await (await page.request.get(`/api/admin/v1/marinas/${marina}/billing-settings`)).json();
  const { version, fiscal_drivers: _drivers, ...rest } = settings;
  void _drivers;
  const put = await page.request.put(`/api/admin/v1/marinas/${marina}/billing-settings`, {
    headers: { "If-Match": `"${version}"`, "X-CSRF-Token": token },
    data: { ...rest, fiscal_driver: "bridge", fiscal_bridge_device_id: device.id },
  });
  expect(put.status(), await put.text()).toBe(200);
  return deviceToken as string;
}

/** The desktop claims the pending fiscal document of that number and reports an outcome. */
async function desktopReports(page: Page, deviceToken: string, number: string, outcome: { status: "issued" | "failed"; error_code?: string }): Promise<void> {
  const headers = { Authorization: `Bearer ${deviceToken}` };
  const claim = await page.request.post("/api/device/v1/fiscal/claim", { headers, data: { max: 10 } });
  expect(claim.status(), await claim.text()).toBe(200);
  const body = (await claim.json()) as { items: { claim_id: string; document_id: string; number: string }[] };
  const mine = body.items.find((c) => c.number === number);
  expect(mine, JSON.stringify(body)).toBeDefined();
  const res = await page.request.post(`/api/device/v1/fiscal/documents/${mine!.document_id}/outcome`, {
    headers,
    data: { claim_id: mine!.claim_id, ...outcome },
  });
  expect(res.status(), await res.text()).toBe(204);
}

test("a sale while the desktop's fiscal printer is away waits for it; the document it failed is retried; an issued one is voided; the VAT totals by day and rate", async ({
  page,
  server,
}) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  const [fuel] = await saleItems(page, marina);
  const deviceToken = await pairBridge(page, marina);

  // This window runs in no desktop: the fiscal printer is not connected, and a sale says that
  // its document waits for the desktop.
  await page.goto("/admin/demo/cash");
  await expect(page.getByTestId("fiscal-device")).toContainText("non collegata");
  if (await page.getByRole("heading", { level: 2, name: "Apri la sessione di cassa" }).isVisible()) {
    await page.getByRole("button", { name: "Apri sessione" }).click();
  }
  await addItem(page, fuel);
  await page.getByRole("button", { name: /^Carta/ }).click();
  const done = page.getByRole("dialog", { name: /^Vendita / });
  await expect(done.getByTestId("sale-fiscal")).toContainText("In attesa");
  await expect(done).toContainText("La stampante fiscale non è collegata");
  const docNumber = /Documento fiscale (\S+):/.exec(await done.getByTestId("sale-fiscal").innerText())![1]!;
  await checkPage(page, "cash-sale-bridge-away", [TABLET]);
  await done.getByRole("button", { name: "Nuova vendita" }).click();

  // The desktop's printer refuses it; the office sees it failed and retries it.
  await desktopReports(page, deviceToken, docNumber, { status: "failed", error_code: "paper_out" });
  await page.getByRole("tab", { name: "Documenti fiscali" }).click();
  await expect(page).toHaveURL(/tab=fiscal/);
  await page.getByRole("combobox", { name: "Stato" }).click();
  await page.getByRole("option", { name: "Non riuscito" }).click();
  await expect(page).toHaveURL(/fstatus=failed/);
  const docs = page.getByRole("table", { name: "Documenti fiscali" });
  const row = docs.getByRole("row").filter({ hasText: docNumber });
  await expect(row).toContainText("paper_out");
  await checkPage(page, "cash-fiscal");
  await row.getByRole("button", { name: `Riprova ${docNumber}` }).click();
  await expect(page.getByText(`Documento ${docNumber}: In attesa.`)).toBeVisible();
  await expect(docs).not.toContainText(docNumber);

  // Back in the queue, the desktop issues it; the list of issued documents shows it.
  await desktopReports(page, deviceToken, docNumber, { status: "issued" });
  await page.getByRole("combobox", { name: "Stato" }).click();
  await page.getByRole("option", { name: "Emesso" }).click();
  await expect(page).toHaveURL(/fstatus=issued/);
  const issuedRow = docs.getByRole("row").filter({ hasText: docNumber });
  await expect(issuedRow).toBeVisible();

  // Voiding it asks first and says what it does.
  await issuedRow.getByRole("button", { name: `Annulla ${docNumber}` }).click();
  const ask = page.getByRole("dialog", { name: `Annullare il documento ${docNumber}?` });
  await expect(ask).toContainText("Non si può disfare");
  await ask.getByRole("button", { name: "Annulla il documento" }).click();
  await expect(ask).toBeHidden();
  await expect(page.getByText(`Documento ${docNumber}: Annullato.`)).toBeVisible();
  await expect(docs).not.toContainText(docNumber);

  // The takings by day and rate, with the server's total.
  await page.getByRole("tab", { name: "Totali IVA" }).click();
  await expect(page).toHaveURL(/tab=vat/);
  const today = new Intl.DateTimeFormat("en-CA", { timeZone: "Europe/Rome" }).format(new Date());
  // This month so far unless another period is chosen; the address keeps a chosen one.
  await expect(page.getByRole("textbox", { name: "Dal" })).toHaveValue(`${today.slice(0, 8)}01`);
  await page.getByRole("textbox", { name: "Dal" }).fill(`${today.slice(0, 5)}01-01`);
  await expect(page).toHaveURL(new RegExp(`from=${today.slice(0, 5)}01-01`));
  const totals = await (
    await page.request.get(`/api/admin/v1/marinas/${marina}/fiscal/daily-totals?format=json&group=day&from=${today.slice(0, 5)}01-01&to=${today}`)
  ).json();
  expect(totals.rows.length).toBeGreaterThan(0);
  const table = page.getByRole("table", { name: "Totali IVA per giorno e aliquota" });
  await expect(table.getByRole("row")).toHaveCount(totals.rows.length + 2);
  await expect(page.getByTestId("vat-total")).toHaveText(euros(totals.total_cents));
  await checkPage(page, "cash-vat");
  await page.getByText("Per mese").click();
  await expect(page).toHaveURL(/group=month/);
  await expect(table.getByRole("row").nth(1)).toContainText(/^\d{4}-\d{2}/);
});
