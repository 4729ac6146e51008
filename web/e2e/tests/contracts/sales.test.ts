// A yearly customer into a signed contract: a quote made from a placement search, sent and
// accepted at the desk; the contract activated and its instalments issued, seen as charges in the
// customer's record. Then, on a contract of the demo, an addendum changes the boat with its
// re-pricing shown first, and a termination is charged as previewed.
import { expect, type Page } from "@playwright/test";
import { checkPage, csrf, marinaId, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

interface Brief {
  id: string;
  display_name: string;
}

interface Boat {
  id: string;
  name: string;
  loa_cm: number;
  beam_cm: number;
}

/** A customer of the demo with a boat the berths hold for a season. */
async function customerWithBoat(page: Page, marina: string): Promise<{ customer: Brief; boats: [Boat] }> {
  const customers = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/customers?limit=100`)).json()).items as Brief[];
  for (const c of customers) {
    const boats = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/vessels?customer_id=${c.id}&limit=10`)).json()).items as Boat[];
    const boat = boats.find((b) => b.loa_cm >= 800 && b.loa_cm <= 1300 && b.beam_cm <= 450);
    if (boat) return { customer: c, boats: [boat] };
  }
  throw new Error("the demo has no customer with a boat for a season");
}

async function pick(page: Page, label: string, option: string | RegExp, type?: string) {
  const box = page.getByRole("dialog").getByRole("textbox", { name: label }).or(page.getByRole("dialog").getByRole("combobox", { name: label })).first();
  if (type !== undefined) await box.fill(type);
  else await box.click();
  await page.getByRole("option", { name: option }).first().click();
}

