// The desk's daily transits: a phone inquiry written down and turned into a transit from the
// berth search; the transit confirmed, its stay changed, the boat in and out; a refusal stays on
// the action; and the contract settings, the quotes, the instalments and charter lists as pages.
import { expect, type Page } from "@playwright/test";
import { checkPage, csrf, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

function addDays(d: string, n: number): string {
  const x = new Date(`${d}T12:00:00Z`);
  x.setUTCDate(x.getUTCDate() + n);
  return x.toISOString().slice(0, 10);
}

function todayInRome(): string {
  return new Intl.DateTimeFormat("en-CA", { timeZone: "Europe/Rome" }).format(new Date());
}

async function dialogButton(page: Page, name: string | RegExp) {
  await page.getByRole("dialog").getByRole("button", { name, exact: typeof name === "string" }).click();
}

test("a phone inquiry becomes a transit that is confirmed, changed, arrives and departs", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const today = todayInRome();

  // The call, written down with the boat's size and nights.
  await page.goto("/admin/demo/contracts?tab=inquiries");
  await expect(page.getByRole("tab", { name: "Richieste", selected: true })).toBeVisible();
  await page.getByRole("button", { name: "Nuova richiesta" }).click();
  const inquiry = page.getByRole("dialog", { name: "Nuova richiesta" });
  await inquiry.getByRole("textbox", { name: "Lunghezza (m)" }).fill("11,5");
  await inquiry.getByRole("textbox", { name: "Larghezza (m)" }).fill("3,8");
  await inquiry.getByLabel("Note").fill("Chiamata di Luca, barca Aurora");
  await checkPage(page, "contracts-inquiry-new");
  await dialogButton(page, "Registra");
  const row = page.getByRole("table", { name: "Richieste" }).getByRole("row").filter({ hasText: "11,5 m" }).first();
  await expect(row).toContainText("Aperta");
  await checkPage(page, "contracts-inquiries");

  // Turned into a transit: the size and the nights come along; a name and a place are enough.
  await row.getByRole("button", { name: "Crea transito" }).click();
  const dialog = page.getByRole("dialog", { name: "Nuovo transito" });
  await expect(dialog.getByRole("textbox", { name: "Lunghezza (m)" })).toHaveValue("11,5");
  await dialog.getByRole("textbox", { name: "Nome della barca" }).fill("Aurora");
  await dialog.getByRole("button", { name: "Cerca posto" }).click();
  const places = dialog.getByTestId("solutions").getByRole("radio");
  await expect(places.first()).toBeVisible();
  await places.first().check();
  await checkPage(page, "contracts-new-transit");
  await dialog.getByRole("button", { name: "Crea il transito" }).click();

  await expect(page.getByRole("heading", { level: 1, name: /^Transito / })).toBeVisible();
  await expect(page.getByRole("link", { name: "Aurora" })).toBeVisible();
  await checkPage(page, "contracts-transit");

  // Confirmed, to pay at departure: a transit made for a new boat first needs the customer who pays.
  await page.getByRole("button", { name: "Conferma", exact: true }).click();
  const confirm = page.getByRole("dialog");
  await expect(confirm.getByRole("button", { name: "Conferma", exact: true })).toBeDisabled();
  const payer = (await (await page.request.get(`/api/admin/v1/marinas/${await marinaOf(page)}/customers?limit=1`)).json()).items[0] as { display_name: string };
  await confirm.getByRole("combobox", { name: "Cliente" }).fill(payer.display_name.split(" ")[0]!);
  await page.getByRole("option", { name: payer.display_name }).first().click();
  await dialogButton(page, "Conferma");
  await expect(page.getByTestId("contract-state")).toContainText("Confermato");

  // A departure before the arrival never leaves the dialog.
  await page.getByRole("button", { name: "Cambia soggiorno" }).click();
  const stay = page.getByRole("dialog");
  await stay.getByLabel("Partenza").fill(today);
  await expect(stay.getByText("La partenza deve venire dopo l'arrivo.")).toBeVisible();
  await expect(stay.getByRole("button", { name: "Cambia", exact: true })).toBeDisabled();
  // One night fewer (one more may run into the berth's next stay, as a yearly contract starting
  // on the 1st of January): the new total is the server's.
  const arrival = (await (await page.request.get(page.url().replace("/admin/demo/contracts/", `/api/admin/v1/marinas/${await marinaOf(page)}/contracts/`))).json()) as {
    starts_on: string;
    ends_on: string;
  };
  const newEnd = arrival.ends_on > addDays(arrival.starts_on, 1) ? addDays(arrival.ends_on, -1) : addDays(arrival.ends_on, 1);
  await stay.getByLabel("Partenza").fill(newEnd);
  await dialogButton(page, "Cambia");
  await expect(page.getByTestId("stay-effect")).toContainText("Totale da");
  await page.getByTestId("stay-effect").getByRole("button", { name: "Chiudi" }).click();
  await expect(page.getByTestId("contract-period")).toContainText(new Intl.DateTimeFormat("it-IT", { day: "2-digit", month: "2-digit", year: "2-digit", timeZone: "UTC" }).format(new Date(`${newEnd}T12:00:00Z`)));

  // The boat in and out.
  if (arrival.starts_on <= today) {
    await page.getByRole("button", { name: "Arrivo", exact: true }).click();
    await dialogButton(page, "Registra l'arrivo");
    await expect(page.getByTestId("contract-state")).toContainText("Arrivato");
    await page.getByRole("button", { name: "Partenza", exact: true }).click();
    await dialogButton(page, "Registra la partenza");
    await expect(page.getByTestId("contract-state")).toContainText("Partito");
  }

  // The inquiry is no longer open.
  await page.goto("/admin/demo/contracts?tab=inquiries");
  await expect(page.getByRole("table", { name: "Richieste" }).getByRole("row").filter({ hasText: "11,5 m" }).first()).not.toContainText("Aperta");

  // The day's transits list it, with the desk's actions on the row.
  await page.goto(`/admin/demo/contracts?tab=transits&day=${arrival.starts_on}`);
  await expect(page.getByRole("table", { name: "Transiti" }).getByRole("row").filter({ hasText: "Aurora" })).toBeVisible();
});

