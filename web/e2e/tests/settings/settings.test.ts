// The owner sets up the marina: its printed details (saved with the version shown, a stale save
// offered a reload), its team (an invitation that goes out by mail, a role change, a removal
// asked first), an API key whose secret is shown once and works until revoked, a webhook
// endpoint with its signing secret and a test delivery, and the device pairing.
import { expect, request as apiRequest, type Page } from "@playwright/test";
import { checkPage, csrf, mailText, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

async function marinaId(page: Page): Promise<string> {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  return me.marinas.find((m: { slug: string }) => m.slug === "demo").id as string;
}

test("the owner changes the marina's details, and a stale save is offered a reload", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  await page.goto("/admin/demo/settings");
  await expect(page.getByRole("heading", { level: 1, name: "Impostazioni" })).toBeVisible();
  await expect(page).toHaveTitle("Impostazioni · Marina Demo · vorlo");
  const sections = page.getByRole("navigation", { name: "Sezioni delle impostazioni" });
  await expect(sections.getByRole("link", { name: "Il porto" })).toHaveAttribute("aria-current", "page");
  const phone = page.getByLabel("Telefono");
  await expect(phone).toHaveValue("+39 0789 000100");
  await expect(page.getByLabel("Partita IVA")).toHaveValue("IT02468130907");
  await expect(page.getByLabel("IBAN")).not.toHaveValue("");
  await checkPage(page, "settings-marina");

  // A wrong e-mail comes back from the server onto its field; nothing is saved.
  await page.getByLabel("E-mail", { exact: true }).fill("not-an-address");
  await page.getByRole("button", { name: "Salva" }).first().click();
  await expect(page.getByLabel("E-mail", { exact: true })).toHaveAttribute("aria-invalid", "true");
  await page.getByRole("button", { name: "Annulla le modifiche" }).first().click();

  await phone.fill("+39 0789 123456");
  await expect(page.getByText("Ci sono modifiche non salvate.").first()).toBeVisible();
  await page.getByRole("button", { name: "Salva" }).first().click();
  await expect(page.getByText("Modifiche salvate")).toBeVisible();
  const id = await marinaId(page);
  const saved = await (await page.request.get(`/api/admin/v1/marinas/${id}`)).json();
  expect(saved.contacts.phone).toBe("+39 0789 123456");
  expect(saved.contacts.email).toBe("info@demo.vorlo.test");
  await page.reload();
  await expect(page.getByLabel("Telefono")).toHaveValue("+39 0789 123456");

  // Another desk changes the marina: an untouched form shows the change as it happens ...
  const otherDesk = async (contacts: Record<string, string>) => {
    const now = await (await page.request.get(`/api/admin/v1/marinas/${id}`)).json();
    const res = await page.request.patch(`/api/admin/v1/marinas/${id}`, {
      headers: { "X-CSRF-Token": await csrf(page), "If-Match": `"${now.version}"` },
      data: { contacts: { ...now.contacts, ...contacts } },
    });
    expect(res.status(), await res.text()).toBe(200);
  };
  await otherDesk({ website: "https://altro.demo.vorlo.test" });
  await expect(page.getByLabel("Sito web")).toHaveValue("https://altro.demo.vorlo.test");

  // ... while a form being edited keeps what the user typed, and its save is offered a reload.
  await page.getByLabel("Canale VHF").fill("16");
  await otherDesk({ email: "porto@demo.vorlo.test" });
  await page.waitForTimeout(1000);
  await expect(page.getByLabel("Canale VHF")).toHaveValue("16");
  await page.getByRole("button", { name: "Salva" }).first().click();
  const conflict = page.getByRole("dialog", { name: "Qualcun altro ha modificato questo dato" });
  await expect(conflict).toBeVisible();
  await conflict.getByRole("button", { name: "Ricarica" }).click();
  await expect(page.getByLabel("E-mail", { exact: true })).toHaveValue("porto@demo.vorlo.test");
  await expect(page.getByLabel("Canale VHF")).toHaveValue("9");

  // A mistyped IBAN is stopped before it reaches the documents.
  await page.getByLabel("IBAN").fill("IT61X0542811101000000123456");
  await page.getByRole("button", { name: "Salva" }).last().click();
  await expect(page.getByText("IBAN non valido")).toBeVisible();

  // Leaving with unsaved changes asks first: staying keeps them, leaving drops them.
  const asked: string[] = [];
  page.once("dialog", (d) => {
    asked.push(d.message());
    void d.dismiss();
  });
  await sections.getByRole("link", { name: "Personale" }).click();
  await expect.poll(() => asked).toEqual(["Ci sono modifiche non salvate: uscire e perderle?"]);
  await expect(page).toHaveURL(/\/admin\/demo\/settings$/);
  await expect(page.getByLabel("IBAN")).toHaveValue("IT61X0542811101000000123456");
  page.once("dialog", (d) => void d.accept());
  await sections.getByRole("link", { name: "Personale" }).click();
  await expect(page).toHaveURL(/\/admin\/demo\/settings\/members$/);
});

