// The office's documents and signatures: the demo's annual contract template is edited beside
// its preview and published; a renewal accepted at the desk sends its new contract for signature
// with a document printed from that version; the signer signs through the mailed link with the
// mailed code and the request shows complete here. A second request is signed on paper with its
// scan, and the signature settings keep their secrets unseen.
import { expect, type Page } from "@playwright/test";
import { checkPage, mailText, signInByApi } from "../../support/pages";
import { fileTest, type Server } from "../../support/server";

const test = fileTest();
// The walks wait for mails and renders, which a loaded machine delivers slowly.
test.describe.configure({ timeout: 180_000 });

async function marinaBase(page: Page): Promise<string> {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  return `/api/admin/v1/marinas/${(me.marinas as { id: string; slug: string }[]).find((m) => m.slug === "demo")!.id}`;
}

/* eslint-disable @typescript-eslint/no-explicit-any */
async function api(page: Page) {
  const base = await marinaBase(page);
  return async (path: string): Promise<any> => {
    const res = await page.request.get(base + path);
    expect(res.status(), await res.text()).toBe(200);
    return res.json();
  };
}
/* eslint-enable @typescript-eslint/no-explicit-any */

async function mailed(server: Server, seen: number, re: RegExp): Promise<string> {
  let found = "";
  await expect
    .poll(
      () => {
        for (const m of server.mails().slice(seen)) found = re.exec(mailText(m).replace(/\r?\n/g, ""))?.[1] ?? re.exec(mailText(m))?.[1] ?? found;
        return found;
      },
      { timeout: 90_000 },
    )
    .not.toBe("");
  return found;
}

