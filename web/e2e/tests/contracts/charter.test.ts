// Charter and the paper side of contracts: a charter company's fleet made at the desk, a charter
// contract putting its boats on free berths, a rotation that swaps a boat from a night on; the
// activation that takes the signed contract's scan when the settings ask for it. Then a boat too
// big for its berth: the addendum's confirmation is refused and the office overrides it with a reason.
import { expect, type Page } from "@playwright/test";
import { checkPage, csrf, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

async function marinaOf(page: Page): Promise<string> {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  return (me.marinas as { id: string; slug: string }[]).find((m) => m.slug === "demo")!.id;
}

async function newBoat(page: Page, marina: string, customerId: string, name: string, loa: number, beam: number): Promise<{ id: string; name: string }> {
  const r = await page.request.post(`/api/admin/v1/marinas/${marina}/vessels`, {
    headers: { "X-CSRF-Token": await csrf(page) },
    data: { name, loa_cm: loa, beam_cm: beam, hull_type: "monohull_sail", parties: [{ customer_id: customerId, role: "owner", share_millis: 1000 }] },
  });
  expect(r.status(), await r.text()).toBe(201);
  return (await r.json()) as { id: string; name: string };
}

function box(page: Page, label: string | RegExp) {
  const d = page.getByRole("dialog");
  return d.getByRole("textbox", { name: label }).or(d.getByRole("combobox", { name: label })).first();
}

async function choose(page: Page, label: string | RegExp, option: string | RegExp) {
  await box(page, label).click();
  await page.getByRole("option", { name: option }).first().click();
}

const PDF = Buffer.from("%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n");

test("a fleet's charter on two berths and a boat rotated in from a night on, its price unchanged", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaOf(page);
  const company = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/customers?q=Charter&limit=5`)).json()).items[0] as {
    id: string;
    display_name: string;
  };
  const boats = [await newBoat(page, marina, company.id, "Libeccio", 1100, 380), await newBoat(page, marina, company.id, "Grecale", 1050, 370), await newBoat(page, marina, company.id, "Maestrale", 1080, 375)];

  // The fleet: the company and its three boats.
  await page.goto("/admin/demo/contracts?tab=charter");
  await page.getByRole("button", { name: "Nuova flotta" }).click();
  const fleet = page.getByRole("dialog", { name: "Nuova flotta" });
  await fleet.getByRole("textbox", { name: "Nome" }).fill("Flotta Levante");
  await box(page, "Cliente").fill(company.display_name.split(" ")[1]!);
  await page.getByRole("option", { name: company.display_name }).first().click();
  for (const b of boats) {
    await box(page, "Barche").click();
    await page.getByRole("option", { name: b.name, exact: true }).click();
  }
  await page.keyboard.press("Escape");
  await fleet.getByRole("button", { name: "Crea la flotta" }).click();
  const row = page.getByTestId("fleet-row").filter({ hasText: "Flotta Levante" });
  await expect(row).toContainText("Libeccio, Grecale, Maestrale");

  // The charter: next season, two boats on free berths found for each, priced per berth.
  await row.getByRole("button", { name: "Nuovo contratto charter per la flotta Flotta Levante" }).click();
  const charter = page.getByRole("dialog", { name: "Nuovo contratto charter" });
  const year = new Date().getUTCFullYear() + 1;
  await charter.getByLabel(/^Dal( \*)?$/).fill(`${year}-04-01`);
  await charter.getByLabel("Al (escluso)").fill(`${year}-10-01`);
  await expect(charter.getByRole("button", { name: /Crea il contratto/ })).toBeDisabled();
  await choose(page, /^Libeccio/, /€/);
  await choose(page, /^Grecale/, /€/);
  // A week out on charter in June for one berth: the nights in order and inside the contract.
  await charter.getByRole("button", { name: "Aggiungi notti fuori" }).click();
  const out = charter.getByTestId("out-nights");
  await out.getByLabel(/^Prima notte/).fill(`${year}-06-06`);
  await out.getByLabel(/^Ultima notte/).fill(`${year}-06-05`);
  await expect(out.getByText("L'ultima notte non può venire prima della prima.")).toBeVisible();
  await expect(charter.getByRole("button", { name: "Crea il contratto (2 posti)" })).toBeDisabled();
  await out.getByLabel(/^Ultima notte/).fill(`${year}-06-12`);
  await choose(page, "Posto", /./);
  const outBerth = await box(page, "Posto").inputValue();
  await checkPage(page, "contracts-charter-new");
  await charter.getByRole("button", { name: "Crea il contratto (2 posti)" }).click();

  // The new contract's record loads with its documents being composed: it may take a while on a busy machine.
  await expect(page.getByRole("heading", { level: 1, name: /^Contratto CHR-/ })).toBeVisible({ timeout: 30_000 });
  await expect(page.getByTestId("charter-section")).toContainText("Flotta Levante");
  await expect(page.getByTestId("charter-section")).toContainText("Sabato");
  const yy = String(year).slice(2);
  await expect(page.getByTestId("charter-out-nights").getByRole("row").nth(1)).toHaveText(new RegExp(`06/06/${yy}.*12/06/${yy}.*${outBerth}`));
  const allocations = page.getByTestId("allocation-row");
  await expect(allocations).toHaveCount(2);
  const firstBerth = (await allocations.first().locator("td").first().innerText()).trim();

  // The rotation: from June the third boat takes the first berth; the price stays.
  const total = await page.getByTestId("contract-total").textContent();
  await page.getByRole("button", { name: "Rotazione barche" }).click();
  const rotate = page.getByRole("dialog");
  await rotate.getByLabel("Dalla notte").fill(`${year + 5}-06-01`);
  await expect(rotate.getByText("Il giorno deve cadere dentro il contratto.")).toBeVisible();
  await rotate.getByLabel("Dalla notte").fill(`${year}-06-01`);
  await expect(rotate.getByRole("button", { name: /^Ruota/ })).toBeDisabled();
  await choose(page, `Barca sul posto ${firstBerth.split(" ")[0]}`, /^Maestrale/);
  await checkPage(page, "contracts-charter-rotate");
  await rotate.getByRole("button", { name: "Ruota (1 posto)" }).click();
  await expect(allocations).toHaveCount(3);
  await expect(allocations.filter({ hasText: "Maestrale" })).toContainText(`01/06/${String(year).slice(2)}`);
  await expect(allocations.filter({ hasText: "Libeccio" })).toContainText(`31/05/${String(year).slice(2)}`);
  await expect(page.getByTestId("contract-total")).toHaveText(total!);
  await checkPage(page, "contracts-charter-record");
});

/** A charter of one boat on the first free berth, made through the API: the start of the activation walk. */
async function charterByApi(page: Page, marina: string): Promise<{ id: string; code: string }> {
  const company = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/customers?q=Charter%20Monti&limit=5`)).json()).items[0] as { id: string };
  const boat = await newBoat(page, marina, company.id, "Scirocco", 1000, 360);
  const headers = { "X-CSRF-Token": await csrf(page) };
  const fleet = await page.request.post(`/api/admin/v1/marinas/${marina}/charter-fleets`, { headers, data: { customer_id: company.id, name: "Flotta Ponente", vessel_ids: [boat.id] } });
  expect(fleet.status(), await fleet.text()).toBe(201);
  const year = new Date().getUTCFullYear() + 1;
  const stay = { arrival: `${year}-05-01`, departure: `${year}-09-01` };
  const found = await page.request.post(`/api/admin/v1/marinas/${marina}/occupancies/search`, {
    headers,
    data: { purpose: "contract", term: "seasonal", ...stay, vessel_id: boat.id, customer_id: company.id, resource_types: ["berth"], limit: 1 },
  });
  const berth = (await found.json()).solutions[0].segments[0].resource_id as string;
  const made = await page.request.post(`/api/admin/v1/marinas/${marina}/charters`, {
    headers,
    data: {
      fleet_id: (await fleet.json()).id,
      starts_on: stay.arrival,
      ends_on: stay.departure,
      pricing_mode: "per_berth",
      changeover_weekday: 6,
      placements: [{ vessel_id: boat.id, target: { resource_type: "berth", resource_id: berth } }],
    },
  });
  expect(made.status(), await made.text()).toBe(201);
  return (await made.json()) as { id: string; code: string };
}