test("the owner invites a member, changes the role and removes them after being asked", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  await page.goto("/admin/demo/settings");
  await page.getByRole("navigation", { name: "Sezioni delle impostazioni" }).getByRole("link", { name: "Personale" }).click();
  await expect(page).toHaveURL(/\/admin\/demo\/settings\/members$/);
  await expect(page).toHaveTitle("Personale · Impostazioni · Marina Demo · vorlo");
  await expect(page.getByText("Demo director", { exact: true })).toBeVisible();
  await expect(page.getByText("Che cosa può fare ogni ruolo")).toBeVisible();
  await checkPage(page, "settings-members");

  const email = "nuova.ormeggiatrice@demo.vorlo.test";
  const before = server.mails().length;
  await page.getByRole("button", { name: "Invita una persona" }).click();
  const dialog = page.getByRole("dialog", { name: "Invita una persona" });
  await dialog.getByRole("textbox", { name: /^E-mail/ }).fill(email);
  await dialog.getByLabel("Nome").fill("Giulia Ormeggi");
  await dialog.getByRole("combobox", { name: /^Ruolo/ }).click();
  await page.getByRole("option", { name: "Ormeggiatore" }).click();
  await expect(dialog.getByText("Mappa, transiti e spostamenti")).toBeVisible();
  await checkPage(page, "settings-members-invite");
  await dialog.getByRole("button", { name: "Invita una persona" }).click();
  await expect(page.getByText(`Invito inviato a ${email}`)).toBeVisible();
  const row = page.getByRole("row", { name: /Giulia Ormeggi/ });
  await expect(row.getByText("Invito in attesa")).toBeVisible();

  // The invitation goes out by mail with its link.
  await expect
    .poll(
      () =>
        server
          .mails()
          .slice(before)
          .map(mailText)
          .find((m) => m.includes(email) && m.includes("invite=1")),
      {
        timeout: 60_000,
      },
    )
    .toBeTruthy();

  // The same address twice is told on its field.
  await page.getByRole("button", { name: "Invita una persona" }).first().click();
  await dialog.getByRole("textbox", { name: /^E-mail/ }).fill(email);
  await dialog.getByLabel("Nome").fill("Giulia Ormeggi");
  await dialog.getByRole("button", { name: "Invita una persona" }).click();
  await expect(dialog.getByText("Questa persona lavora già in questo porto.")).toBeVisible();
  await dialog.getByRole("button", { name: "Annulla" }).click();

  await page.getByRole("combobox", { name: "Ruolo di Giulia Ormeggi" }).click();
  await page.getByRole("option", { name: "Ufficio" }).click();
  await expect(page.getByText("Giulia Ormeggi ora ha il ruolo Ufficio")).toBeVisible();
  const members = await (await page.request.get(`/api/admin/v1/marinas/${await marinaId(page)}/members`)).json();
  expect(members.items.find((m: { email: string }) => m.email === email).role).toBe("office");

  await page.getByRole("button", { name: "Azioni: Giulia Ormeggi" }).click();
  await page.getByRole("menuitem", { name: "Rimuovi" }).click();
  const ask = page.getByRole("dialog", { name: "Rimuovere Giulia Ormeggi dal porto?" });
  await expect(ask).toContainText("non potrà più accedere a questo porto");
  await ask.getByRole("button", { name: "Rimuovi" }).click();
  await expect(page.getByText("Giulia Ormeggi è stato rimosso dal porto")).toBeVisible();
  await expect(page.getByRole("row", { name: /Giulia Ormeggi/ })).toHaveCount(0);
});

