// The office's side of the registry: two customers who are one person merged with both records
// side by side, the merged record anonymised and the merge read back in the activity log; an item
// of the to-do list done; an import whose bad line is shown on that line, then corrected, applied
// and undone; a vessel added, its owners replaced and its dimensions measured; the reminder rules.
import { randomUUID } from "node:crypto";
import { expect, type Page } from "@playwright/test";
import { checkPage, csrf, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

async function demo(page: Page, server: { owner: string; password: string }) {
  await signInByApi(page.request, server.owner, server.password);
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  return me.marinas.find((m: { slug: string }) => m.slug === "demo").id as string;
}

async function createCustomer(page: Page, marinaId: string, body: object): Promise<{ id: string; display_name: string }> {
  const r = await page.request.post(`/api/admin/v1/marinas/${marinaId}/customers`, {
    headers: { "X-CSRF-Token": await csrf(page), "Idempotency-Key": randomUUID() },
    data: body,
  });
  expect(r.status(), await r.text()).toBe(201);
  const json = await r.json();
  return json.customer ?? json;
}

test("the office merges a duplicate seen side by side, anonymises it and reads the merge in the activity log", async ({ page, server }) => {
  const marinaId = await demo(page, server);
  const kept = await createCustomer(page, marinaId, { kind: "person", first_name: "Irene", last_name: "Sàlvi", emails: [{ label: "", value: "irene.salvi@example.it" }] });
  const twin = await createCustomer(page, marinaId, {
    kind: "person",
    first_name: "Irene",
    last_name: "Salvi",
    emails: [{ label: "", value: "irene.salvi@example.it" }],
    phones: [{ label: "", value: "+39 347 000 1111" }],
  });

  // The record names its possible duplicate; the merge shows both side by side before anything moves.
  await page.goto(`/admin/demo/registry/customers/${kept.id}`);
  await expect(page.getByRole("heading", { level: 1, name: "Sàlvi Irene" })).toBeVisible();

  // A consent given at the desk is recorded under its policy version.
  await page.getByRole("tab", { name: "Consensi" }).click();
  const consent = page.getByRole("form", { name: "Registra un consenso" });
  await consent.getByRole("button", { name: "Registra" }).click();
  await expect(consent.getByText("Campo obbligatorio")).toBeVisible();
  await consent.getByLabel(/^Versione dell'informativa/).fill("2026-01");
  await consent.getByRole("button", { name: "Registra" }).click();
  await expect(page.getByText("Consenso registrato", { exact: true })).toBeVisible();
  await expect(page.getByRole("tabpanel").getByText(/^2026-01 · /)).toBeVisible();

  await page.getByRole("button", { name: "Altro" }).click();
  await page.getByRole("menuitem", { name: "Unisci un doppione…" }).click();
  const merge = page.getByRole("dialog", { name: "Unisci due clienti" });
  await merge.getByRole("button", { name: "Salvi Irene" }).click();
  const survivor = merge.getByRole("region", { name: "Cliente che rimane" });
  const source = merge.getByRole("region", { name: "Cliente che viene unito" });
  await expect(survivor).toContainText("Sàlvi Irene");
  await expect(source).toContainText("+393470001111");
  await expect(merge.getByText("Barche, documenti, scadenze e consensi di Salvi Irene passano a Sàlvi Irene.")).toBeVisible();
  await checkPage(page, "registry-merge");
  // Swapped, the other record would stay; swapped back, this one does.
  await merge.getByLabel("Tieni Salvi Irene e unisci questo cliente a lui").check();
  await expect(survivor).toContainText("Salvi Irene");
  await merge.getByLabel("Tieni Salvi Irene e unisci questo cliente a lui").uncheck();
  await merge.getByRole("button", { name: "Unisci", exact: true }).click();
  await expect(page.getByText("Clienti uniti in Sàlvi Irene")).toBeVisible();
  await expect(merge).toBeHidden();
  const tomb = await (await page.request.get(`/api/admin/v1/marinas/${marinaId}/customers/${twin.id}`)).json();
  expect(tomb.merged_into_id).toBe(kept.id);

  // The merged record says so, and can still be anonymised once its name is typed.
  await page.goto(`/admin/demo/registry/customers/${twin.id}`);
  await expect(page.getByText("Questo cliente è stato unito a un altro")).toBeVisible();
  await page.getByRole("button", { name: "Altro" }).click();
  await expect(page.getByRole("menuitem", { name: "Unisci un doppione…" })).toHaveCount(0);
  await page.getByRole("menuitem", { name: "Anonimizza…" }).click();
  const anon = page.getByRole("dialog", { name: "Anonimizzare Salvi Irene?" });
  const forGood = anon.getByRole("button", { name: "Anonimizza per sempre" });
  await expect(forGood).toBeDisabled();
  await anon.getByLabel("Per confermare scrivi «Salvi Irene»").fill("Salvi");
  await expect(forGood).toBeDisabled();
  await anon.getByLabel("Per confermare scrivi «Salvi Irene»").fill("salvi irene");
  await forGood.click();
  await expect(page.getByText("I dati personali di questo cliente sono stati anonimizzati.")).toBeVisible();

  // The activity log of the survivor: the merge, by this user, linked back to the record.
  await page.goto("/admin/demo/registry");
  await page.getByRole("navigation", { name: "Sezioni dell'anagrafica" }).getByRole("link", { name: "Registro attività" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Registro attività" })).toBeVisible();
  const log = page.getByRole("table", { name: "Registro delle attività" });
  await expect(log.getByText("Cliente anonimizzato").first()).toBeVisible();
  await page.goto(`/admin/demo/registry/audit?entity_type=customer&entity_id=${kept.id}`);
  await expect(log.getByText("Clienti uniti")).toBeVisible();
  await expect(log.getByText("Cliente creato")).toBeVisible();
  await expect(log.getByRole("row")).toHaveCount(4);
  await expect(log.getByText("Consenso registrato")).toBeVisible();
  await checkPage(page, "registry-audit");
  await log.getByRole("button", { name: /^Modifiche: / }).first().click();
  await expect(page.getByText(twin.id)).toBeVisible();
  await page.keyboard.press("Escape");
  await log.getByRole("link", { name: "Cliente" }).first().click();
  await expect(page.getByRole("heading", { level: 1, name: "Sàlvi Irene" })).toBeVisible();
});

test("an item of the to-do list is done from its row and found again among the done ones", async ({ page, server }) => {
  const marinaId = await demo(page, server);
  // The to-do list, reached from the command palette: what expires; one item is done from its row.
  await page.goto("/admin/demo/registry");
  await expect(page.getByRole("heading", { level: 1, name: "Anagrafica" })).toBeVisible();
  await page.keyboard.press("Control+k");
  await page.getByRole("textbox", { name: "Cerca in tutta la console" }).fill("da fare");
  await page.getByRole("button", { name: "Anagrafica › Da fare" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Da fare" })).toBeVisible();
  const list = page.getByRole("table", { name: "Attività dell'ufficio" });
  const items = async (status: string) =>
    ((await (await page.request.get(`/api/admin/v1/marinas/${marinaId}/worklist?limit=200&status=${status}`)).json()).items as {
      source_id: string;
    }[]).map((i) => i.source_id);
  const first = (await items("open"))[0]!;
  const row = list.getByRole("row").nth(1);
  await expect(row.getByRole("button", { name: /^Segna come fatto: Scadenza, / })).toBeVisible();
  await checkPage(page, "registry-worklist");
  await row.getByRole("button", { name: /^Segna come fatto: / }).click();
  await expect(page.getByText("Attività fatta")).toBeVisible();
  await expect.poll(() => items("done")).toContain(first);
  expect(await items("open")).not.toContain(first);
  // Taken by this user, the next item says so on its row.
  await list.getByRole("row").nth(1).getByRole("button", { name: /^Prendo io: / }).click();
  await expect(page.getByText("Attività presa in carico")).toBeVisible();
  await expect(list.getByRole("row").nth(1)).toContainText("In corso");
  await expect(list.getByRole("row").nth(1)).toContainText("Demo Owner");
  await page.getByRole("combobox", { name: "Stato" }).click();
  await page.getByRole("option", { name: "Fatta" }).click();
  await expect(page).toHaveURL(/status=done/);
  await expect(list.getByRole("row")).toHaveCount(2);
  await expect(list.getByRole("row").nth(1)).toContainText("Fatta");
  await expect(list.getByRole("row").nth(1).getByRole("button", { name: /^Riapri: / })).toBeVisible();
});

test("an import with a bad line shows it on that line; corrected, it is applied and then undone", async ({ page, server }) => {
  const marinaId = await demo(page, server);
  const header = "Kind;First name;Last name;E-mail;Vessel name;Vessel registration;Vessel LOA cm;Vessel beam cm";
  const file = (loa: string) => ({
    name: "clienti.csv",
    mimeType: "text/csv",
    buffer: Buffer.from(
      [header, "person;Ada;Ferraris;ada.ferraris@example.it;Libeccio;GE 1234 D;980;320", `person;Bruno;Gallìni;bruno@example.it;Maestrale;GE 5678 D;${loa};300`, ""].join("\r\n"),
    ),
  });
  const find = async (q: string) =>
    ((await (await page.request.get(`/api/admin/v1/marinas/${marinaId}/customers?q=${q}`)).json()).items as unknown[]).length;

  await page.goto("/admin/demo/registry/imports");
  await expect(page.getByRole("heading", { level: 1, name: "Importazioni" })).toBeVisible();
  await expect(page.getByText("CSV o XLSX, fino a 6 MB e 5000 righe")).toBeVisible();
  await page.locator('input[type="file"]').setInputFiles(file("9,8 m"));
  // The columns are matched to the fields by their names.
  await expect(page.getByText("Colonne: 8 campi su 20 collegati")).toBeVisible();
  await expect(page.getByRole("combobox", { name: "Lunghezza (cm)" })).toHaveValue("G · Vessel LOA cm");
  const apply = page.getByRole("button", { name: "Importa", exact: true });
  await expect(apply).toBeDisabled();
  await page.getByRole("button", { name: "Controlla il file" }).click();

  // The bad length is reported on line 3, in its column; nothing can be imported yet.
  const issues = page.getByRole("table", { name: "Problemi riga per riga" });
  const bad = issues.getByRole("row").filter({ hasText: "Valore non valido" });
  await expect(bad).toHaveCount(1);
  await expect(bad.getByRole("cell").nth(0)).toHaveText("3");
  await expect(bad.getByRole("cell").nth(1)).toHaveText("Lunghezza (cm) (colonna G · Vessel LOA cm)");
  await expect(page.getByText("1 rifiutata")).toBeVisible();
  await expect(apply).toBeDisabled();
  await checkPage(page, "registry-import-report");

  // Corrected, the file checks clean, is imported, and the customers are in the registry.
  await page.locator('input[type="file"]').setInputFiles(file("1050"));
  await page.getByRole("button", { name: "Controlla il file" }).click();
  await expect(page.getByText("Il file è a posto: nessuna riga rifiutata.")).toBeVisible();
  await apply.click();
  await expect(page.getByText("Importate 2 righe")).toBeVisible();
  await expect(page.getByText(/clienti: 2 · barche: 2|barche: 2 · clienti: 2/)).toBeVisible();
  expect(await find("gallini")).toBe(1);
  const history = page.getByRole("table", { name: "Importazioni precedenti" });
  await expect(history.getByRole("row").nth(1)).toContainText("Importata");
  await expect(history.getByText("Solo controllo")).toHaveCount(2);
  await expect(history.getByText("Rifiutata")).toHaveCount(0);

  // Undone, the records it created are gone again.
  await history.getByRole("button", { name: /^Annulla l'importazione del / }).click();
  const ask = page.getByRole("dialog", { name: "Annullare l'importazione?" });
  await expect(ask).toContainText("I 4 record creati");
  await ask.getByRole("button", { name: "Annulla l'importazione" }).click();
  await expect(page.getByText("Importazione annullata")).toBeVisible();
  await expect(history.getByRole("row").nth(1)).toContainText("Annullata");
  expect(await find("gallini")).toBe(0);
  expect(await find("ferraris")).toBe(0);
});

test("a vessel added from its owner's record, its owners replaced together and its dimensions measured", async ({ page, server }) => {
  const marinaId = await demo(page, server);
  const ada = await createCustomer(page, marinaId, { kind: "person", first_name: "Ada", last_name: "Contìni" });

  await page.goto(`/admin/demo/registry/customers/${ada.id}?tab=vessels`);
  await page.getByRole("button", { name: "Aggiungi imbarcazione" }).click();
  const add = page.getByRole("dialog", { name: "Nuova imbarcazione" });
  await expect(add.getByRole("combobox", { name: "Proprietario" })).toHaveValue("Contìni Ada");
  await add.getByLabel(/^Nome/).fill("Grecale");
  await add.getByLabel("Matricola").fill("SV 4321 D");
  await add.getByLabel(/^Lunghezza fuori tutto/).fill("11,5");
  await add.getByLabel(/^Larghezza/).fill("3,80");
  await add.getByRole("button", { name: "Crea l'imbarcazione" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Grecale" })).toBeVisible();
  await expect(page.getByRole("link", { name: "Contìni Ada" })).toBeVisible();
  await expect(page.getByText("Proprietario · 100 %")).toBeVisible();

  // Owners and users are replaced together; shares that do not make 100% are caught first.
  await page.getByRole("button", { name: "Cambia proprietari e utilizzatori" }).click();
  const parties = page.getByRole("dialog", { name: "Proprietari e utilizzatori di Grecale" });
  await parties.getByRole("button", { name: "Aggiungi un cliente" }).click();
  const second = parties.getByRole("group", { name: "Cliente collegato 2" });
  await second.getByRole("combobox", { name: "Cliente" }).fill("rinaldi");
  await page.getByRole("option", { name: "Rinaldi Marco" }).click();
  await second.getByRole("combobox", { name: "Ruolo" }).click();
  await page.getByRole("option", { name: "Proprietario" }).click();
  await second.getByLabel("Quota").fill("40");
  await parties.getByRole("button", { name: "Salva" }).click();
  await expect(parties.getByRole("alert")).toHaveText("Le quote dei proprietari fanno 140%: devono fare 100%.");
  await parties.getByRole("group", { name: "Cliente collegato 1" }).getByLabel("Quota").fill("60");
  await checkPage(page, "registry-vessel-parties");
  await parties.getByRole("button", { name: "Salva" }).click();
  await expect(parties).toBeHidden();
  await expect(page.getByText("Proprietario · 60 %")).toBeVisible();
  await expect(page.getByText("Proprietario · 40 %")).toBeVisible();
  await expect(page.getByRole("link", { name: "Rinaldi Marco" })).toBeVisible();

  // Measured in the marina, the dimensions take over and their history is kept.
  await page.getByRole("button", { name: "Registra misure" }).click();
  const measure = page.getByRole("dialog", { name: "Misure rilevate di Grecale" });
  await measure.getByLabel(/^Lunghezza fuori tutto/).fill("11,62");
  await measure.getByLabel(/^Larghezza/).fill("3,85");
  await measure.getByRole("button", { name: "Registra le misure" }).click();
  await expect(measure).toBeHidden();
  await expect(page.getByText(/Misure usate: misurate il/)).toBeVisible();
  const history = page.getByRole("table", { name: "Misure rilevate nel tempo" });
  await expect(history.getByRole("cell", { name: "11,62 m" })).toBeVisible();
  await checkPage(page, "registry-vessel-measured");

  // A paper dropped on the dialog is previewed before it is saved.
  await page.getByRole("button", { name: "Aggiungi documento" }).click();
  const doc = page.getByRole("dialog", { name: "Aggiungi documento" });
  const png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
  const drop = await page.evaluateHandle((b64) => {
    const dt = new DataTransfer();
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    dt.items.add(new File([bytes], "polizza.png", { type: "image/png" }));
    return dt;
  }, png);
  await doc.getByTestId("document-drop").dispatchEvent("drop", { dataTransfer: drop });
  await expect(doc.getByRole("img", { name: "File scelto: polizza.png" })).toBeVisible();
  await doc.getByRole("button", { name: "Salva il documento" }).click();
  await expect(doc).toBeHidden();
  await expect(page.getByRole("button", { name: "Scarica polizza.png" })).toBeVisible();

  const saved = await (await page.request.get(`/api/admin/v1/marinas/${marinaId}/vessels?customer_id=${ada.id}`)).json();
  expect(saved.items.map((v: { name: string; effective_loa_cm: number }) => [v.name, v.effective_loa_cm])).toEqual([["Grecale", 1162]]);
});

test("the reminder rules are edited as one table and the deadlines are brought up to date on demand", async ({ page, server }) => {
  const marinaId = await demo(page, server);
  await page.goto("/admin/demo/registry/deadlines");
  await page.getByRole("button", { name: "Regole di preavviso" }).click();
  const rules = page.getByRole("dialog", { name: "Regole di preavviso" });
  const days = rules.getByRole("textbox", { name: "Giorni di preavviso: Assicurazione" });
  await expect(days).toHaveValue("60, 15");
  await days.fill("90, 30, x");
  await rules.getByRole("button", { name: "Salva le regole" }).click();
  await expect(rules.getByText("Da uno a cinque numeri tra 1 e 730")).toBeVisible();
  await days.fill("30, 90");
  await rules.getByRole("checkbox", { name: "Assicurazione: E-mail al cliente" }).check();
  await checkPage(page, "registry-deadline-rules");
  await rules.getByRole("button", { name: "Salva le regole" }).click();
  await expect(page.getByText("Regole di preavviso salvate")).toBeVisible();
  const saved = (await (await page.request.get(`/api/admin/v1/marinas/${marinaId}/deadline-policies`)).json()).items as {
    kind: string;
    lead_days: number[];
    channels: string[];
  }[];
  expect(saved.find((p) => p.kind === "insurance")).toEqual({ kind: "insurance", lead_days: [90, 30], channels: ["customer_email", "panel"] });

  await page.getByRole("button", { name: "Allinea ora" }).click();
  await expect(page.getByText(/^Scadenze allineate: \d+ nuove, \d+ aggiornate, \d+ chiuse$/)).toBeVisible();
});
