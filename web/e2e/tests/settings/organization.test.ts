// The owner's organisation and the desk's online bookings: a new marina made and archived, an
// owner added and removed; an online booking awaiting approval opened from the desk list and
// rejected with the reason the guest is told.
import { expect, type Page } from "@playwright/test";
import { checkPage, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

async function demo(page: Page): Promise<{ id: string; organization_id: string }> {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  return (me.marinas as { id: string; slug: string; organization_id: string }[]).find((m) => m.slug === "demo")!;
}

test("the organisation gets a new marina, archives it, and adds and removes an owner", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await demo(page);
  await page.goto("/admin/demo/settings/organization");
  await expect(page.getByRole("heading", { name: "Porti dell'organizzazione" })).toBeVisible();
  const marinas = page.getByRole("table", { name: "Porti dell'organizzazione" });
  await expect(marinas.getByRole("row", { name: /Marina Demo \(questo\)/ })).toBeVisible();

  // A new marina: its web address follows the name until it is typed, and must be plain.
  await page.getByRole("button", { name: "Nuovo porto" }).click();
  const dialog = page.getByRole("dialog", { name: "Nuovo porto" });
  await dialog.getByRole("textbox", { name: "Nome" }).fill("Porto Nuovo di Prova");
  const slug = dialog.getByRole("textbox", { name: "Indirizzo web" });
  await expect(slug).toHaveValue("porto-nuovo-di-prova");
  await slug.fill("Porto Nuovo!");
  await dialog.getByRole("button", { name: "Crea" }).click();
  await expect(dialog.getByText("Solo lettere minuscole, cifre e trattini, senza")).toBeVisible();
  await slug.fill("porto-nuovo");
  await checkPage(page, "settings-new-marina");
  await dialog.getByRole("button", { name: "Crea" }).click();
  await expect(page.getByText("Porto Porto Nuovo di Prova creato.")).toBeVisible();
  const row = marinas.getByRole("row", { name: /Porto Nuovo di Prova/ });
  await expect(row).toContainText("Attivo");
  const made = ((await (await page.request.get(`/api/admin/v1/organizations/${marina.organization_id}/marinas`)).json()).items as { slug: string; id: string }[]).find((m) => m.slug === "porto-nuovo");
  expect(made, "the marina is in the organisation").toBeDefined();
  await checkPage(page, "settings-organization");

  // Archiving asks first; the archived marina leaves the organisation's list.
  await row.getByRole("button", { name: "Archivia: Porto Nuovo di Prova" }).click();
  const ask = page.getByRole("dialog", { name: "Archiviare Porto Nuovo di Prova?" });
  await ask.getByRole("button", { name: "Archivia" }).click();
  await expect(page.getByText("Porto Nuovo di Prova archiviato.")).toBeVisible();
  await expect(row).toHaveCount(0);

  // An owner added by mail and removed after asking.
  const owners = page.getByRole("table", { name: "Titolari" });
  const before = await owners.getByRole("row").count();
  await page.getByRole("button", { name: "Aggiungi un titolare" }).click();
  const add = page.getByRole("dialog", { name: "Aggiungi un titolare" });
  await add.getByRole("textbox", { name: "E-mail" }).fill("nuovo-titolare");
  await add.getByRole("button", { name: "Aggiungi" }).click();
  await expect(add.getByText("Indirizzo e-mail non valido")).toBeVisible();
  await add.getByRole("textbox", { name: "Nome e cognome" }).fill("Giulia Ferri");
  await add.getByRole("textbox", { name: "E-mail" }).fill("giulia.ferri@example.test");
  await add.getByRole("button", { name: "Aggiungi" }).click();
  await expect(page.getByText("Giulia Ferri è ora titolare.")).toBeVisible();
  await expect(owners.getByRole("row")).toHaveCount(before + 1);
  await owners.getByRole("row", { name: /Giulia Ferri/ }).getByRole("button", { name: "Rimuovi: Giulia Ferri" }).click();
  await page.getByRole("dialog", { name: "Togliere Giulia Ferri dai titolari?" }).getByRole("button", { name: "Rimuovi" }).click();
  await expect(page.getByText("Giulia Ferri non è più titolare.")).toBeVisible();
  await expect(owners.getByRole("row")).toHaveCount(before);
});