test("an API key's secret is shown once and works until revoked; a webhook endpoint is tested", async ({
  page,
  server,
  context,
}) => {
  await context.grantPermissions(["clipboard-read", "clipboard-write"]);
  await signInByApi(page.request, server.owner, server.password);
  const id = await marinaId(page);
  await page.goto("/admin/demo/settings/api-keys");
  await expect(page.getByRole("heading", { level: 1, name: "Impostazioni" })).toBeVisible();
  await expect(page.getByText("Nessuna chiave API")).toBeVisible();
  await checkPage(page, "settings-api-keys-empty");

  await page.getByRole("button", { name: "Nuova chiave API" }).click();
  const create = page.getByRole("dialog", { name: "Nuova chiave API" });
  await create.getByLabel("Nome").fill("Gestionale contabile");
  await create.getByRole("combobox", { name: "Autorizzazioni" }).click();
  await page.getByRole("option", { name: /Leggere clienti e imbarcazioni/ }).click();
  await page.keyboard.press("Escape");
  await create.getByRole("button", { name: "Crea" }).click();

  const secretBox = page.getByTestId("secret-once");
  await expect(secretBox).toBeVisible();
  const secret = (await secretBox.textContent())!.trim();
  expect(secret.length).toBeGreaterThan(30);
  expect(page.url()).not.toContain(secret);
  await page.getByRole("button", { name: "Copia", exact: true }).click();
  await expect(page.getByRole("button", { name: "Copiato", exact: true })).toBeVisible();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(secret);
  await checkPage(page, "settings-api-key-secret");
  await page.getByRole("button", { name: "Ho copiato la chiave" }).click();

  const list = await (await page.request.get(`/api/admin/v1/marinas/${id}/api-keys`)).json();
  const prefix = list.items[0].prefix as string;
  expect(secret.startsWith(prefix)).toBe(true);
  await expect(page.getByText(`${prefix}…`)).toBeVisible();
  await expect(page.getByText(secret)).toHaveCount(0);
  await page.reload();
  await expect(page.getByText(`${prefix}…`)).toBeVisible();
  expect(await page.content()).not.toContain(secret);
  await checkPage(page, "settings-api-keys");

  // The key opens what its scope allows, until it is revoked.
  const program = await apiRequest.newContext({ baseURL: server.url, extraHTTPHeaders: { Authorization: `Bearer ${secret}` } });
  expect((await program.get(`/api/admin/v1/marinas/${id}/customers?limit=1`)).status()).toBe(200);
  await page.getByRole("button", { name: "Revoca: Gestionale contabile" }).click();
  const ask = page.getByRole("dialog", { name: "Revocare la chiave «Gestionale contabile»?" });
  await expect(ask).toContainText("non potranno più accedere");
  await ask.getByRole("button", { name: "Revoca" }).click();
  await expect(page.getByRole("row", { name: /Gestionale contabile/ }).getByText("Revocata")).toBeVisible();
  expect((await program.get(`/api/admin/v1/marinas/${id}/customers?limit=1`)).status()).toBe(401);
  await program.dispose();

  // A webhook endpoint: the signing secret once, a test delivery, a redelivery.
  await page.getByRole("navigation", { name: "Sezioni delle impostazioni" }).getByRole("link", { name: "Webhook" }).click();
  await expect(page.getByText("Nessun endpoint webhook")).toBeVisible();
  await checkPage(page, "settings-webhooks-empty");
  await page.getByRole("button", { name: "Nuovo endpoint" }).click();
  const hook = page.getByRole("dialog", { name: "Nuovo endpoint webhook" });
  await hook.getByLabel("Indirizzo (URL)").fill("http://127.0.0.1:9/hook");
  await hook.getByLabel("Descrizione").fill("Gestionale");
  await hook.getByRole("checkbox", { name: "member.added" }).check();
  await hook.getByRole("checkbox", { name: "marina.updated" }).check();
  await checkPage(page, "settings-webhooks-create");
  await hook.getByRole("button", { name: "Crea" }).click();
  await expect(hook.getByText("Indirizzo non accettato")).toBeVisible();
  await hook.getByLabel("Indirizzo (URL)").fill("https://receiver.example.invalid/vorlo");
  await hook.getByRole("button", { name: "Crea" }).click();
  const signing = page.getByTestId("secret-once");
  await expect(signing).toBeVisible();
  const signingSecret = (await signing.textContent())!.trim();
  await page.getByRole("button", { name: "Ho copiato il segreto" }).click();
  const row = page.getByRole("row", { name: /receiver\.example\.invalid/ });
  await expect(row.getByText("Attivo")).toBeVisible();
  await expect(row.getByText("2 eventi")).toBeVisible();
  expect(await page.content()).not.toContain(signingSecret);

  await row.getByRole("button", { name: /^Invia una prova/ }).click();
  await expect(page.getByText("Prova in coda")).toBeVisible();
  await row.getByRole("button", { name: /^Apri/ }).first().click();
  await expect(page).toHaveURL(/\/settings\/webhooks\?endpoint=/);
  await expect(page.getByRole("heading", { name: /Invii a https:\/\/receiver\.example\.invalid/ })).toBeVisible();
  const delivery = page.getByRole("row", { name: /webhook\.test/ }).first();
  await expect(delivery).toBeVisible();
  await checkPage(page, "settings-webhooks-deliveries");
  // The receiver's host does not resolve: the delivery is tried and its error shown.
  await expect(async () => {
    await page.reload();
    await expect(delivery.getByText(/\S/).last()).not.toHaveText("—", { timeout: 2000 });
  }).toPass({ timeout: 60_000 });

  // Devices: a pairing code with its QR, shown in a dialog and never in the address.
  await page.getByRole("navigation", { name: "Sezioni delle impostazioni" }).getByRole("link", { name: "Dispositivi" }).click();
  await expect(page.getByText("Nessun dispositivo associato")).toBeVisible();
  await checkPage(page, "settings-devices");
  await page.getByRole("button", { name: "Associa un dispositivo" }).click();
  const pair = page.getByRole("dialog", { name: "Associa un dispositivo" });
  await expect(pair.getByRole("img", { name: "Codice QR per associare il dispositivo" })).toBeVisible();
  const code = (await pair.getByTestId("pairing-code").textContent())!.trim();
  expect(code.length).toBeGreaterThan(4);
  expect(page.url()).not.toContain(code);
  await checkPage(page, "settings-devices-pair");
});