test("a published template prints the next contract, which is signed with the mailed code", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const get = await api(page);

  // The templates of the marina, in the settings.
  await page.goto("/admin/demo/settings/templates");
  await expect(page.getByRole("heading", { level: 1, name: "Impostazioni" })).toBeVisible();
  await expect(page.getByRole("link", { name: "Modelli di stampa" })).toHaveAttribute("aria-current", "page");
  const table = page.getByRole("table", { name: "Modelli di stampa" });
  const row = table.getByRole("row").filter({ hasText: "contratto-annuale" });
  await expect(row).toContainText("IT v2");
  await checkPage(page, "templates");
  await row.getByRole("button", { name: /^Apri Modello / }).click();

  // The editor opens on the published Italian text with its preview.
  const templateId = /templates\/([^/?]+)/.exec(page.url())![1]!;
  await expect(page.getByRole("combobox", { name: "Versione" })).toHaveValue("v2 · Pubblicata");
  const body = page.getByRole("textbox", { name: "Testo (Markdown)" });
  await expect(body).not.toHaveValue("");
  await expect(page.getByTestId("preview-status")).toHaveText(/^\d+ pagin[ae]$/);
  await expect(page.getByRole("button", { name: "Pubblica" })).toBeDisabled();
  await checkPage(page, "template-editor");

  // A broken tag is shown where it is; the text mended, the preview follows.
  const original = await body.inputValue();
  await body.fill(`${original}\n\n{{#each}}`);
  await expect(page.getByText("Modifiche non salvate")).toBeVisible();
  await expect(page.getByTestId("preview-problem")).toContainText("Il testo non si può stampare");
  await checkPage(page, "template-editor-invalid");
  await body.fill(`${original}\n\nClausola di prova: il posto si libera entro le ore 12.`);
  await expect(page.getByTestId("preview-problem")).toHaveCount(0);
  await expect(page.getByTestId("preview-status")).toHaveText(/^\d+ pagin[ae]$/);

  // Saved as a draft, then published.
  await page.getByRole("button", { name: "Salva la bozza" }).click();
  await expect(page.getByText("Bozza v3 salvata.")).toBeVisible();
  await expect(page.getByRole("combobox", { name: "Versione" })).toHaveValue("v3 · Bozza");
  await page.getByRole("button", { name: "Pubblica" }).click();
  const publish = page.getByRole("dialog", { name: "Pubblicare la v3?" });
  await expect(publish).toContainText("i nuovi documenti in Italiano");
  await publish.getByRole("button", { name: "Pubblica" }).click();
  await expect(page.getByText("Versione v3 pubblicata.")).toBeVisible();
  await expect(page.getByRole("combobox", { name: "Versione" })).toHaveValue("v3 · Pubblicata");
  expect((await get(`/templates/${templateId}`)).locales).toContainEqual({ locale: "it", version: 3 });

  // A renewal accepted at the desk: its new contract goes out for signature.
  const demo = (await get("/renewal-campaigns")).items[0];
  await page.goto(`/admin/demo/contracts/renewals/${demo.id as string}?status=sent`);
  const proposals = page.getByRole("table", { name: "Proposte di rinnovo" });
  const first = proposals.getByRole("row").nth(1);
  await expect(first).toContainText("Inviata");
  const code = (await first.getByRole("cell").first().innerText()).trim();
  await first.getByRole("button", { name: "Accetta" }).click();
  const accept = page.getByRole("dialog", { name: `Accettare il rinnovo di ${code}?` });
  await accept.getByRole("radio", { name: "In anticipo" }).check();
  const seen = server.mails().length;
  await accept.getByRole("button", { name: "Accetta" }).click();
  await expect(page.getByText("Proposta accettata.")).toBeVisible();
  const accepted = (await get(`/renewal-campaigns/${demo.id as string}/proposals?status=accepted&limit=200`)).items.find(
    (p: { source_contract: { code: string } }) => p.source_contract.code === code,
  );
  expect(accepted?.signature_request_id, "the accepted renewal's signature request").toBeTruthy();

  // Its request, with the contract printed from the published version.
  await page.goto(`/admin/demo/contracts/signatures/${accepted.signature_request_id as string}`);
  await expect(page.getByRole("heading", { level: 1, name: "Firma · Contratto" })).toBeVisible();
  await expect(page.getByTestId("signature-state")).toHaveText("Inviata");
  const docs = page.getByRole("table", { name: "Documenti generati" });
  await expect(docs.getByRole("row").filter({ hasText: "Contratto annuale" }).first()).toContainText("Pronto", { timeout: 60_000 });
  const printed = (await get(`/generated-documents?subject_type=contract&subject_id=${accepted.new_contract.id as string}`)).items.find(
    (d: { kind: string }) => d.kind === "contract_annual",
  );
  expect(printed.template_version).toMatchObject({ template_id: templateId, version: 3 });
  // The new tab asks for the signed file: what it asks for is the check, since a browser without
  // a PDF viewer saves the file and leaves the tab blank.
  const asked = page.context().waitForEvent("request", (r) => /\/file\?.*sig=/.test(r.url()));
  const [pdf] = await Promise.all([
    page.waitForEvent("popup"),
    docs.getByRole("button", { name: "Apri il PDF di Contratto annuale" }).first().click(),
  ]);
  const file = await page.request.get((await asked).url());
  expect(file.headers()["content-type"]).toBe("application/pdf");
  await pdf.close();
  await checkPage(page, "signature-sent");

  // The signer opens the mailed link, asks for the code and signs.
  const link = await mailed(server, seen, /(\/b\/demo\/m\/signature\/[0-9A-Z]{52})/);
  const signer = await page.context().newPage();
  await signer.goto(link);
  await signer.getByLabel("Confermo di essere il firmatario e di aver letto il documento").check();
  const before = server.mails().length;
  await signer.getByRole("button", { name: /^Mandami il codice/ }).click();
  const otp = await mailed(server, before, /(?:Codice|Code): ([0-9]{6})/);
  await signer.getByRole("textbox").first().click();
  await signer.keyboard.type(otp);
  await signer.getByRole("button", { name: "Firma", exact: true }).click();
  await expect(signer.getByRole("status")).toHaveText("Hai firmato il documento. Ne riceverai una copia per e-mail.");
  await signer.close();

  // Complete here, with the signed copy beside the original.
  await page.reload();
  await expect(page.getByTestId("signature-state")).toHaveText("Firmata");
  await expect(page.getByTestId("signer-1")).toContainText("Firmato");
  await expect(page.getByRole("button", { name: "Documento firmato" })).toBeVisible();
  await expect(page.getByRole("button", { name: "Invia promemoria" })).toHaveCount(0);
  await checkPage(page, "signature-signed");
});