test("a draft charter activated with the signed scan the settings ask for, then found by its kind", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaOf(page);
  const { id: contractId, code } = await charterByApi(page, marina);

  // Activation: once the settings ask for the scan, none is refused before sending; with it the contract is active.
  const settings = await (await page.request.get(`/api/admin/v1/marinas/${marina}/contract-settings`)).json();
  const put = await page.request.put(`/api/admin/v1/marinas/${marina}/contract-settings`, {
    headers: { "X-CSRF-Token": await csrf(page), "If-Match": `"${settings.version}"` },
    data: { ...Object.fromEntries(Object.entries(settings).filter(([k]) => k !== "version")), require_paper_scan: true },
  });
  expect(put.status(), await put.text()).toBe(200);
  await page.goto(`/admin/demo/contracts/${contractId}`);
  await page.getByRole("button", { name: "Attiva", exact: true }).click();
  const activate = page.getByRole("dialog");
  await activate.getByRole("button", { name: "Attiva", exact: true }).click();
  await expect(activate.getByText("Allega la scansione del documento firmato.")).toBeVisible();
  await activate.locator('input[type="file"]').setInputFiles({ name: "contratto firmato.pdf", mimeType: "application/pdf", buffer: PDF });
  await checkPage(page, "contracts-activate-scan");
  await activate.getByRole("button", { name: "Attiva", exact: true }).click();
  await expect(page.getByTestId("contract-state")).toContainText("Attivo");
  await expect(page.getByTestId("contract-signature")).toContainText("carta");

  // The scan is asked for no longer: the other walks of this file activate without one.
  const now = await (await page.request.get(`/api/admin/v1/marinas/${marina}/contract-settings`)).json();
  await page.request.put(`/api/admin/v1/marinas/${marina}/contract-settings`, {
    headers: { "X-CSRF-Token": await csrf(page), "If-Match": `"${now.version}"` },
    data: { ...Object.fromEntries(Object.entries(now).filter(([k]) => k !== "version")), require_paper_scan: false },
  });

  await page.goto("/admin/demo/contracts?tab=charter");
  await expect(page.getByRole("table", { name: "Contratti charter" }).getByRole("row").filter({ hasText: code })).toContainText("Attivo");
  await checkPage(page, "contracts-charter-tab");

  // The contracts list narrows to the charters by kind, kept in the address.
  await page.getByRole("tab", { name: "Contratti" }).click();
  await page.getByRole("textbox", { name: "Tipo" }).or(page.getByRole("combobox", { name: "Tipo" })).first().click();
  await page.getByRole("option", { name: "Charter", exact: true }).click();
  await expect(page).toHaveURL(/kind=charter/);
  const listed = page.getByRole("table", { name: "Contratti" }).getByRole("row");
  await expect(listed.filter({ hasText: code })).toHaveCount(1);
  await expect(listed.filter({ hasText: "ORM-" })).toHaveCount(0);
});

