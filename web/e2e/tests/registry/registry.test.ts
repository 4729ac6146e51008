// The desk works the registry: creates a customer (a wrong fiscal code first, then a possible
// duplicate), finds them again without their accents, edits and archives them; opens a vessel
// and jumps to a customer through the command palette.
import { readFileSync } from "node:fs";
import { expect, type Page } from "@playwright/test";
import { checkPage, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

async function signIn(page: Page, server: { owner: string; password: string }) {
  await signInByApi(page.request, server.owner, server.password);
}

test("the desk creates a customer, finds them by a search without accents, edits and archives them", async ({ page, server }) => {
  await signIn(page, server);
  // An existing customer's e-mail, so the new customer looks like a duplicate of them.
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  const marinaId = me.marinas.find((m: { slug: string }) => m.slug === "demo").id as string;
  const list = await (await page.request.get(`/api/admin/v1/marinas/${marinaId}/customers?limit=50`)).json();
  const twin = list.items.find((c: { primary_email: string | null; kind: string }) => c.primary_email && c.kind === "person");

  await page.goto("/admin/demo/registry");
  await expect(page.getByRole("heading", { level: 1, name: "Anagrafica" })).toBeVisible();
  await expect(page).toHaveTitle("Anagrafica · Marina Demo · vorlo");
  await expect(page.getByRole("table", { name: "Elenco dei clienti" }).getByRole("row")).toHaveCount(51);
  await checkPage(page, "registry-customers");

  // Pages and filters live in the address; a new filter starts again from the first page.
  await page.getByRole("button", { name: /Successiva/ }).click();
  await expect(page).toHaveURL(/cursor=/);
  await expect(page.getByText("Pagina 2")).toBeVisible();
  await page.getByRole("combobox", { name: "Categoria" }).click();
  await page.getByRole("option", { name: "Residente" }).click();
  await expect(page).toHaveURL(/category=resident/);
  await expect(page).not.toHaveURL(/cursor=/);
  const customers = page.getByRole("table", { name: "Elenco dei clienti" });
  await expect(customers.getByRole("cell", { name: "Residente", exact: true }).first()).toBeVisible();
  await expect(customers.getByRole("cell", { name: "Socio", exact: true })).toHaveCount(0);
  await page.goto("/admin/demo/registry");

  // A wrong fiscal code comes back from the server on its field; corrected, the customer is made.
  await page.getByRole("button", { name: "Nuovo cliente" }).click();
  const dialog = page.getByRole("dialog", { name: "Nuovo cliente" });
  await dialog.getByLabel("Nome", { exact: true }).fill("Nicolò");
  await dialog.getByLabel(/^Cognome/).fill("Bàrberi");
  await dialog.getByLabel("Codice fiscale").fill("BRBNCL80A01H501X");
  await dialog.getByLabel("E-mail").fill(twin.primary_email);
  await dialog.getByRole("button", { name: "Crea il cliente" }).click();
  await expect(dialog.getByText("Codice fiscale non valido")).toBeVisible();
  await checkPage(page, "registry-customer-create");
  await dialog.getByLabel("Codice fiscale").fill("");
  await dialog.getByLabel("Telefono").fill("+39 333 123 4567");
  await dialog.getByLabel("Codice fiscale").press("Enter");

  // Same e-mail as an existing customer: the server's possible duplicates are shown.
  const dupes = page.getByRole("dialog", { name: "Possibili doppioni" });
  await expect(dupes.getByRole("link", { name: twin.display_name })).toBeVisible();
  await dupes.getByRole("button", { name: /Apri Bàrberi/ }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Bàrberi Nicolò" })).toBeVisible();
  await expect(page).toHaveURL(/\/admin\/demo\/registry\/customers\/[0-9a-f-]+$/);

  // Found again by a search typed without accents.
  await page.getByRole("navigation", { name: "Percorso" }).getByRole("link", { name: "Clienti" }).click();
  await page.getByLabel("Cerca clienti").fill("barberi");
  await expect(page).toHaveURL(/q=barberi/);
  const rows = page.getByRole("table", { name: "Elenco dei clienti" });
  await expect(rows.getByRole("button", { name: "Apri Bàrberi Nicolò" })).toBeVisible();
  await rows.getByRole("button", { name: "Apri Bàrberi Nicolò" }).press("Enter");
  await expect(page.getByRole("heading", { level: 1, name: "Bàrberi Nicolò" })).toBeVisible();
  await expect(page.getByRole("navigation", { name: "Percorso" })).toContainText("Anagrafica");
  await expect(page.getByRole("link", { name: "Contratti", exact: true }).last()).toHaveAttribute("href", /contracts\?customer_id=/);
  await checkPage(page, "registry-customer");

  // The customer's data, as the server exports it, comes down as a file.
  const download = page.waitForEvent("download");
  await page.getByRole("button", { name: "Esporta i dati" }).click();
  const exported = JSON.parse(readFileSync((await (await download).path())!, "utf8"));
  expect(exported.customer.display_name).toBe("Bàrberi Nicolò");

  // A document with its photo: added from the record, then downloaded through its signed link.
  const png = Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
    "base64",
  );
  await page.getByRole("tab", { name: /Documenti/ }).click();
  await page.getByRole("button", { name: "Aggiungi documento" }).click();
  const doc = page.getByRole("dialog", { name: "Aggiungi documento" });
  await expect(doc.getByText("PDF, JPEG o PNG, fino a 16 MB")).toBeVisible();
  await doc.getByLabel("Numero").fill("CA12345XY");
  await doc.getByLabel("Scadenza").fill("2031-05-31");
  await doc.locator('input[type="file"]').setInputFiles({ name: "carta identità.png", mimeType: "image/png", buffer: png });
  await checkPage(page, "registry-document-add");
  await doc.getByRole("button", { name: "Salva il documento" }).click();
  await expect(doc).toBeHidden();
  const docs = page.getByRole("table", { name: "Documenti" });
  await expect(docs.getByRole("cell", { name: "CA12345XY", exact: true })).toBeVisible();
  await expect(docs.getByRole("cell", { name: "31/05/31" })).toBeVisible();
  const popup = page.waitForEvent("popup");
  await docs.getByRole("button", { name: "Scarica carta identita.png" }).click();
  const link = (await popup).url();
  expect(link).toMatch(/sig=/);
  const file = await page.request.get(link);
  expect(file.status()).toBe(200);
  expect(Buffer.from(await file.body()).equals(png)).toBe(true);
  // An image is shown on the page itself.
  await docs.getByRole("button", { name: "Anteprima di carta identita.png" }).click();
  const shown = page.getByRole("dialog", { name: "Anteprima di carta identita.png" });
  await expect(shown.getByRole("img", { name: "carta identita.png" })).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(shown).toBeHidden();
  await page.getByRole("tab", { name: "Dati" }).click();

  // Edit: a field error from the server, then a good save shown on the page.
  await page.getByRole("button", { name: "Modifica" }).click();
  const edit = page.getByRole("dialog", { name: "Modifica i dati" });
  await edit.getByLabel("Partita IVA").fill("12345678901");
  await edit.getByRole("button", { name: "Salva" }).click();
  await expect(edit.getByText("Partita IVA non valida")).toBeVisible();
  await edit.getByLabel("Partita IVA").fill("");
  await edit.getByLabel("Città").fill("Genova");
  await edit.getByRole("button", { name: "Salva" }).click();
  await expect(edit).toBeHidden();
  await expect(page.getByText("Genova")).toBeVisible();

  // Someone else saves while this desk types: the live update does not move the version this
  // desk's save sends, so the save is refused and offers to reload instead of overwriting.
  const id = page.url().split("/").pop()!;
  await page.getByRole("button", { name: "Modifica" }).click();
  await edit.getByLabel("Città").fill("Savona");
  const current = await (await page.request.get(`/api/admin/v1/marinas/${marinaId}/customers/${id}`)).json();
  const csrf = (await page.context().cookies()).find((c) => c.name === "vorlo_csrf")!.value;
  const other = await page.request.patch(`/api/admin/v1/marinas/${marinaId}/customers/${id}`, {
    headers: { "X-CSRF-Token": csrf, "If-Match": `"${current.version}"` },
    data: { notes: "Chiamato dall'ufficio" },
  });
  expect(other.status(), await other.text()).toBe(200);
  // The page behind the dialog shows the other desk's note once its change arrives live.
  await expect(page.getByText("Chiamato dall'ufficio")).toBeAttached();
  await edit.getByRole("button", { name: "Salva" }).click();
  const conflict = page.getByRole("dialog", { name: "Qualcun altro ha modificato questo dato" });
  await conflict.getByRole("button", { name: "Ricarica" }).click();
  await expect(page.getByText("Chiamato dall'ufficio")).toBeVisible();

  // Archive asks first, then says so on the record.
  await page.getByRole("button", { name: "Archivia" }).click();
  await page.getByRole("dialog", { name: "Archiviare Bàrberi Nicolò?" }).getByRole("button", { name: "Archivia" }).click();
  await expect(page.getByText("Questo cliente è archiviato.")).toBeVisible();
  await expect(page.getByRole("dialog")).toHaveCount(0);
  await page.getByRole("button", { name: "Ripristina" }).click();
  await page.getByRole("dialog", { name: /Ripristinare/ }).getByRole("button", { name: "Ripristina" }).click();
  await expect(page.getByText("Questo cliente è archiviato.")).toBeHidden();
});

test("the desk opens a vessel and jumps to a customer with Ctrl+K", async ({ page, server }) => {
  await signIn(page, server);
  await page.goto("/admin/demo/registry/vessels");
  await expect(page.getByRole("heading", { level: 1, name: "Anagrafica" })).toBeVisible();
  const table = page.getByRole("table", { name: "Elenco delle imbarcazioni" });
  await expect(table.getByRole("row").nth(1)).toBeVisible();
  await checkPage(page, "registry-vessels");

  // A vessel with an owner: its page shows metres and links the owner.
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  const marinaId = me.marinas.find((m: { slug: string }) => m.slug === "demo").id as string;
  const vessels = await (await page.request.get(`/api/admin/v1/marinas/${marinaId}/vessels?limit=200`)).json();
  const boat = vessels.items.find((v: { owners: unknown[]; registration: string | null }) => v.owners.length > 0 && v.registration);
  await page.getByLabel("Cerca imbarcazioni").fill(boat.registration);
  await expect(page).toHaveURL(/q=/);
  await expect(table.getByRole("row")).toHaveCount(2);
  await table.getByRole("button", { name: `Apri ${boat.name}` }).click();
  await expect(page.getByRole("heading", { level: 1, name: boat.name })).toBeVisible();
  const metres = new Intl.NumberFormat("it-IT", { minimumFractionDigits: 2 }).format(boat.effective_loa_cm / 100);
  await expect(page.getByText(`${metres} m`).first()).toBeVisible();
  await checkPage(page, "registry-vessel");

  // Lengths are edited in metres; a length the server cannot take stays on its field.
  await page.getByRole("button", { name: "Modifica" }).click();
  const edit = page.getByRole("dialog", { name: "Modifica l'imbarcazione" });
  await edit.getByLabel(/^Lunghezza fuori tutto/).fill("9,7x");
  await edit.getByRole("button", { name: "Salva" }).click();
  await expect(edit.getByText("Scrivi i metri, con al massimo due decimali")).toBeVisible();
  await edit.getByLabel(/^Lunghezza fuori tutto/).fill("9,75");
  await edit.getByRole("button", { name: "Salva" }).click();
  await expect(edit).toBeHidden();
  await expect(page.getByText("9,75 m").first()).toBeVisible();
  await page.getByRole("link", { name: boat.owners[0].display_name }).first().click();
  await expect(page.getByRole("heading", { level: 1, name: boat.owners[0].display_name })).toBeVisible();
  await page.getByRole("tab", { name: /Imbarcazioni/ }).click();
  await expect(page).toHaveURL(/tab=vessels/);
  await expect(page.getByRole("link", { name: boat.name })).toBeVisible();

  // The open deadlines, overdue first; one is closed from its row.
  await page.goto("/admin/demo/registry");
  await page.getByRole("navigation", { name: "Sezioni dell'anagrafica" }).getByRole("link", { name: "Scadenze" }).click();
  await page.getByRole("combobox", { name: "Urgenza" }).click();
  await page.getByRole("option", { name: "Scaduta" }).click();
  await expect(page).toHaveURL(/\/registry\/deadlines\?urgency=overdue$/);
  const overdue = async () =>
    (await (await page.request.get(`/api/admin/v1/marinas/${marinaId}/deadlines?status=open&urgency=overdue&limit=50`)).json())
      .items as { id: string }[];
  const first = (await overdue())[0]!;
  const deadlines = page.getByRole("table", { name: "Scadenze aperte" });
  await expect(deadlines.getByRole("row")).toHaveCount(Math.min(50, (await overdue()).length) + 1);
  await checkPage(page, "registry-deadlines");
  await deadlines.getByRole("row").nth(1).getByRole("button", { name: /^Segna come fatta/ }).click();
  await expect(page.getByText("Scadenza chiusa")).toBeVisible();
  expect((await overdue()).map((d) => d.id)).not.toContain(first.id);

  // Ctrl+K: a customer by name, then a page, then the recent records.
  await page.keyboard.press("Control+k");
  const search = page.getByRole("textbox", { name: "Cerca in tutta la console" });
  await expect(search).toBeFocused();
  await search.fill("rinaldi");
  await expect(page.getByRole("button", { name: /Rinaldi Marco/ })).toBeVisible();
  await checkPage(page, "registry-palette");
  await page.getByRole("button", { name: /Rinaldi Marco/ }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Rinaldi Marco" })).toBeVisible();

  await page.getByTestId("palette-open").click();
  await expect(search).toBeFocused();
  await expect(search).toHaveValue("");
  await expect(page.getByRole("button", { name: new RegExp(boat.name) })).toBeVisible();
  await search.fill("contr");
  await page.getByRole("button", { name: "Contratti" }).click();
  await expect(page).toHaveURL(/\/admin\/demo\/contracts$/);

  // More than the palette shows: the whole list, searched the same way.
  await page.keyboard.press("Control+k");
  await search.fill("rinaldi");
  await page.getByRole("button", { name: "Tutti i clienti per «rinaldi»" }).click();
  await expect(page).toHaveURL(/\/admin\/demo\/registry\?q=rinaldi$/);
  await expect(page.getByLabel("Cerca clienti")).toHaveValue("rinaldi");
  await expect(page.getByRole("table", { name: "Elenco dei clienti" }).getByRole("button", { name: "Apri Rinaldi Marco" })).toBeVisible();
});