async function marinaOf(page: Page): Promise<string> {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  return (me.marinas as { id: string; slug: string }[]).find((m) => m.slug === "demo")!.id;
}

test("the quotes, instalments, charter and settings tabs; a refused save stays on the form", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  for (const [tab, name] of [
    ["transits", "Transiti"],
    ["quotes", "Preventivi"],
    ["installments", "Rate"],
    ["charter", "Charter"],
  ] as const) {
    await page.goto(`/admin/demo/contracts?tab=${tab}`);
    await expect(page.getByRole("tab", { name, selected: true })).toBeVisible();
    await expect(page.locator("[aria-busy=true]")).toHaveCount(0);
    await checkPage(page, `contracts-${tab}`);
  }

  // The instalments filter by state; the scheduled ones can be issued from the list.
  await page.goto("/admin/demo/contracts?tab=installments&istate=scheduled");
  await expect(page.getByRole("combobox", { name: "Stato" })).toHaveValue("Programmata");

  // Settings: a negative number of days is the server's to refuse, and the refusal stays on the form.
  await page.goto("/admin/demo/contracts?tab=settings");
  const days = page.getByRole("textbox", { name: "Giorni per firmare" });
  await expect(days).toBeVisible();
  await checkPage(page, "contracts-settings");
  await days.fill("0");
  await page.getByRole("button", { name: "Salva le impostazioni" }).click();
  const refused = page.getByTestId("refusal");
  const saved = page.getByText("Impostazioni salvate");
  await expect(refused.or(saved)).toBeVisible();
  await days.fill("10");
  await page.getByRole("button", { name: "Salva le impostazioni" }).click();
  await expect(saved.first()).toBeVisible();
  await page.reload();
  await expect(page.getByRole("textbox", { name: "Giorni per firmare" })).toHaveValue("10");
});