test("a quote from a placement search is sent, accepted, activated and its instalments issued as the customer's charges", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  const { customer, boats } = await customerWithBoat(page, marina);

  await page.goto("/admin/demo/contracts");
  await expect(page.getByRole("heading", { level: 1, name: "Contratti" })).toBeVisible();
  await expect(page.getByRole("link", { name: "Rinnovi" })).toHaveAttribute("href", "/admin/demo/contracts/renewals");
  await expect(page.getByRole("link", { name: "Firme" })).toHaveAttribute("href", "/admin/demo/contracts/signatures");
  await expect(page.getByRole("table", { name: "Contratti" }).getByRole("row").nth(1)).toBeVisible();
  await checkPage(page, "contracts-list");

  // The state filter goes into the address and the list follows it.
  await page.getByRole("combobox", { name: "Stato" }).click();
  await page.getByRole("option", { name: "Attivo", exact: true }).click();
  await expect(page).toHaveURL(/state=active/);
  await expect(page.getByRole("table", { name: "Contratti" }).getByRole("row").nth(1)).toContainText("Attivo");

  // A new quote: the customer, the boat, the season; the search's places with their prices.
  await page.getByRole("button", { name: "Nuovo preventivo" }).click();
  const dialog = page.getByRole("dialog", { name: "Nuovo preventivo" });
  await pick(page, "Cliente", customer.display_name, customer.display_name.split(" ")[0]);
  await pick(page, "Barca", boats[0].name);
  await dialog.getByRole("button", { name: "Cerca posto" }).click();
  const solutions = dialog.getByTestId("solutions").getByRole("checkbox");
  await expect(solutions.first()).toBeVisible();
  // Nothing is created until an option is chosen.
  await expect(dialog.getByRole("button", { name: /Crea il preventivo/ })).toBeDisabled();
  await solutions.nth(0).check();
  await checkPage(page, "contracts-new-quote");
  await dialog.getByRole("button", { name: /Crea il preventivo/ }).click();

  await expect(page.getByRole("heading", { level: 1, name: /^Preventivo / })).toBeVisible();
  await expect(page.getByTestId("quote-state")).toContainText("Bozza");
  const options = page.getByTestId("quote-option");
  await expect(options.first()).toContainText("€");
  await checkPage(page, "contracts-quote");

  // Sent by mail: the mail is queued and the quote becomes sent.
  await page.getByRole("button", { name: "Invia per e-mail" }).click();
  const sentOrRefused = page.getByTestId("quote-sent").or(page.getByTestId("refusal"));
  await expect(sentOrRefused).toBeVisible();
  if (await page.getByTestId("refusal").isVisible()) {
    // A customer without an e-mail address: the refusal stays on the page, the quote is marked sent by hand.
    await page.getByRole("button", { name: "Segna inviato" }).click();
  }
  await expect(page.getByTestId("quote-state")).toContainText("Inviato");

  // Accepted on the customer's behalf: the contract is made and opened.
  await page.getByRole("button", { name: "Accetta per il cliente" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Accetta e crea il contratto" }).click();
  await expect(page.getByRole("heading", { level: 1, name: /^Contratto / })).toBeVisible();
  await expect(page.getByTestId("contract-state")).not.toContainText("Attivo");
  await expect(page.getByRole("table", { name: "Posti e notti" }).getByRole("row")).not.toHaveCount(1);
  await expect(page.getByTestId("contract-documents").getByRole("link")).toHaveAttribute("href", /contracts\/signatures\?contract=/);

  // Activated (signed on paper): the plan exists and adds up to the total.
  await page.getByRole("button", { name: "Attiva", exact: true }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Attiva", exact: true }).click();
  await expect(page.getByTestId("contract-state")).toContainText("Attivo");
  const total = await page.getByTestId("contract-total").innerText();
  await expect(page.getByTestId("plan-sum")).toHaveText(total.replace(/^Totale\s*/, ""));
  const rows = page.getByTestId("installment-row");
  await expect(rows.first()).toBeVisible();

  // Every scheduled instalment issued at once: each becomes a charge of the customer.
  await page.getByRole("checkbox", { name: "Scegli tutte le rate" }).check();
  await page.getByRole("button", { name: /^Emetti \(\d+\)/ }).click();
  await expect(page.getByText(/Rate emesse: \d+/)).toBeVisible();
  await expect(rows.filter({ hasText: "Programmata" })).toHaveCount(0);
  await expect(rows.first().getByRole("link", { name: "Addebito" })).toBeVisible();
  const contractId = page.url().split("/contracts/")[1]!.split("?")[0]!;
  const charges = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/charges?customer_id=${customer.id}&limit=100`)).json()).items as {
    contract_id?: string;
  }[];
  expect(charges.filter((c) => c.contract_id === contractId).length).toBeGreaterThan(0);
  await checkPage(page, "contracts-contract-active");

  // The customer's record lists the contract's charges.
  await page.goto(`/admin/demo/billing?customer=${customer.id}`);
  await expect(page.getByRole("table", { name: "Addebiti" }).getByRole("row").filter({ hasText: customer.display_name }).first()).toBeVisible();
});

test("an addendum changes the boat with its re-pricing shown first, and a termination is charged as previewed", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  // An active seasonal contract of the demo, and a smaller boat of its customer to move onto it.
  const active = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/contracts?status=active&term=seasonal&limit=50`)).json()).items as {
    id: string;
    code: string;
    customer: Brief;
    vessel: Boat;
    resources: unknown[];
  }[];
  const k = active.find((c) => c.resources.length > 0 && c.vessel.loa_cm > 600)!;
  const made = await page.request.post(`/api/admin/v1/marinas/${marina}/vessels`, {
    headers: { "X-CSRF-Token": await csrf(page) },
    data: { name: "Gabbiano", loa_cm: k.vessel.loa_cm - 100, beam_cm: k.vessel.beam_cm - 30, hull_type: "monohull_motor", parties: [{ customer_id: k.customer.id, role: "owner", share_millis: 1000 }] },
  });
  expect(made.status(), await made.text()).toBe(201);
  const boats: [Boat, Boat] = [k.vessel, (await made.json()) as Boat];
  const contractId = k.id;
  const code = k.code;
  await page.goto(`/admin/demo/contracts/${contractId}`);
  await expect(page.getByRole("heading", { level: 1, name: `Contratto ${code}` })).toBeVisible({ timeout: 30_000 });

  // An addendum changes the boat: the server prices it as a draft, the desk sees the effect, then confirms.
  await page.getByRole("button", { name: "Nuova appendice" }).click();
  const contract = await (await page.request.get(`/api/admin/v1/marinas/${marina}/contracts/${contractId}`)).json();
  const mid = new Date((Date.parse(contract.starts_on) + Date.parse(contract.ends_on)) / 2).toISOString().slice(0, 10);
  await page.getByRole("dialog").getByLabel("Dal giorno").fill(mid);
  await pick(page, "Nuova barca", new RegExp(`^${boats[1].name} ·`));
  await page.getByRole("dialog").getByRole("button", { name: "Calcola il nuovo prezzo" }).click();
  const preview = page.getByTestId("addendum-preview");
  await expect(preview).toContainText("Differenza di prezzo");
  await checkPage(page, "contracts-addendum-preview");
  await page.getByRole("dialog").getByRole("button", { name: "Conferma" }).click();
  // The server may refuse the change (the new boat's berth taken): the refusal stays on the
  // dialog, nothing is half applied, and the draft is dropped from the list.
  const refusal = page.getByRole("dialog").getByTestId("refusal");
  await expect(refusal.or(page.getByTestId("addendum-row").first().getByText("In vigore"))).toBeVisible();
  if (await refusal.isVisible()) {
    await page.getByRole("dialog").getByRole("button", { name: "Annulla" }).click();
    await expect(page.getByTestId("contract-state")).toContainText("Attivo");
    await page.getByTestId("addendum-row").first().getByRole("button", { name: "Annulla" }).click();
    await expect(page.getByTestId("addendum-row").first()).toContainText("Annullata");
    await expect(page.getByRole("link", { name: boats[0].name, exact: true })).toBeVisible();
  } else {
    await expect(page.getByRole("link", { name: boats[1].name, exact: true })).toBeVisible();
  }

  // A termination: the day outside the contract is refused before sending; the charge is previewed.
  await page.getByRole("button", { name: "Recesso" }).click();
  const term = page.getByRole("dialog");
  await term.getByLabel("Dal giorno").fill("2000-01-01");
  await expect(term.getByText("Il giorno deve cadere dentro il contratto.")).toBeVisible();
  const period = await page.getByTestId("contract-period").innerText();
  expect(period).toMatch(/\d/);
  await term.getByLabel("Dal giorno").fill(mid);
  await term.getByLabel("Motivo").fill("Vendita della barca");
  await expect(term.getByTestId("termination-preview")).toContainText(/Addebito di recesso previsto|Rimborso previsto/);
  await checkPage(page, "contracts-terminate");
  await term.getByRole("button", { name: "Conferma il recesso" }).click();
  await expect(page.getByTestId("contract-state")).toContainText("Receduto");
  await expect(page.getByTestId("termination-amount")).toContainText("€");
  // The penalty (or the refund) becomes the customer's charge once, then the record links to it.
  const ended = await (await page.request.get(`/api/admin/v1/marinas/${marina}/contracts/${contractId}`)).json();
  if (ended.termination_amount_cents !== 0) {
    await page.getByRole("button", { name: /Addebita la penale|Registra il rimborso/ }).click();
    await expect(page.getByTestId("termination-charge")).toBeVisible();
    await page.reload();
    await expect(page.getByTestId("termination-charge")).toBeVisible();
    await expect(page.getByRole("button", { name: /Addebita la penale|Registra il rimborso/ })).toHaveCount(0);
  }
  await expect(page.getByText(`Contratto ${code}`, { exact: false }).first()).toBeVisible();
});