test("a boat too big for the berth: the addendum is refused on the fit and confirmed with the office's reason", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaOf(page);
  const active = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/contracts?status=active&term=seasonal&limit=50`)).json()).items as {
    id: string;
    code: string;
    customer: { id: string };
    starts_on: string;
    ends_on: string;
    resources: unknown[];
  }[];
  const k = active.find((c) => c.resources.length > 0)!;
  await newBoat(page, marina, k.customer.id, "Balena", 1600, 480);
  await page.goto(`/admin/demo/contracts/${k.id}`);
  await page.getByRole("button", { name: "Nuova appendice" }).click();
  const mid = new Date((Date.parse(k.starts_on) + Date.parse(k.ends_on)) / 2).toISOString().slice(0, 10);
  await page.getByRole("dialog").getByLabel("Dal giorno").fill(mid);
  await choose(page, "Nuova barca", /^Balena ·/);
  await page.getByRole("dialog").getByRole("button", { name: "Calcola il nuovo prezzo" }).click();
  await expect(page.getByTestId("addendum-preview")).toContainText("Differenza di prezzo");
  await page.getByRole("dialog").getByRole("button", { name: "Conferma" }).click();

  // The fit refusal names what does not fit and asks for the reason; without one nothing changes.
  const refusal = page.getByRole("dialog").getByTestId("refusal");
  await expect(refusal).toContainText("La barca non entra nel posto");
  await expect(refusal).toContainText("lunghezza oltre il posto");
  await expect(page.getByRole("dialog").getByRole("button", { name: "Conferma" })).toBeVisible();
  await page.getByRole("dialog").getByLabel("Motivo della forzatura").fill("Ormeggio in testata concordato con il nostromo");
  await checkPage(page, "contracts-addendum-override");
  await page.getByRole("dialog").getByRole("button", { name: "Forza e conferma" }).click();
  await expect(page.getByRole("dialog")).toHaveCount(0);
  await expect(page.getByRole("link", { name: "Balena", exact: true })).toBeVisible();
  const rows = page.getByTestId("addendum-row");
  await expect(rows.filter({ hasText: "In vigore" })).toHaveCount(1);
  await expect(rows.filter({ hasText: "Annullata" })).toHaveCount(1);
});

test("a contract made at the desk without a quote is edited and sent for signing", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaOf(page);
  const owner = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/customers?q=Moretti&limit=5`)).json()).items[0] as { id: string; display_name: string };
  const boat = await newBoat(page, marina, owner.id, "Tramontana", 950, 330);
  const year = new Date().getUTCFullYear() + 1;

  await page.goto("/admin/demo/contracts");
  await page.getByRole("button", { name: "Nuovo contratto" }).click();
  const dialog = page.getByRole("dialog", { name: "Nuovo contratto" });
  await box(page, "Cliente").fill(owner.display_name.split(" ")[1]!);
  await page.getByRole("option", { name: owner.display_name }).first().click();
  await choose(page, "Barca", "Tramontana");
  await dialog.getByLabel(/^Dal( \*)?$/).fill(`${year}-05-01`);
  await dialog.getByLabel("Al (escluso)").fill(`${year}-10-01`);
  await dialog.getByRole("button", { name: "Cerca posto" }).click();
  await dialog.getByTestId("solutions").getByRole("radio").first().check();
  await checkPage(page, "contracts-new-contract");
  await dialog.getByRole("button", { name: "Crea il contratto" }).click();
  await expect(page.getByRole("heading", { level: 1, name: /^Contratto ORM-/ })).toBeVisible({ timeout: 30_000 });
  await expect(page.getByTestId("contract-state")).toContainText("Bozza");
  await expect(page.getByRole("link", { name: boat.name, exact: true })).toBeVisible();

  // The notes changed; the page shows them after the save.
  await page.getByRole("button", { name: "Modifica" }).click();
  await page.getByRole("dialog").getByLabel("Note").fill("Chiavi in ufficio");
  await page.getByRole("dialog").getByRole("button", { name: "Salva" }).click();
  await expect(page.getByText("Chiavi in ufficio")).toBeVisible();

  // Sent for signing on paper: the contract waits for the signature.
  await page.getByRole("button", { name: "Chiedi la firma" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Chiedi la firma" }).click();
  await expect(page.getByTestId("contract-state")).toContainText("Da firmare");
  await expect(page.getByRole("button", { name: "Chiedi la firma" })).toHaveCount(0);
});
