// The desk keeps a customer's and a vessel's papers up to date from their pages: a document's
// number and dates corrected (a wrong pair refused on its field), its expiry read against the
// marina's day, verified (who and when stay after a reload) and the mark withdrawn, a change made
// elsewhere meanwhile caught as a conflict, the document deleted; on the vessel, an expiry cleared.
import { expect, type Locator, type Page } from "@playwright/test";
import { checkPage, csrf, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

function todayInRome(): string {
  return new Intl.DateTimeFormat("en-CA", { timeZone: "Europe/Rome" }).format(new Date());
}

function addDays(day: string, n: number): string {
  const d = new Date(`${day}T00:00:00Z`);
  d.setUTCDate(d.getUTCDate() + n);
  return d.toISOString().slice(0, 10);
}

async function rowAction(page: Page, table: Locator, name: string, action: string) {
  await table.getByRole("button", { name: `Azioni su ${name}` }).click();
  await page.getByRole("menuitem", { name: action }).click();
}

test("a customer's document is corrected, verified, caught in a conflict and deleted; a vessel's expiry is cleared", async ({ page, server }) => {
  test.setTimeout(60_000);
  await signInByApi(page.request, server.owner, server.password);
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  const marinaId = me.marinas.find((m: { slug: string }) => m.slug === "demo").id as string;
  const base = `/api/admin/v1/marinas/${marinaId}`;
  const headers = { "X-CSRF-Token": await csrf(page) };
  const today = todayInRome();
  const customers = await (await page.request.get(`${base}/customers?limit=20`)).json();
  const customer = customers.items.find((c: { kind: string }) => c.kind === "person") as { id: string; display_name: string };
  const created = await page.request.post(`${base}/documents`, {
    headers,
    data: { owner_type: "customer", customer_id: customer.id, type: "identity_card", number: "CI1234567", issued_on: addDays(today, -365), expires_on: addDays(today, 800) },
  });
  expect(created.status(), await created.text()).toBe(201);
  const docId = (await created.json()).id as string;

  await page.goto(`/admin/demo/registry/customers/${customer.id}`);
  await page.getByRole("tab", { name: /Documenti/ }).click();
  const docs = page.getByRole("table", { name: "Documenti" });
  const row = docs.getByTestId(`document-${docId}`);
  await expect(row).toContainText("CI1234567");
  await expect(row).toContainText("Da verificare");
  await expect(row).not.toContainText("In scadenza");

  // An expiry before the issue day is refused on its field; then the number and the expiry change.
  await rowAction(page, docs, "Carta d'identità CI1234567", "Modifica…");
  const edit = page.getByRole("dialog", { name: "Modifica: Carta d'identità" });
  await expect(edit.getByLabel("Numero")).toHaveValue("CI1234567");
  await edit.getByLabel("Scadenza").fill(addDays(today, -400));
  await edit.getByRole("button", { name: "Salva le modifiche" }).click();
  await expect(edit.getByText("La scadenza non può precedere il rilascio")).toBeVisible();
  await edit.getByLabel("Numero").fill("CI7654321");
  await edit.getByLabel("Rilasciato da").fill("Comune di Livorno");
  await edit.getByLabel("Scadenza").fill(addDays(today, 10));
  await edit.getByRole("button", { name: "Salva le modifiche" }).click();
  await expect(edit).toBeHidden();
  await expect(row).toContainText("CI7654321");
  await expect(row).toContainText("Comune di Livorno");
  await expect(row.getByText("In scadenza", { exact: true })).toBeVisible();
  const stored = await (await page.request.get(`${base}/documents/${docId}`)).json();
  expect([stored.number, stored.issuer, stored.expires_on, stored.issued_on]).toEqual(["CI7654321", "Comune di Livorno", addDays(today, 10), addDays(today, -365)]);

  // Verified: who and when, kept after a reload.
  await rowAction(page, docs, "Carta d'identità CI7654321", "Segna come verificato");
  await expect(row).toContainText("Verificato");
  await expect(row).toContainText(/Demo Owner, \d\d\/\d\d\/\d\d/);
  await page.reload();
  await expect(row).toContainText(/Demo Owner, \d\d\/\d\d\/\d\d/);
  await checkPage(page, "registry-documents");

  // Someone else changes the document while the dialog is open: the page's edit is refused as a conflict.
  await rowAction(page, docs, "Carta d'identità CI7654321", "Modifica…");
  const v = (await (await page.request.get(`${base}/documents/${docId}`)).json()).version as number;
  const behind = await page.request.patch(`${base}/documents/${docId}`, { headers: { ...headers, "If-Match": `"${v}"` }, data: { notes: "scansione da rifare" } });
  expect(behind.status(), await behind.text()).toBe(200);
  await edit.getByLabel("Scadenza").fill(addDays(today, -1));
  await edit.getByRole("button", { name: "Salva le modifiche" }).click();
  const conflict = page.getByRole("dialog", { name: "Qualcun altro ha modificato questo dato" });
  await expect(conflict).toBeVisible();
  await conflict.getByRole("button", { name: "Ricarica" }).click();
  await expect(edit).toBeHidden();
  // Read again, the edit goes through: an expiry before today reads as expired.
  await rowAction(page, docs, "Carta d'identità CI7654321", "Modifica…");
  await expect(edit.getByLabel("Note")).toHaveValue("scansione da rifare");
  await edit.getByLabel("Scadenza").fill(addDays(today, -1));
  await edit.getByRole("button", { name: "Salva le modifiche" }).click();
  await expect(edit).toBeHidden();
  await expect(row.getByText("Scaduto", { exact: true })).toBeVisible();

  // The verification withdrawn, then the document deleted after the question.
  await rowAction(page, docs, "Carta d'identità CI7654321", "Togli la verifica");
  await expect(row).toContainText("Da verificare");
  await rowAction(page, docs, "Carta d'identità CI7654321", "Elimina…");
  const ask = page.getByRole("dialog", { name: "Eliminare Carta d'identità CI7654321?" });
  await expect(ask).toContainText("scadenza vengono eliminati");
  await ask.getByRole("button", { name: "Elimina il documento" }).click();
  await expect(row).toHaveCount(0);
  expect((await page.request.get(`${base}/documents/${docId}`)).status()).toBe(404);
  const deadlines = await (await page.request.get(`${base}/deadlines?customer_id=${customer.id}&status=open&limit=200`)).json();
  expect(JSON.stringify(deadlines.items)).not.toContain(docId);

  // A vessel's insurance: its expiry cleared from the vessel's page.
  const papers = await (await page.request.get(`${base}/documents?type=insurance_policy&limit=5`)).json();
  const policy = papers.items.find((d: { vessel_id: string | null; expires_on: string | null }) => d.vessel_id && d.expires_on) as { id: string; vessel_id: string; number: string };
  await page.goto(`/admin/demo/registry/vessels/${policy.vessel_id}`);
  const vesselDocs = page.getByRole("table", { name: "Documenti" });
  const policyRow = vesselDocs.getByTestId(`document-${policy.id}`);
  await expect(policyRow).toContainText(policy.number);
  await rowAction(page, vesselDocs, `Polizza assicurativa ${policy.number}`, "Modifica…");
  const vesselEdit = page.getByRole("dialog", { name: "Modifica: Polizza assicurativa" });
  await vesselEdit.getByLabel("Scadenza").fill("");
  await checkPage(page, "registry-document-edit");
  await vesselEdit.getByRole("button", { name: "Salva le modifiche" }).click();
  await expect(vesselEdit).toBeHidden();
  await expect(policyRow.getByRole("cell").nth(2)).toHaveText("—");
  expect((await (await page.request.get(`${base}/documents/${policy.id}`)).json()).expires_on).toBeNull();
});