function addDays(d: string, n: number): string {
  const x = new Date(`${d}T12:00:00Z`);
  x.setUTCDate(x.getUTCDate() + n);
  return x.toISOString().slice(0, 10);
}

/** A customer's boat that one berth holds for the whole stay: a season may leave some sizes only split stays. */
async function boatOnOneBerth(page: Page, marina: string, arrival: string, departure: string): Promise<{ customer: Brief; boats: [Boat] }> {
  const headers = { "X-CSRF-Token": await csrf(page) };
  const customers = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/customers?limit=40`)).json()).items as Brief[];
  for (const c of customers) {
    const boats = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/vessels?customer_id=${c.id}&limit=5`)).json()).items as Boat[];
    for (const boat of boats) {
      const found = await page.request.post(`/api/admin/v1/marinas/${marina}/occupancies/search`, {
        headers,
        data: { purpose: "contract", term: "seasonal", arrival, departure, vessel_id: boat.id, customer_id: c.id, resource_types: ["berth"], limit: 20 },
      });
      const solutions = ((await found.json()).solutions ?? []) as { segments: unknown[] }[];
      if (solutions.some((x) => x.segments.length === 1)) return { customer: c, boats: [boat] };
    }
  }
  throw new Error("no boat of the demo has one free berth for the season");
}