test("a request is signed on paper with its scan, and the signature settings keep secrets unseen", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const get = await api(page);
  const base = await marinaBase(page);

  await page.goto("/admin/demo/contracts/signatures");
  await expect(page.getByRole("heading", { level: 1, name: "Richieste di firma" })).toBeVisible();
  await page.getByRole("combobox", { name: "Stato" }).click();
  await page.getByRole("option", { name: "Inviata" }).click();
  await expect(page).toHaveURL(/status=sent/);
  const table = page.getByRole("table", { name: "Richieste di firma" });
  await expect(table.getByRole("row").nth(1)).toContainText("Inviata");
  await checkPage(page, "signatures");

  // The settings: a secret typed is sent, never shown back.
  await page.getByRole("button", { name: "Impostazioni di firma" }).click();
  const settings = page.getByRole("dialog", { name: "Impostazioni di firma" });
  await expect(settings.getByLabel("Segreto del webhook")).toHaveValue("");
  await checkPage(page, "signature-settings");
  await settings.getByRole("button", { name: "Annulla" }).click();

  // A request signed with a code by e-mail: the customer signs there, not on paper here.
  await table.getByRole("row").nth(1).getByRole("button", { name: /^Apri / }).click();
  await expect(page.getByTestId("signature-state")).toHaveText("Inviata");
  await expect(page.getByRole("button", { name: "Invia promemoria" })).toBeVisible();
  await expect(page.getByRole("button", { name: "Firma su carta" })).toHaveCount(0);

  // A draft contract sent for signature on paper (from the contract's page, here through the API).
  const draft = (await get("/contracts?status=draft&term=annual&limit=1")).items[0];
  const token = (await page.context().cookies()).find((c) => c.name === "vorlo_csrf")!.value;
  const sent = await page.request.post(`${base}/contracts/${draft.id as string}/request-signature`, {
    data: { driver: "paper" },
    headers: { "X-CSRF-Token": token, "If-Match": `"${draft.version as number}"`, "Idempotency-Key": crypto.randomUUID() },
  });
  expect(sent.status(), await sent.text()).toBe(200);
  const id = (await sent.json()).signature_request_id as string;
  await page.goto(`/admin/demo/contracts/signatures/${id}`);
  await expect(page.getByTestId("signature-state")).toHaveText("Inviata");
  await expect(page.getByTestId("signer-1")).toContainText("In attesa del turno");
  await expect(page.getByRole("button", { name: "Invia promemoria" })).toHaveCount(0);

  // Cancel asks first; backing out leaves it.
  await page.getByRole("button", { name: "Annulla la richiesta" }).click();
  await expect(page.getByRole("dialog", { name: "Annullare la richiesta di firma?" })).toContainText("smettono di funzionare");
  await page.getByRole("dialog").getByRole("button", { name: "Annulla", exact: true }).click();

  // On paper: nobody chosen is refused; the signer with the scan of the signed sheets.
  await page.getByRole("button", { name: "Firma su carta" }).click();
  const paper = page.getByRole("dialog", { name: "Conferma la firma su carta" });
  const who = paper.getByRole("checkbox");
  await expect(who).toHaveCount(1);
  await who.uncheck();
  await paper.getByRole("button", { name: "Conferma la firma" }).click();
  await expect(paper.getByText("Scegli almeno un firmatario.")).toBeVisible();
  await who.check();
  await paper.locator('input[type="file"]').setInputFiles({
    name: "firma-cartacea.pdf",
    mimeType: "application/pdf",
    buffer: Buffer.from("%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n"),
  });
  await checkPage(page, "signature-paper");
  await paper.getByRole("button", { name: "Conferma la firma" }).click();
  await expect(page.getByText("Firma su carta registrata.")).toBeVisible();
  await expect(page.getByTestId("signature-state")).toHaveText(/Firmata/);
  await expect(page.getByTestId("signer-1")).toContainText("Firmato");
  await expect(page.getByTestId("signer-1")).toContainText("Scansione: presente");
  await checkPage(page, "signature-paper-signed");
});
