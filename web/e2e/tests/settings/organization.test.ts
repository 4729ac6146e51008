// The owner's organisation and the desk's online bookings: a new marina made and another
// archived, an owner added and removed; an online booking awaiting approval approved from the
// desk list and another rejected with the reason the guest is told.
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

  // Archiving asks first; the marina stays listed, archived.
  await row.getByRole("button", { name: "Archivia: Porto Nuovo di Prova" }).click();
  const ask = page.getByRole("dialog", { name: "Archiviare Porto Nuovo di Prova?" });
  await ask.getByRole("button", { name: "Archivia" }).click();
  await expect(page.getByText("Porto Nuovo di Prova archiviato.")).toBeVisible();
  await expect(row).toContainText("Archiviato");
  await expect(row.getByRole("button", { name: /^Archivia/ })).toHaveCount(0);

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

test("the desk approves an online booking and rejects another with its reason", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await demo(page);
  const waiting = (await (await page.request.get(`/api/admin/v1/marinas/${marina.id}/online-bookings?status=awaiting_approval&limit=50`)).json()).items as { code: string; contract_id: string }[];
  expect(waiting.length, "the demo has online bookings awaiting approval").toBeGreaterThan(1);

  await page.goto("/admin/demo/settings/bookings");
  await page.getByRole("combobox", { name: "Stato" }).click();
  await page.getByRole("option", { name: "Da approvare" }).click();
  await expect(page).toHaveURL(/status=awaiting_approval/);
  const table = page.getByRole("table", { name: "Prenotazioni online" });
  await expect(table.getByRole("row")).toHaveCount(waiting.length + 1);
  await checkPage(page, "settings-bookings");

  const [first, second] = waiting as [{ code: string; contract_id: string }, { code: string; contract_id: string }];
  await table.getByRole("button", { name: `Apri ${first.code}` }).click();
  const drawer = page.getByRole("dialog", { name: "Prenotazione online" });
  await expect(drawer.getByTestId("online-status")).toHaveText("Da approvare");
  await checkPage(page, "settings-booking");
  await drawer.getByRole("button", { name: "Approva" }).click();
  await expect(page.getByText(`Prenotazione ${first.code} approvata.`)).toBeVisible();
  await expect(drawer.getByTestId("online-status")).not.toHaveText("Da approvare");
  const approved = await (await page.request.get(`/api/admin/v1/marinas/${marina.id}/online-bookings/${first.contract_id}`)).json();
  expect(approved.approved_at).toBeTruthy();
  await page.keyboard.press("Escape");

  await table.getByRole("button", { name: `Apri ${second.code}` }).click();
  await drawer.getByRole("button", { name: "Rifiuta" }).click();
  const ask = page.getByRole("dialog", { name: `Rifiutare la prenotazione ${second.code}?` });
  await ask.getByRole("textbox", { name: "Motivo" }).fill("Posto non disponibile per lavori");
  await ask.getByRole("button", { name: "Rifiuta" }).click();
  await expect(page.getByText(`Prenotazione ${second.code} rifiutata.`)).toBeVisible();
  const rejected = await (await page.request.get(`/api/admin/v1/marinas/${marina.id}/online-bookings/${second.contract_id}`)).json();
  expect(rejected).toMatchObject({ status: "cancelled", reject_reason: "Posto non disponibile per lavori" });
  await expect(drawer.getByText("Posto non disponibile per lavori")).toBeVisible();
});