test("the desk approves one online booking awaiting approval and rejects another with its reason", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await demo(page);
  const waiting = (await (await page.request.get(`/api/admin/v1/marinas/${marina.id}/online-bookings?status=awaiting_approval&limit=50`)).json()).items as { code: string; contract_id: string }[];
  expect(waiting.length, "the demo has online bookings awaiting approval").toBeGreaterThan(0);

  await page.goto("/admin/demo/settings/bookings");
  await page.getByRole("combobox", { name: "Stato" }).click();
  await page.getByRole("option", { name: "Da approvare" }).click();
  await expect(page).toHaveURL(/status=awaiting_approval/);
  const table = page.getByRole("table", { name: "Prenotazioni online" });
  await expect(table.getByRole("row")).toHaveCount(waiting.length + 1);
  await checkPage(page, "settings-bookings");

  // Those not approved yet: without a payment to take, an approval is recorded and the booking
  // stays awaiting, with its approval shown instead of offered again.
  const open: { code: string; contract_id: string }[] = [];
  for (const w of waiting) {
    const d = await (await page.request.get(`/api/admin/v1/marinas/${marina.id}/online-bookings/${w.contract_id}`)).json();
    if (!d.approved_at) open.push(w);
  }
  expect(open.length, "two bookings to approve and to reject").toBeGreaterThan(1);
  const approved = open[0]!;
  await table.getByRole("button", { name: `Apri ${approved.code}` }).click();
  const drawer = page.getByRole("dialog", { name: "Prenotazione online" });
  await expect(drawer.getByTestId("online-status")).toHaveText("Da approvare");
  await checkPage(page, "settings-booking");
  await drawer.getByRole("button", { name: "Approva" }).click();
  await expect(page.getByText(`Prenotazione ${approved.code} approvata.`)).toBeVisible();
  await expect(drawer.getByText("Approvata", { exact: true })).toBeVisible();
  await expect(drawer.getByRole("button", { name: "Approva" })).toHaveCount(0);
  await page.keyboard.press("Escape");

  const booking = open[1]!;
  await table.getByRole("button", { name: `Apri ${booking.code}` }).click();
  await expect(drawer.getByRole("button", { name: "Approva" })).toBeVisible();
  await drawer.getByRole("button", { name: "Rifiuta" }).click();
  const ask = page.getByRole("dialog", { name: `Rifiutare la prenotazione ${booking.code}?` });
  await ask.getByRole("textbox", { name: "Motivo" }).fill("Posto non disponibile per lavori");
  await ask.getByRole("button", { name: "Rifiuta" }).click();
  await expect(page.getByText(`Prenotazione ${booking.code} rifiutata.`)).toBeVisible();
  const rejected = await (await page.request.get(`/api/admin/v1/marinas/${marina.id}/online-bookings/${booking.contract_id}`)).json();
  expect(rejected).toMatchObject({ status: "cancelled", reject_reason: "Posto non disponibile per lavori" });
  await expect(drawer.getByText("Posto non disponibile per lavori")).toBeVisible();
});

test("the public page is edited, its photos put in order, withdrawn and published again", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await demo(page);
  const before = await (await page.request.get(`/api/admin/v1/marinas/${marina.id}/profile`)).json();
  const photos = [...(before.photos as { file_id: string; sort: number }[])].sort((a, b) => a.sort - b.sort);
  expect(photos.length, "the demo's page has photos").toBeGreaterThan(1);

  await page.goto("/admin/demo/settings/profile");
  await expect(page.getByTestId("profile-published")).toHaveText("Pubblicata");
  const description = page.getByRole("textbox", { name: "Descrizione (italiano)" });
  await description.fill("Porto turistico riparato, con ormeggi per transiti fino a 40 metri.");
  await expect(page.getByText("Ci sono modifiche non salvate.")).toBeVisible();
  await checkPage(page, "settings-profile");
  await page.getByRole("button", { name: "Salva", exact: true }).click();
  await expect(page.getByText("Modifiche salvate")).toBeVisible();
  const saved = await (await page.request.get(`/api/admin/v1/marinas/${marina.id}/profile`)).json();
  expect(saved.description.it).toBe("Porto turistico riparato, con ormeggi per transiti fino a 40 metri.");
  expect(saved.description.en).toBe(before.description?.en ?? "");

  // The second photo comes first.
  await page.getByRole("button", { name: "Sposta prima la foto 2" }).click();
  await expect(page.getByText("Ordine delle foto salvato.")).toBeVisible();
  const ordered = await (await page.request.get(`/api/admin/v1/marinas/${marina.id}/profile`)).json();
  const now = [...(ordered.photos as { file_id: string; sort: number }[])].sort((a, b) => a.sort - b.sort).map((p) => p.file_id);
  expect(now.slice(0, 2)).toEqual([photos[1]!.file_id, photos[0]!.file_id]);

  // Withdrawn, the public address no longer shows it; published again, it does, with the new text.
  await page.getByRole("button", { name: "Ritira la pagina" }).click();
  await expect(page.getByTestId("profile-published")).toHaveText("Non pubblicata");
  expect((await page.request.get("/api/public/v1/demo/profile")).status()).toBe(404);
  await page.getByRole("button", { name: "Pubblica", exact: true }).click();
  await expect(page.getByTestId("profile-published")).toHaveText("Pubblicata");
  await page.goto("/p/demo");
  await expect(page.getByText("Porto turistico riparato, con ormeggi per transiti fino a 40 metri.")).toBeVisible();
});