test("the booking channels show what the server carries, each with its connection, and the reservations that came through them", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  const channels = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/booking-channels`)).json()).items as { code: string; connection?: { enabled: boolean } }[];
  const reservations = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/channel-reservations?limit=50`)).json()).items as unknown[];
  await page.goto("/admin/demo/settings");
  await page.getByRole("navigation", { name: "Sezioni delle impostazioni" }).getByRole("link", { name: "Canali di prenotazione" }).click();
  await expect(page).toHaveURL(/\/settings\/channels$/);
  if (channels.length === 0) {
    await expect(page.getByText("Nessun canale installato")).toBeVisible();
  } else {
    for (const c of channels) {
      const card = page.getByRole("region", { name: c.code });
      await expect(card).toContainText(c.connection === undefined ? "Non collegato" : c.connection.enabled ? "Attivo" : "Spento");
      await expect(card.getByRole("button", { name: `${c.connection ? "Modifica" : "Collega"}: ${c.code}` })).toBeVisible();
    }
  }
  const table = page.getByRole("table", { name: "Prenotazioni dai canali" });
  if (reservations.length === 0) await expect(page.getByText("Nessuna prenotazione dai canali")).toBeVisible();
  else await expect(table.getByRole("row")).toHaveCount(reservations.length + 1);
  // The status filter asks the server again.
  const asked = page.waitForRequest((r) => r.url().includes("/channel-reservations") && r.url().includes("status=rejected"));
  await page.getByRole("combobox", { name: "Stato" }).click();
  await page.getByRole("option", { name: "Rifiutata" }).click();
  await asked;
  await checkPage(page, "settings-channels");
});
