// The dock hand's walk: the office makes a pairing code, the phone opens its link and becomes a
// paired device with its own session, records an arrival, loses the network at the end of the
// pier, records two more arrivals and a meter reading, still has the view and its queue after a
// reload with no signal, and sees all three land in order when back in range. A replay that
// someone else overtook (the office recorded that arrival meanwhile) is shown, never dropped.
import { expect, type APIRequestContext, type Browser, type BrowserContext, type Page } from "@playwright/test";
import { checkPage, csrf, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";
import { totp } from "../../support/totp";

const test = fileTest();

interface Movement {
  allocation_id?: string;
  resource?: { id: string; code: string; type: string };
  vessel: { id: string; name: string };
}

async function phoneContext(browser: Browser, baseURL: string): Promise<BrowserContext> {
  return browser.newContext({
    baseURL,
    viewport: { width: 390, height: 844 },
    locale: "it-IT",
    timezoneId: "Europe/Rome",
    reducedMotion: "reduce",
    serviceWorkers: "allow",
  });
}

// A one-pixel PNG.
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

const TABS = { movements: "Movimenti", presences: "Presenze", meters: "Contatori", handovers: "Noleggi", queue: "Coda" } as const;

/** Opens a tab of the dock view. */
async function tab(phone: Page, id: keyof typeof TABS): Promise<void> {
  const t = phone.getByRole("tab", { name: TABS[id] });
  await t.click();
  await expect(t).toHaveAttribute("aria-selected", "true");
}

/** Today's expected arrivals that the dock can record, each vessel's name telling it apart. */
async function expectedArrivals(request: APIRequestContext, marinaId: string): Promise<{ date: string; arrivals: Movement[] }> {
  const day = await (await request.get(`/api/admin/v1/marinas/${marinaId}/movements`)).json();
  const all = day.arrivals_expected as Movement[];
  const named = (m: Movement) => all.filter((x) => x.vessel.name === m.vessel.name).length === 1;
  return { date: day.date as string, arrivals: all.filter((m) => m.allocation_id && m.resource && named(m)) };
}

async function demoMarinaId(request: APIRequestContext): Promise<string> {
  const me = await (await request.get("/api/admin/v1/auth/me")).json();
  return me.marinas.find((m: { slug: string }) => m.slug === "demo").id as string;
}

async function presencesOf(request: APIRequestContext, marinaId: string, date: string) {
  const res = await request.get(`/api/admin/v1/marinas/${marinaId}/presences?date=${date}&limit=200`);
  expect(res.status()).toBe(200);
  return (await res.json()).items as { vessel: { id: string }; event: string; at: string }[];
}

test("a paired phone records arrivals with no signal and sees them land when back in range", async ({ page, browser, server, baseURL }) => {
    await signInByApi(page.request, server.owner, server.password);
  const marinaId = await demoMarinaId(page.request);
  const day = await expectedArrivals(page.request, marinaId);
  expect(day.arrivals.length, "the demo expects at least three arrivals today").toBeGreaterThanOrEqual(3);
  const [a, b, c] = day.arrivals as [Movement, Movement, Movement];
  const meters = await (await page.request.get(`/api/admin/v1/marinas/${marinaId}/utility-meters?active=true&limit=30`)).json();
  const meter = (meters.items as { id: string; code: string; last_reading?: { value_milli: number } }[])[0]!;
  const reading = String(Math.floor((meter.last_reading?.value_milli ?? 0) / 1000) + 7);

  // The office makes the code on the paired devices page; the phone opens the QR's link.
  await page.goto("/admin/demo/settings/devices");
  await page.getByRole("button", { name: "Associa un dispositivo" }).click();
  const dialog = page.getByRole("dialog");
  const link = (await dialog.locator("pre").filter({ hasText: "/admin/pair#c=" }).innerText()).trim();
  expect(link.startsWith(`${baseURL}/admin/pair#c=`)).toBe(true);

  const ctx = await phoneContext(browser, baseURL!);
  const phone = await ctx.newPage();
  try {
    await phone.goto(link);
    await expect(phone.getByRole("heading", { level: 1, name: "Abbina questo telefono" })).toBeVisible();
    // The one-time code leaves the address as soon as the page has read it.
    await expect(phone).toHaveURL(/\/admin\/pair$/);
    await expect(phone.getByLabel("Codice di abbinamento")).not.toHaveValue("");
    await checkPage(phone, "dock-pair");
    await phone.getByLabel("Nome del dispositivo").fill("Telefono pontile B");
    await phone.getByRole("button", { name: "Abbina" }).click();
    await expect(phone.getByRole("heading", { level: 1, name: "Pontile" })).toBeVisible();
    await expect(phone).toHaveTitle("Pontile · Marina Demo · vorlo");

    // The device is on the office's list, with browser access of its own.
    const devices = (await (await page.request.get(`/api/admin/v1/marinas/${marinaId}/devices`)).json()).items as { name: string; access: string }[];
    expect(devices.find((x) => x.name === "Telefono pontile B")?.access).toBe("browser");

    // Online, an arrival goes at once.
    await phone.getByRole("button", { name: `Registra l'arrivo di ${a.vessel.name} al posto ${a.resource!.code}` }).click();
    await expect(phone.getByText(`Registrato: Arrivo · ${a.vessel.name}`)).toBeVisible();
    await checkPage(phone, "dock-movements");
    await tab(phone, "presences");
    await expect(phone.getByTestId("presence").filter({ hasText: a.vessel.name })).toBeVisible();
    await tab(phone, "meters");
    await expect(phone.getByRole("button", { name: `Registra la lettura del contatore ${meter.code}` })).toBeVisible();
    await checkPage(phone, "dock-meters");
    await phone.evaluate(() => navigator.serviceWorker.ready.then(() => undefined));

    // No signal: two arrivals and a reading wait in the queue, in the order they were taken.
    await ctx.setOffline(true);
    await expect(phone.getByRole("status").filter({ hasText: "Senza rete" })).toBeVisible();
    await tab(phone, "movements");
    for (const m of [b, c]) {
      await phone.getByRole("button", { name: `Registra l'arrivo di ${m.vessel.name} al posto ${m.resource!.code}` }).click();
      await expect(phone.getByText(`Senza rete: Arrivo · ${m.vessel.name} è in coda`)).toBeVisible();
      // A second apart, as on the pier, so the recorded times tell the order whatever their precision.
      await phone.waitForTimeout(1100);
    }
    await expect(phone.getByText("In coda", { exact: true })).toHaveCount(2);
    await tab(phone, "meters");
    await phone.getByRole("button", { name: `Registra la lettura del contatore ${meter.code}` }).click();
    await phone.getByLabel("Indice letto").fill(reading);
    await phone.getByRole("button", { name: "Registra", exact: true }).click();
    await expect(phone.getByTestId("queue-summary")).toHaveText(/3 azioni in coda/);

    // The view and its queue survive a reload with no signal.
    await phone.reload();
    await expect(phone.getByRole("heading", { level: 1, name: "Pontile" })).toBeVisible();
    await expect(phone.getByTestId("queue-summary")).toHaveText(/3 azioni in coda/);
    await tab(phone, "queue");
    await expect(phone.getByTestId("queued")).toHaveCount(3);
    await expect(phone.getByTestId("queued").nth(0)).toContainText(b.vessel.name);
    await expect(phone.getByTestId("queued").nth(1)).toContainText(c.vessel.name);
    await expect(phone.getByTestId("queued").nth(2)).toContainText(meter.code);
    await checkPage(phone, "dock-queue-offline");
    // Nothing reached the server meanwhile.
    expect((await presencesOf(page.request, marinaId, day.date)).filter((p) => p.vessel.id === b.vessel.id || p.vessel.id === c.vessel.id)).toEqual([]);

    // Back in range: all three go out in order and the queue empties.
    await ctx.setOffline(false);
    await expect(phone.getByText("Nessuna azione in coda.")).toBeVisible({ timeout: 20_000 });
    await expect(phone.getByTestId("queue-summary")).toHaveCount(0);
    const landed = await presencesOf(page.request, marinaId, day.date);
    const atOf = (id: string) => landed.find((p) => p.vessel.id === id && p.event === "arrived")?.at;
    const atB = atOf(b.vessel.id);
    const atC = atOf(c.vessel.id);
    expect(atB && atC, "both queued arrivals recorded").toBeTruthy();
    // Each carries the moment it was taken on the pier, not the moment it was replayed.
    expect(Date.parse(atB!)).toBeLessThan(Date.parse(atC!));
    const readings = (await (await page.request.get(`/api/admin/v1/marinas/${marinaId}/meter-readings?meter_id=${meter.id}&limit=5`)).json()).items as {
      value_milli: number;
      read_at: string;
    }[];
    const mine = readings.find((r) => r.value_milli === Number(reading) * 1000);
    expect(mine, "the queued reading recorded").toBeTruthy();
    expect(Date.parse(mine!.read_at)).toBeGreaterThanOrEqual(Date.parse(atC!));

    // The office sees the replayed arrivals as arrived, like the one sent at once: in the day's
    // movements, and beside the planner for those on the berths' map.
    const consoleDay = await (await page.request.get(`/api/admin/v1/marinas/${marinaId}/movements`)).json();
    expect((consoleDay.arrived as Movement[]).map((m) => m.vessel.id)).toEqual(expect.arrayContaining([a.vessel.id, b.vessel.id, c.vessel.id]));
    const onBerths = [a, b, c].filter((m) => m.resource!.type === "berth");
    expect(onBerths.length).toBeGreaterThan(0);
    await page.goto("/admin/demo/occupancy");
    const dayArrivals = page.getByTestId("day-arrivals");
    for (const m of onBerths) {
      await expect(dayArrivals.getByRole("listitem").filter({ hasText: m.vessel.name })).toContainText("arrivata");
    }

  } finally {
    await ctx.close();
  }
});

test("the dock saves a rental check-out, a replay that someone else overtook is shown and kept until read, and a photo lands on an arrival", async ({
  page,
  browser,
  server,
  baseURL,
}) => {
  await signInByApi(page.request, server.owner, server.password);
  const marinaId = await demoMarinaId(page.request);
  const day = await expectedArrivals(page.request, marinaId);
  const d = day.arrivals[0]!;
  const made = await page.request.post(`/api/admin/v1/marinas/${marinaId}/devices/pairing-codes`, {
    headers: { "X-CSRF-Token": await csrf(page), "Idempotency-Key": crypto.randomUUID() },
    data: { kind: "mobile" },
  });
  expect(made.status(), await made.text()).toBe(201);
  const ctx = await phoneContext(browser, baseURL!);
  const phone = await ctx.newPage();
  try {
    const paired = await ctx.request.post("/api/device/v1/pair-session", {
      data: { code: (await made.json()).code, name: "Telefono pontile C", platform: "other", kind: "mobile" },
    });
    expect(paired.status(), await paired.text()).toBe(201);
    await phone.goto("/admin/dock/demo");
    await expect(phone.getByRole("heading", { level: 1, name: "Pontile" })).toBeVisible();

    // Today's rental handed over at the dock: the compact check-out lands on the booking.
    const rentals = (await (await page.request.get(`/api/admin/v1/marinas/${marinaId}/rental/bookings?from=${day.date}&to=${day.date}&limit=100`)).json())
      .items as { id: string; number: string; unit_code: string; status: string }[];
    const rental = rentals.find((r) => r.status === "confirmed")!;
    expect(rental, "the demo has a confirmed rental today").toBeTruthy();
    await tab(phone, "handovers");
    await phone.getByRole("button", { name: `Consegna di ${rental.unit_code} (${rental.number})` }).click();
    const handover = phone.getByRole("dialog");
    await handover.getByLabel("Carburante (/8)").fill("8");
    await handover.getByLabel("Note").fill("Serbatoio pieno, nessun danno");
    await checkPage(phone, "dock-handover");
    await handover.getByRole("button", { name: "Salva i controlli" }).click();
    await expect(phone.getByText(`Registrato: Consegna · ${rental.unit_code}`)).toBeVisible();
    const saved = await (await page.request.get(`/api/admin/v1/marinas/${marinaId}/rental/bookings/${rental.id}/handovers/checkout`)).json();
    expect([saved.fuel_eighths, saved.notes]).toEqual([8, "Serbatoio pieno, nessun danno"]);
    await tab(phone, "movements");

    // A replay someone else overtook: the office records the arrival while the phone is out.
    await ctx.setOffline(true);
    await phone.getByRole("button", { name: `Registra l'arrivo di ${d.vessel.name} al posto ${d.resource!.code}` }).click();
    await expect(phone.getByTestId("queue-summary")).toHaveText(/1 azione in coda/);
    const office = await page.request.post(`/api/admin/v1/marinas/${marinaId}/presences`, {
      headers: { "X-CSRF-Token": await csrf(page), "Idempotency-Key": crypto.randomUUID() },
      data: { vessel_id: d.vessel.id, event: "arrived", allocation_id: d.allocation_id, expected_resource_id: d.resource!.id },
    });
    expect(office.status(), await office.text()).toBe(201);
    await ctx.setOffline(false);
    await expect(phone.getByTestId("queue-summary")).toHaveText(/1 rifiutata/, { timeout: 20_000 });
    await phone.getByRole("button", { name: "Coda", exact: true }).click();
    const refused = phone.getByTestId("queued");
    await expect(refused).toHaveCount(1);
    await expect(refused).toContainText("Rifiutata");
    await expect(refused).toContainText(d.vessel.name);
    await expect(refused.getByRole("alert")).toContainText("Movimento già registrato o non possibile");
    await checkPage(phone, "dock-queue-refused");
    // It stays until the dock hand has read it.
    await phone.reload();
    await expect(phone.getByTestId("queued")).toHaveCount(1);
    await phone.getByRole("button", { name: `Togli dalla coda: Arrivo · ${d.vessel.name}` }).click();
    await expect(phone.getByText("Nessuna azione in coda.")).toBeVisible();
    // One arrival of that vessel, the office's: the refused replay wrote nothing.
    expect((await presencesOf(page.request, marinaId, day.date)).filter((p) => p.vessel.id === d.vessel.id)).toHaveLength(1);

    // A photo of the boat at its berth goes onto that arrival.
    await tab(phone, "presences");
    const row = phone.getByTestId("presence").filter({ hasText: d.vessel.name });
    await row.locator('input[type="file"]').setInputFiles({ name: "barca.png", mimeType: "image/png", buffer: Buffer.from(PNG, "base64") });
    await expect(phone.getByText(`Registrato: Foto · ${d.vessel.name}`)).toBeVisible();
    await expect(row).toContainText("Con foto");
    await checkPage(phone, "dock-presences");
  } finally {
    await ctx.close();
  }
});

test("the pairing page refuses a wrong code, an unpaired phone is asked to pair, and the desktop's panels stay on the desktop", async ({ browser, baseURL }) => {
  const ctx = await phoneContext(browser, baseURL!);
  const phone: Page = await ctx.newPage();
  try {
    await phone.goto("/admin/dock/demo");
    await expect(phone.getByText("Questo telefono non è abbinato o l'abbinamento è stato revocato.")).toBeVisible();
    await phone.getByRole("button", { name: "Abbina il telefono" }).click();
    await expect(phone.getByRole("heading", { level: 1, name: "Abbina questo telefono" })).toBeVisible();
    await phone.getByRole("button", { name: "Abbina" }).click();
    await expect(phone.getByLabel("Codice di abbinamento")).toHaveAttribute("aria-invalid", "true");
    await phone.getByLabel("Codice di abbinamento").fill("ZZZZ-ZZZZ");
    await phone.getByRole("button", { name: "Abbina" }).click();
    await expect(phone.getByText("Codice di abbinamento non valido o scaduto")).toBeVisible();
    await expect(phone).toHaveURL(/\/admin\/pair$/);

    // The server edition answers none of the desktop's own operations: the page says where they are.
    await phone.goto("/admin/desktop");
    await expect(phone.getByRole("heading", { level: 1, name: "Questo computer" })).toBeVisible();
    await expect(phone.getByText("Questi pannelli ci sono solo sull'edizione desktop, aperti dal computer stesso.")).toBeVisible();
    await checkPage(phone, "desktop-elsewhere");
  } finally {
    await ctx.close();
  }
});

// Last in the file: it turns on the owner's second factor.
test("a dock hand with a second factor pairs with a recovery code after a wrong one is refused", async ({ page, browser, server, baseURL }) => {
  await signInByApi(page.request, server.owner, server.password);
  const headers = { "X-CSRF-Token": await csrf(page) };
  const enrolment = await (await page.request.post("/api/admin/v1/auth/totp/enroll", { headers })).json();
  const confirmed = await page.request.post("/api/admin/v1/auth/totp/confirm", { headers, data: { code: totp(enrolment.secret as string) } });
  expect(confirmed.status(), await confirmed.text()).toBe(200);
  const recovery = ((await confirmed.json()).codes as string[])[0]!;
  const marinaId = await demoMarinaId(page.request);
  const made = await page.request.post(`/api/admin/v1/marinas/${marinaId}/devices/pairing-codes`, {
    // Turning the second factor on renewed the session and its CSRF token.
    headers: { "X-CSRF-Token": await csrf(page), "Idempotency-Key": crypto.randomUUID() },
    data: { kind: "mobile" },
  });
  expect(made.status(), await made.text()).toBe(201);

  const ctx = await phoneContext(browser, baseURL!);
  const phone = await ctx.newPage();
  try {
    await phone.goto(`/admin/pair#c=${encodeURIComponent((await made.json()).code as string)}`);
    await phone.getByRole("button", { name: "Abbina" }).click();
    await expect(phone.getByRole("heading", { level: 1, name: "Codice di autenticazione" })).toBeVisible();
    // Until the second factor is given the session opens nothing.
    expect((await ctx.request.get("/api/admin/v1/auth/me")).status()).toBe(401);
    await checkPage(phone, "dock-pair-totp");
    await phone.getByLabel("Codice a 6 cifre").fill("000000");
    await phone.getByRole("button", { name: "Conferma" }).click();
    await expect(phone.getByLabel("Codice a 6 cifre")).toHaveAttribute("aria-invalid", "true");
    await expect(phone.getByText("Codice di autenticazione non valido")).toBeVisible();
    await phone.getByRole("button", { name: "Usa un codice di recupero" }).click();
    await phone.getByLabel("Codice di recupero").fill(recovery);
    await phone.getByRole("button", { name: "Conferma" }).click();
    await expect(phone.getByRole("heading", { level: 1, name: "Pontile" })).toBeVisible();
    await expect(phone.getByRole("heading", { level: 2, name: "Arrivi attesi" })).toBeVisible();
  } finally {
    await ctx.close();
  }
});