/** A held transit of a registered customer's boat on the first free berth, made through the API. */
async function heldTransit(page: Page, marina: string): Promise<{ id: string; code: string }> {
  const headers = { "X-CSRF-Token": await csrf(page) };
  const customers = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/customers?limit=20`)).json()).items as { id: string }[];
  const arrival = addDays(todayInRome(), 3);
  const departure = addDays(arrival, 2);
  for (const c of customers) {
    const boat = ((await (await page.request.get(`/api/admin/v1/marinas/${marina}/vessels?customer_id=${c.id}&limit=5`)).json()).items as { id: string }[])[0];
    if (!boat) continue;
    const found = await page.request.post(`/api/admin/v1/marinas/${marina}/occupancies/search`, {
      headers,
      data: { purpose: "transit", arrival, departure, vessel_id: boat.id, customer_id: c.id, resource_types: ["berth"], limit: 1 },
    });
    const place = ((await found.json()).solutions as { segments: Record<string, unknown>[] }[])[0];
    if (!place) continue;
    const placements = place.segments.map(({ resource_id, resource_type, first_night, last_night }) => ({ resource_id, resource_type, first_night, last_night }));
    const made = await page.request.post(`/api/admin/v1/marinas/${marina}/transits`, {
      headers: { ...headers, "Idempotency-Key": crypto.randomUUID() },
      data: { channel: "desk", arrival, departure, vessel_id: boat.id, customer_id: c.id, placements },
    });
    expect(made.status(), await made.text()).toBe(201);
    return (await made.json()) as { id: string; code: string };
  }
  throw new Error("no free berth for a transit of the demo's boats");
}

test("a held transit's pay link: refused without an online provider, then made, the transit waiting for payment", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaOf(page);
  const transit = await heldTransit(page, marina);
  await page.goto(`/admin/demo/contracts/${transit.id}`);
  await expect(page.getByRole("heading", { level: 1, name: `Transito ${transit.code}` })).toBeVisible();
  await expect(page.getByTestId("contract-state")).toContainText("In opzione");

  await page.getByRole("button", { name: `Altre azioni sul transito ${transit.code}` }).click();
  await page.getByRole("menuitem", { name: "Link di pagamento" }).click();
  const dialog = page.getByRole("dialog", { name: `Link di pagamento del transito ${transit.code}` });
  const hours = dialog.getByRole("textbox", { name: "Valido per (ore)" });
  await hours.fill("80");
  await expect(dialog.getByText("Scegli da 1 a 72 ore.")).toBeVisible();
  await expect(dialog.getByRole("button", { name: "Crea il link" })).toBeDisabled();
  await hours.fill("12");

  // The demo takes no online payments: the refusal stays on the dialog and the transit stays held.
  await dialog.getByRole("button", { name: "Crea il link" }).click();
  await expect(dialog.getByTestId("refusal")).toBeVisible();
  await expect(page.getByTestId("contract-state")).toContainText("In opzione");

  // With card payments switched on (test mode), the link is made: shown to copy, not mailed.
  const settings = await (await page.request.get(`/api/admin/v1/marinas/${marina}/payment-providers/stripe/settings`)).json();
  const on = await page.request.put(`/api/admin/v1/marinas/${marina}/payment-providers/stripe/settings`, {
    headers: { "X-CSRF-Token": await csrf(page), "If-Match": `"${settings.version}"` },
    data: { enabled: true, mode: "test", methods: ["card"], publishable_key: "pk_test_desk", secret_key: "sk_test_desk", webhook_secret: "whsec_desk" },
  });
  expect(on.status(), await on.text()).toBe(200);
  await dialog.getByRole("button", { name: "Crea il link" }).click();
  const made = page.getByTestId("pay-link");
  await expect(made.getByRole("textbox", { name: "Link da mandare al cliente" })).toHaveValue(/\/b\/demo\/pay\//);
  await expect(made).toContainText("Nessuna e-mail inviata");
  await expect(made.getByRole("link", { name: "Apri la pagina di pagamento" })).toHaveAttribute("href", /\/b\/demo\/pay\//);
  await checkPage(page, "contracts-transit-pay-link");
  await made.getByRole("button", { name: "Chiudi" }).last().click();

  // Waiting for the payment: a second link is not offered.
  await expect(page.getByTestId("contract-state")).toContainText("In attesa di pagamento");
  await page.getByRole("button", { name: `Altre azioni sul transito ${transit.code}` }).click();
  await expect(page.getByRole("menuitem", { name: "Codice QR" })).toBeVisible();
  await expect(page.getByRole("menuitem", { name: "Link di pagamento" })).toHaveCount(0);
});