test("a quote by berth category: each category offered sits on the best free berth of that category", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  // The dialog's stay: from today for 180 nights, then one night fewer.
  const today = new Intl.DateTimeFormat("en-CA", { timeZone: "Europe/Rome" }).format(new Date());
  const { customer, boats } = await boatOnOneBerth(page, marina, today, addDays(today, 179));

  await page.goto("/admin/demo/contracts?tab=quotes");
  await page.getByRole("button", { name: "Nuovo preventivo" }).click();
  const dialog = page.getByRole("dialog", { name: "Nuovo preventivo" });
  await pick(page, "Cliente", customer.display_name, customer.display_name.split(" ")[0]);
  await pick(page, "Barca", boats[0].name);

  // The places found belong to the dates on screen: changing the stay clears them.
  await dialog.getByRole("button", { name: "Cerca posto" }).click();
  await expect(dialog.getByTestId("solutions").getByRole("checkbox").first()).toBeVisible();
  const ends = dialog.getByLabel(/^Al \(escluso\)/);
  await ends.fill(addDays(await ends.inputValue(), -1));
  await expect(dialog.getByTestId("solutions")).toHaveCount(0);

  // By category: the categories with a free berth for this boat, each with its count and price.
  await dialog.getByText("Per categoria").click();
  await dialog.getByRole("button", { name: "Cerca posto" }).click();
  const categories = dialog.getByTestId("categories").getByRole("checkbox");
  await expect(categories.first()).toBeVisible();
  await expect(dialog.getByTestId("categories")).toContainText(/posti? liber[oi] · .*€/);
  const name = (await categories.first().getAttribute("aria-label"))!;
  await categories.first().check();
  await checkPage(page, "contracts-new-quote-category");
  await dialog.getByRole("button", { name: "Crea il preventivo (1 opzione)" }).click();

  await expect(page.getByRole("heading", { level: 1, name: /^Preventivo / })).toBeVisible();
  await expect(page.getByTestId("quote-option").first()).toContainText(name);
  await expect(page.getByTestId("quote-option").first()).toContainText("€");

  // The option's berth is one of the category named.
  const quoteId = page.url().split("/quotes/")[1]!.split("?")[0]!;
  const quote = await (await page.request.get(`/api/admin/v1/marinas/${marina}/quotes/${quoteId}`)).json();
  const placed = quote.options[0].placements[0] as { resource_id: string; resource_code: string };
  const found = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/berths?q=${encodeURIComponent(placed.resource_code)}&limit=50`)).json()).items as {
    id: string;
    price_class?: string;
  }[];
  const berth = found.find((b) => b.id === placed.resource_id)!;
  const cats = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/berth-categories`)).json()).items as { code: string; name: { it: string } }[];
  expect(cats.find((c) => c.code === berth.price_class)?.name.it).toBe(name);
});
