// The rental desk of the demo marina: a booking made on the planner over a boat's free half
// hours, the same boat refused where it is taken, the booking moved; the week, the bookings and
// the fleet's quote with the server's reasons; then a summer departure walked on a phone
// (identity, checklist, a photo from the camera, the contract signed on the screen, the deposit)
// and its return with a damage charged beyond the deposit and a scratch waived, the deposit kept as
// the preview said.
import { deflateSync } from "node:zlib";
import { expect, type Page } from "@playwright/test";
import { checkPage, csrf, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

function crc32(buf: Buffer): number {
  let c = ~0;
  for (const byte of buf) {
    c ^= byte;
    for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ 0xedb88320 : c >>> 1;
  }
  return ~c >>> 0;
}

/** A small PNG of one colour, as the phone's camera would hand over a picture; each `n` another picture. */
function photo(n: number): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([head, body, crc]);
  };
  const size = 16;
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(size * 3, 0)]);
  for (let x = 0; x < size; x++) row.set([(n * 53) % 256, (n * 97 + x) % 256, 200], 1 + x * 3);
  const raw = Buffer.concat(Array.from({ length: size }, () => row));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", ihdr), chunk("IDAT", deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]);
}

interface Row {
  id: string;
  code: string;
  kind: string;
  category?: string;
  status?: string;
  segments: { from: { date: string; slot: number }; to: { date: string; slot: number }; kind: string }[];
}

function addDays(d: string, n: number): string {
  const t = new Date(`${d}T00:00:00Z`);
  t.setUTCDate(t.getUTCDate() + n);
  return t.toISOString().slice(0, 10);
}

function euros(cents: number): string {
  const digits = Math.abs(cents).toString().padStart(3, "0");
  return new Intl.NumberFormat("it-IT", { style: "currency", currency: "EUR" }).format(`${cents < 0 ? "-" : ""}${digits.slice(0, -2)}.${digits.slice(-2)}` as unknown as number);
}

function label(slot: number): string {
  return `${String(Math.floor(slot / 2)).padStart(2, "0")}:${slot % 2 ? "30" : "00"}`;
}

async function rentalApi(page: Page) {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  const base = `/api/admin/v1/marinas/${(me.marinas as { id: string; slug: string }[]).find((m) => m.slug === "demo")!.id}/rental`;
  const headers = { "X-CSRF-Token": await csrf(page) };
  const post = (path: string, data: unknown) => page.request.post(`${base}${path}`, { data, headers });
  const get = async (path: string) => {
    const r = await page.request.get(`${base}${path}`);
    expect(r.status(), `${path}: ${await r.text()}`).toBe(200);
    return r.json();
  };
  const settings = await get("/settings");
  const units: { id: string; code: string; category: string; status: string; fuel_type: string; engine_hours_milli: number; deposit_cents: number }[] = (await get("/units?limit=200")).items;
  const formulas: { id: string; code: string; kind: string; active: boolean; categories: string[]; skipper: string; min_slots: number }[] = (await get("/formulas")).items;
  /** A boat that the planner shows free from `from` to `to`, with an active formula of `kind` that fits it. */
  const freeUnit = async (from: string, to: string, kind: string) => {
    const planner = await get(`/planner?from=${from}&to=${to}&view=hours`);
    for (const row of planner.rows as Row[]) {
      const unit = units.find((u) => u.id === row.id);
      if (row.kind !== "unit" || unit?.status !== "available" || row.segments.length > 0) continue;
      const formula = formulas.find((f) => f.active && f.kind === kind && f.skipper !== "required" && (f.categories.length === 0 || f.categories.includes(unit.category)));
      if (formula) return { unit, formula, planner };
    }
    throw new Error(`no free boat with a ${kind} formula from ${from} to ${to}`);
  };
  return { base, get, post, settings, units, formulas, freeUnit };
}

test("a booking made on the planner over free slots, a taken slot refused, and the booking moved", async ({ page, server }) => {
  test.setTimeout(90_000);
  await signInByApi(page.request, server.owner, server.password);
  const api = await rentalApi(page);
  const today = new Intl.DateTimeFormat("en-CA", { timeZone: "Europe/Rome" }).format(new Date());
  const date = addDays(today, 9);
  const { unit, formula, planner } = await api.freeUnit(date, date, "hourly");
  const first = Math.max(planner.open_from_slot, 20);
  const span = Math.max(4, formula.min_slots);

  await page.goto(`/admin/demo/rental?tab=planner&date=${date}`);
  await expect(page.getByRole("heading", { level: 1, name: "Noleggio" })).toBeVisible();
  const grid = page.getByTestId("rental-planner");
  await grid.getByRole("button", { name: `${unit.code}, ${label(first)}, libero`, exact: true }).click();
  await expect(page.getByText(`Inizio alle ${label(first)}`)).toBeVisible();
  await grid.getByRole("button", { name: `${unit.code}, ${label(first + span - 1)}, libero`, exact: true }).click();

  // The quote of every formula: the hourly one fits and is priced; the others say why not.
  const dialog = page.getByRole("dialog", { name: `Nuova prenotazione · ${unit.code}` });
  await expect(dialog.getByRole("combobox", { name: "Ora (Dalle)" })).toHaveValue(label(first));
  await expect(dialog.getByRole("combobox", { name: "Ora (Alle)" })).toHaveValue(label(first + span));
  const quote = await (
    await api.post("/quote", { unit_id: unit.id, start: { date, slot: first }, end: { date, slot: first + span } })
  ).json();
  const fit = quote.items.find((o: { formula_id: string }) => o.formula_id === formula.id);
  expect(fit.ok).toBe(true);
  await expect(dialog.getByRole("radio", { name: new RegExp(`^${formula.code} .*${euros(fit.total_cents).replace(/\s/g, "\\s")}`) })).toBeVisible();
  const refused = quote.items.find((o: { ok: boolean }) => !o.ok);
  if (refused) await expect(dialog.getByRole("radio", { name: new RegExp(`^${refused.formula_code} `) })).toBeDisabled();
  await dialog.getByRole("radio", { name: new RegExp(`^${formula.code} `) }).check();
  await dialog.getByRole("textbox", { name: "Nome del noleggiatore" }).fill("Giulia Ferri");
  await dialog.getByRole("button", { name: "Conferma la prenotazione" }).click();
  await expect(page.getByText(new RegExp(`Prenotazione NL\\d+-\\d+ su ${unit.code} registrata`))).toBeVisible();
  await expect(dialog).toBeHidden();

  // The bar on the planner is the booking the server holds.
  const booked = (await api.get(`/bookings?unit_id=${unit.id}&from=${date}&to=${date}`)).items;
  expect(booked).toHaveLength(1);
  expect(booked[0]).toMatchObject({ status: "confirmed", start: { date, slot: first }, end: { date, slot: first + span }, formula_id: formula.id });
  await expect(grid.getByRole("link", { name: `${unit.code}, ${label(first)}–${label(first + span)}, prenotazione ${booked[0].number}, Confermata` })).toBeVisible();
  await checkPage(page, "rental-planner");

  // A range that runs into the booking is refused by the server, with its reason, and nothing is booked.
  const later = first + span + api.settings.buffer_slots;
  await grid.getByRole("button", { name: `${unit.code}, ${label(later)}, libero`, exact: true }).click();
  await grid.getByRole("button", { name: `${unit.code}, ${label(later + 1)}, libero`, exact: true }).click();
  await dialog.getByRole("combobox", { name: "Ora (Dalle)" }).click();
  await page.getByRole("option", { name: label(first + span - 1), exact: true }).click();
  await dialog.getByRole("textbox", { name: "Nome del noleggiatore" }).fill("Marco Conti");
  await expect(dialog.getByRole("radio", { name: new RegExp(`^${formula.code} `) })).toBeEnabled();
  await dialog.getByRole("radio", { name: new RegExp(`^${formula.code} `) }).check();
  await dialog.getByRole("button", { name: "Conferma la prenotazione" }).click();
  const taken = await api.post("/bookings", {
    unit_id: unit.id,
    formula_id: formula.id,
    start: { date, slot: first + span - 1 },
    end: { date, slot: later + 2 },
    renter: { name: "Marco Conti" },
  });
  expect(taken.status()).toBeGreaterThanOrEqual(400);
  expect((await taken.json()).type).toBe("rental_slot_taken");
  await expect(page.getByRole("alert").filter({ hasText: "La barca è già occupata in quegli orari" })).toBeVisible();
  await expect(dialog).toBeVisible();
  expect((await api.get(`/bookings?unit_id=${unit.id}&from=${date}&to=${date}`)).items).toHaveLength(1);
  await dialog.getByRole("button", { name: "Annulla" }).click();

  // The booking opens from its bar and moves an hour later, re-priced by the server.
  await grid.getByRole("link", { name: new RegExp(`^${unit.code}, .*prenotazione ${booked[0].number}`) }).click();
  await expect(page.getByRole("heading", { level: 1, name: `Prenotazione ${booked[0].number}` })).toBeVisible();
  await page.getByRole("button", { name: "Sposta" }).click();
  const move = page.getByRole("dialog", { name: `Spostare ${booked[0].number}` });
  for (const [name, slot] of [["Ora (Dalle)", first + 2], ["Ora (Alle)", first + span + 2]] as const) {
    await move.getByRole("combobox", { name }).click();
    await page.getByRole("option", { name: label(slot), exact: true }).click();
  }
  await move.getByRole("button", { name: "Sposta la prenotazione" }).click();
  await expect(page.getByText(`Prenotazione ${booked[0].number} spostata`)).toBeVisible();
  const moved = await api.get(`/bookings/${booked[0].id}`);
  expect(moved).toMatchObject({ start: { date, slot: first + 2 }, end: { date, slot: first + span + 2 }, status: "confirmed" });
  await expect(page.getByText(`${label(first + 2)} → ${label(first + span + 2)}`)).toBeVisible();
});

test("a block made and taken off, the week, the bookings, and the fleet's quote with the server's reasons", async ({ page, server }) => {
  test.setTimeout(90_000);
  await signInByApi(page.request, server.owner, server.password);
  const api = await rentalApi(page);
  const today = new Intl.DateTimeFormat("en-CA", { timeZone: "Europe/Rome" }).format(new Date());
  const date = addDays(today, 9);
  const mine = (await api.get(`/bookings?from=${date}&to=${date}&limit=50`)).items as { number: string; unit_code: string; status: string }[];

  // A boat closed for maintenance over two hours from the planner, then opened again.
  const day = addDays(today, 11);
  const { unit: boat } = await api.freeUnit(day, day, "hourly");
  await page.goto(`/admin/demo/rental?tab=planner&date=${day}`);
  const grid = page.getByTestId("rental-planner");
  await grid.getByRole("button", { name: `${boat.code}, 14:00, libero`, exact: true }).click();
  await grid.getByRole("button", { name: `${boat.code}, 15:30, libero`, exact: true }).click();
  const dialog = page.getByRole("dialog", { name: `Nuova prenotazione · ${boat.code}` });
  await dialog.locator("label", { hasText: /^Blocco$/ }).click();
  await dialog.getByRole("button", { name: "Blocca la barca" }).click();
  const bar = grid.getByRole("button", { name: `${boat.code}, 14:00–16:00, blocco: Manutenzione` });
  await expect(bar).toBeVisible();
  const blocks = (await api.get(`/blocks?from=${day}&to=${day}&unit_id=${boat.id}`)).items;
  expect(blocks).toMatchObject([{ reason: "maintenance", from: { date: day, slot: 28 }, to: { date: day, slot: 32 } }]);
  // The block changed: another reason and a later end; then taken off.
  await bar.click();
  const blockDialog = page.getByRole("dialog", { name: "Blocco della barca" });
  await blockDialog.getByRole("combobox", { name: "Motivo del blocco" }).click();
  await page.getByRole("option", { name: "Chiusura", exact: true }).click();
  await blockDialog.getByRole("combobox", { name: "Fino alle" }).click();
  await page.getByRole("option", { name: "17:00", exact: true }).click();
  await checkPage(page, "rental-block");
  await blockDialog.getByRole("button", { name: "Salva le modifiche" }).click();
  await expect(blockDialog).toBeHidden();
  const moved = grid.getByRole("button", { name: `${boat.code}, 14:00–17:00, blocco: Chiusura` });
  await expect(moved).toBeVisible();
  expect((await api.get(`/blocks?from=${day}&to=${day}&unit_id=${boat.id}`)).items).toMatchObject([{ reason: "closure", from: { date: day, slot: 28 }, to: { date: day, slot: 34 } }]);
  await moved.click();
  await blockDialog.getByRole("button", { name: "Togli il blocco" }).click();
  await expect(moved).toBeHidden();
  await expect(grid.getByRole("button", { name: `${boat.code}, 14:00, libero`, exact: true })).toBeVisible();
  expect((await api.get(`/blocks?from=${day}&to=${day}&unit_id=${boat.id}`)).items).toEqual([]);

  await page.goto(`/admin/demo/rental?tab=planner&date=${date}&span=week`);
  const shown = mine.find((b) => b.status === "confirmed");
  if (shown) await expect(grid.getByRole("link", { name: new RegExp(`^${shown.unit_code}, .*prenotazione ${shown.number}`) }).first()).toBeVisible();
  await checkPage(page, "rental-planner-week");
  await page.getByRole("tab", { name: "Prenotazioni" }).click();
  const table = page.getByRole("table", { name: "Prenotazioni di noleggio" });
  await expect(table.getByRole("row").nth(1)).toBeVisible();
  await checkPage(page, "rental-bookings");

  // A quote for two hours of a boat: the hourly formula is priced, the day and half-day ones say why not.
  const unit = api.units.find((u) => u.status === "available" && api.formulas.some((f) => f.kind === "hourly" && f.active && f.categories.includes(u.category)))!;
  await page.getByRole("tab", { name: "Flotta" }).click();
  await expect(page.getByRole("table", { name: "Barche" }).getByRole("row", { name: new RegExp(unit.code) })).toBeVisible();
  const quote = page.getByRole("region", { name: "Preventivo" });
  await quote.getByRole("combobox", { name: "Barca" }).click();
  await page.getByRole("option", { name: unit.code, exact: true }).click();
  await quote.getByLabel("Giorno").fill(date);
  await quote.getByRole("button", { name: "Calcola" }).click();
  const answer = await (await api.post("/quote", { unit_id: unit.id, start: { date, slot: 20 }, end: { date, slot: 28 } })).json();
  const reasons: Record<string, string> = { formula_range_mismatch: "L'orario non corrisponde alla formula", outside_rental_hours: "Fuori dall'orario di noleggio", no_price: "Nessun prezzo in listino" };
  const rows = quote.getByRole("table", { name: "Preventivo" }).getByRole("row");
  await expect(rows).toHaveCount(answer.items.length + 1);
  for (const o of answer.items as { formula_code: string; ok: boolean; problem?: string; total_cents: number }[]) {
    const row = rows.filter({ hasText: new RegExp(`^${o.formula_code} ·`) });
    await expect(row).toContainText(o.ok ? euros(o.total_cents) : (reasons[o.problem ?? ""] ?? o.problem ?? ""));
  }
  expect(answer.items.some((o: { ok: boolean }) => o.ok)).toBe(true);
  expect(answer.items.some((o: { ok: boolean }) => !o.ok)).toBe(true);
  await checkPage(page, "rental-fleet");
});

test("a departure handed over on a phone and its return with a damage charged", async ({ page, server }) => {
  test.setTimeout(120_000);
  await signInByApi(page.request, server.owner, server.password);
  const api = await rentalApi(page);
  const today = new Intl.DateTimeFormat("en-CA", { timeZone: "Europe/Rome" }).format(new Date());
  // A day a few days ahead, handed over and taken back early: the walk never runs late.
  const date = addDays(today, 5);
  const { unit, formula, planner } = await api.freeUnit(date, date, "day");
  const made = await api.post("/bookings", {
    unit_id: unit.id,
    formula_id: formula.id,
    start: { date, slot: planner.open_from_slot },
    end: { date, slot: planner.open_to_slot },
    renter: { name: "Luca Bianchi", phone: "+39 333 1234567" },
    party_size: 3,
  });
  expect(made.status(), await made.text()).toBe(201);
  const booking = await made.json();

  // The dock hand's phone: the day's departures, with what the hand-over still needs.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(`/admin/demo/rental?date=${date}`);
  const card = page.getByTestId("rental-day-entry").filter({ hasText: booking.number });
  await expect(card).toContainText("Manca:");
  await expect(card).toContainText("contratto firmato");
  await checkPage(page, "rental-day");
  await page.setViewportSize({ width: 390, height: 844 });
  await card.getByRole("link", { name: `Consegna ${unit.code}` }).click();
  await expect(page.getByRole("heading", { level: 1, name: `Consegna ${unit.code}` })).toBeVisible();
  const submit = page.getByRole("button", { name: `Consegna ${unit.code}` });
  await expect(submit).toBeDisabled();

  // 1. Identity, and the licence when the boat needs one.
  await page.getByRole("textbox", { name: "Numero del documento" }).fill("CA12345AB");
  await page.getByLabel("Scadenza del documento").fill(addDays(today, 2000));
  if (booking.licence_required) {
    await page.getByRole("textbox", { name: "Numero patente nautica" }).fill("RM-998877");
    await page.getByLabel("Scadenza patente nautica").fill(addDays(today, 1500));
  }
  await page.getByRole("button", { name: "Salva il documento" }).click();
  await expect(page.getByText(/Registrato: Carta d'identità \*+5AB/)).toBeVisible();
  const shots: [string, number][] = [["Foto del documento", 50], ...(booking.licence_required ? ([["Foto della patente", 51]] as [string, number][]) : [])];
  for (const [name, n] of shots) {
    const chooser = page.waitForEvent("filechooser");
    await page.getByRole("button", { name }).click();
    await (await chooser).setFiles({ name: `${n}.png`, mimeType: "image/png", buffer: photo(n) });
  }
  await expect(page.getByText(booking.licence_required ? "Foto: documento 1, patente 1" : "Foto del documento: 1")).toBeVisible();
  await expect(page.getByRole("region", { name: "1. Documento e patente" }).getByText("Fatto")).toBeVisible();

  // 2. The checklist, fuel and engine hours.
  const checklist = page.getByRole("region", { name: "2. Checklist" });
  for (const box of await checklist.getByRole("checkbox").all()) await box.check();
  if (unit.fuel_type === "petrol" || unit.fuel_type === "diesel") {
    await checklist.getByRole("combobox", { name: "Carburante (ottavi)" }).click();
    await page.getByRole("option", { name: "8/8" }).click();
  }
  if (unit.fuel_type !== "none") await checklist.getByRole("textbox", { name: "Ore motore" }).fill(String(unit.engine_hours_milli / 1000));
  await checklist.getByRole("button", { name: "Salva la checklist" }).click();
  await expect(page.getByRole("region", { name: "2. Checklist" }).getByText("Fatto")).toBeVisible();

  // 3. Photos from the camera, as many as the marina asks for.
  const photos = page.getByRole("region", { name: "3. Foto della barca" });
  for (let i = 0; i < Math.max(1, api.settings.checkout_min_photos); i++) {
    const chooser = page.waitForEvent("filechooser");
    await photos.getByRole("button", { name: "Scatta una foto" }).click();
    await (await chooser).setFiles({ name: `barca-${i}.png`, mimeType: "image/png", buffer: photo(i) });
    await expect(photos.getByText(`${i + 1} foto (minimo`)).toBeVisible();
  }

  // 4. The contract signed with a finger on the screen.
  const pad = page.getByTestId("signature-pad");
  await pad.scrollIntoViewIfNeeded();
  const box = (await pad.boundingBox())!;
  await page.mouse.move(box.x + 30, box.y + 100);
  await page.mouse.down();
  for (const [dx, dy] of [[80, 40], [140, 120], [200, 60], [260, 110], [320, 70]] as const) await page.mouse.move(box.x + dx, box.y + dy, { steps: 4 });
  await page.mouse.up();
  await page.getByRole("button", { name: "Firma il contratto" }).click();
  await expect(page.getByText("Il contratto è firmato.")).toBeVisible();

  // 5. The deposit, by card at the terminal.
  const deposit = page.getByRole("region", { name: "5. Cauzione" });
  await deposit.getByRole("combobox", { name: "Come" }).click();
  await page.getByRole("option", { name: "Carta al POS" }).click();
  await deposit.getByRole("button", { name: "Registra la cauzione" }).click();
  await expect(deposit.getByText("Cauzione versata")).toBeVisible();
  await expect(page.getByText("Tutto pronto")).toBeVisible();
  await checkPage(page, "rental-checkout");
  await page.setViewportSize({ width: 390, height: 844 });
  await submit.click();
  await expect(page.getByRole("heading", { level: 1, name: `Prenotazione ${booking.number}` })).toBeVisible();
  const out = await api.get(`/bookings/${booking.id}`);
  expect(out).toMatchObject({ status: "checked_out", deposit: { status: "held", mode: "card_pos" } });
  const held = out.deposit.amount_cents as number;
  expect(held).toBeGreaterThan(0);
  expect(out.charges.some((c: { kind: string }) => c.kind === "main")).toBe(true);
  await expect(page.getByRole("link", { name: "Verbale di consegna (PDF)" })).toBeVisible();
  await checkPage(page, "rental-booking");

  // The return: a damage that costs more than the deposit, the whole deposit kept.
  await page.getByRole("link", { name: "Rientro della barca" }).click();
  await expect(page.getByRole("heading", { level: 1, name: `Rientro ${unit.code}` })).toBeVisible();
  const back = page.getByRole("region", { name: "1. Checklist" });
  for (const b of await back.getByRole("checkbox").all()) await b.check();
  if (unit.fuel_type === "petrol" || unit.fuel_type === "diesel") {
    await back.getByRole("combobox", { name: "Carburante (ottavi)" }).click();
    await page.getByRole("option", { name: "8/8" }).click();
  }
  if (unit.fuel_type !== "none") await back.getByRole("textbox", { name: "Ore motore" }).fill(String(unit.engine_hours_milli / 1000 + 6.5));
  await back.getByRole("button", { name: "Salva la checklist" }).click();
  await expect(back.getByText("Fatto")).toBeVisible();
  const backPhotos = page.getByRole("region", { name: "2. Foto della barca" });
  for (let i = 0; i < api.settings.checkin_min_photos; i++) {
    const chooser = page.waitForEvent("filechooser");
    await backPhotos.getByRole("button", { name: "Scatta una foto" }).click();
    await (await chooser).setFiles({ name: `rientro-${i}.png`, mimeType: "image/png", buffer: photo(20 + i) });
    await expect(backPhotos.getByText(`${i + 1} foto (minimo`)).toBeVisible();
  }
  const excess = 5000;
  const damages = page.getByRole("region", { name: "3. Danni" });
  await damages.getByRole("textbox", { name: "Descrizione del danno" }).fill("Elica piegata");
  // A first estimate, then corrected once the yard has looked at the propeller.
  await damages.getByRole("textbox", { name: "Stima" }).fill(String((held + 2000) / 100).replace(".", ","));
  await damages.getByRole("button", { name: "Aggiungi il danno" }).click();
  const damage = damages.getByTestId("rental-damage");
  await expect(damage).toContainText("Elica piegata");
  await expect(damage).toContainText(euros(held + 2000));
  await damage.getByRole("button", { name: "Correggi il danno Elica piegata" }).click();
  const correct = page.getByRole("dialog", { name: "Correggi il danno" });
  await correct.getByRole("textbox", { name: "Stima" }).fill(String((held + excess) / 100).replace(".", ","));
  await correct.getByRole("button", { name: "Salva" }).click();
  await expect(correct).toBeHidden();
  await expect(damage).toContainText(euros(held + excess));
  const chooser = page.waitForEvent("filechooser");
  await damage.getByRole("button", { name: "Foto del danno" }).click();
  await (await chooser).setFiles({ name: "danno.png", mimeType: "image/png", buffer: photo(99) });
  await expect(damage).toContainText("1 foto");
  // A scratch found too, which the marina lets go: the reason is asked for, and it leaves the account.
  await damages.getByRole("textbox", { name: "Descrizione del danno" }).fill("Graffio sul parabordo");
  await damages.getByRole("textbox", { name: "Stima" }).fill("40");
  await damages.getByRole("button", { name: "Aggiungi il danno" }).click();
  const scratch = damages.getByTestId("rental-damage").filter({ hasText: "Graffio sul parabordo" });
  await scratch.getByRole("button", { name: "Rinuncia all'addebito del danno Graffio sul parabordo" }).click();
  const waive = page.getByRole("dialog", { name: "Rinunciare all'addebito del danno?" });
  await waive.getByRole("button", { name: "Rinuncia all'addebito" }).click();
  await expect(waive.getByText("Scrivi perché si rinuncia all'addebito.")).toBeVisible();
  await waive.getByRole("textbox", { name: "Motivo della rinuncia" }).fill("Graffio già presente alla partenza");
  await waive.getByRole("button", { name: "Rinuncia all'addebito" }).click();
  await expect(waive).toBeHidden();
  await expect(scratch.getByTestId("damage-waived")).toHaveText("Non addebitato: Graffio già presente alla partenza");
  await expect(scratch.getByRole("button")).toHaveCount(0);

  // The preview says what is kept and what is charged; the check-in does exactly that.
  const decision = page.getByRole("region", { name: "4. Cauzione e conto del rientro" });
  await decision.locator("label", { hasText: /^Trattieni tutto$/ }).click();
  await expect(decision.getByRole("radio", { name: "Trattieni tutto" })).toBeChecked();
  const preview = decision.getByTestId("checkin-preview");
  await expect(preview).toContainText(`Cauzione ${euros(held)}: trattenuti ${euros(held)}, restituiti ${euros(0)}`);
  await expect(preview.getByRole("row", { name: /Danni oltre la cauzione/ })).toContainText(euros(excess));
  await expect(preview.getByRole("row", { name: /Danni stimati/ })).toContainText(euros(held + excess));
  const figures = await (await api.post(`/bookings/${booking.id}/check-in/preview`, { deposit_decision: "retain_all" })).json();
  expect(figures).toMatchObject({ damage_excess_cents: excess, deposit_cents: held, damage_estimate_cents: held + excess });
  await expect(preview.getByRole("row", { name: /Da addebitare al rientro/ })).toContainText(euros(figures.return_total_cents));
  await checkPage(page, "rental-checkin");
  await page.setViewportSize({ width: 390, height: 844 });
  await page.getByRole("button", { name: `Chiudi il rientro di ${unit.code}` }).click();
  await expect(page.getByText(new RegExp(`${unit.code} rientrata`)).first()).toBeVisible();

  const done = await api.get(`/bookings/${booking.id}`);
  expect(done.status).toBe("closed");
  expect(done.deposit).toMatchObject({ status: "retained", retained_cents: held });
  const ret = done.charges.find((c: { kind: string }) => c.kind === "return");
  expect(ret?.total_cents).toBe(figures.return_total_cents);
  await expect(page.getByText("trattenuti " + euros(held))).toBeVisible();
  await checkPage(page, "rental-returned");
});

/** What the fleet walk made, for the booking that uses it. */
const fleet: { skipperId?: string; extraCode?: string } = {};

test("the fleet edited: a boat's deposit, a skipper and the hours, a formula, an extra and the settings", async ({ page, server }) => {
  test.setTimeout(90_000);
  await signInByApi(page.request, server.owner, server.password);
  const api = await rentalApi(page);
  const today = new Intl.DateTimeFormat("en-CA", { timeZone: "Europe/Rome" }).format(new Date());
  // The skipper works on the weekday of the booking the next walk makes.
  const date = addDays(today, 12);
  const { unit } = await api.freeUnit(date, date, "hourly");
  const weekday = ((new Date(`${date}T12:00:00Z`).getUTCDay() + 6) % 7) + 1;
  const days = ["lun", "mar", "mer", "gio", "ven", "sab", "dom"];
  const seededExtras: { id: string; item_id: string; item_code: string; active: boolean; name: { it: string } }[] = (await api.get("/extras")).items;

  await page.goto("/admin/demo/rental?tab=fleet");
  // A boat's deposit raised; a code the server would refuse is caught on its field first.
  const boats = page.getByRole("table", { name: "Barche" });
  await boats.getByRole("button", { name: `Apri ${unit.code}` }).click();
  const boat = page.getByRole("dialog", { name: `Barca ${unit.code}` });
  await boat.getByRole("textbox", { name: "Codice" }).fill("rib 1");
  await boat.getByRole("button", { name: "Salva" }).click();
  await expect(boat.getByText("Lettere maiuscole, cifre, - o _, al massimo 16.")).toBeVisible();
  await boat.getByRole("textbox", { name: "Codice" }).fill(unit.code);
  await boat.getByRole("textbox", { name: "Cauzione" }).fill("350");
  await boat.getByRole("button", { name: "Salva" }).click();
  await expect(page.getByText(`Barca ${unit.code} salvata`)).toBeVisible();
  expect((await api.get(`/units/${unit.id}`)).deposit_cents).toBe(35000);
  await expect(boats.getByRole("row").filter({ hasText: unit.code })).toContainText(euros(35000));

  // A new skipper: two shifts on one day that overlap are refused by the server; then saved apart.
  await page.getByRole("button", { name: "Nuovo skipper" }).click();
  const sk = page.getByRole("dialog", { name: "Nuovo skipper" });
  await sk.getByRole("textbox", { name: "Nome" }).fill("Elena Piras");
  await sk.getByLabel("Patente valida fino al").fill(addDays(today, 365));
  await sk.getByRole("button", { name: "Aggiungi orario" }).click();
  await sk.getByRole("button", { name: "Aggiungi orario" }).click();
  await sk.getByRole("combobox", { name: "Giorno" }).nth(1).click();
  await page.getByRole("option", { name: "lun", exact: true }).click();
  await checkPage(page, "rental-skipper");
  await sk.getByRole("button", { name: "Salva" }).click();
  await expect(sk.getByRole("alert")).toBeVisible();
  let skippers: { id: string; name: string; hours: unknown[] }[] = (await api.get("/skippers")).items;
  expect(skippers.filter((s) => s.name === "Elena Piras").map((s) => s.hours)).toEqual([[]]);
  await sk.getByRole("combobox", { name: "Giorno" }).nth(1).click();
  await page.getByRole("option", { name: weekday === 1 ? "mar" : days[weekday - 1]!, exact: true }).click();
  await sk.getByRole("button", { name: "Salva" }).click();
  await expect(page.getByText("Skipper Elena Piras salvato")).toBeVisible();
  skippers = (await api.get("/skippers")).items;
  const elena = skippers.filter((s) => s.name === "Elena Piras");
  expect(elena).toHaveLength(1);
  expect(elena[0]!.hours).toHaveLength(2);
  await expect(page.getByRole("table", { name: "Skipper" }).getByRole("row").filter({ hasText: "Elena Piras" })).toContainText("08:00–18:00");

  // A formula made, then taken out of use.
  await page.getByRole("button", { name: "Nuova formula" }).click();
  const fo = page.getByRole("dialog", { name: "Nuova formula" });
  await fo.getByRole("textbox", { name: "Codice" }).fill("ora-sera");
  await fo.getByRole("textbox", { name: "Nome (italiano)" }).fill("Ora serale");
  await fo.getByRole("textbox", { name: "Ore massime" }).fill("3");
  await fo.getByRole("button", { name: "Salva" }).click();
  await expect(page.getByText("Formula ORA-SERA salvata")).toBeVisible();
  const formulas = page.getByRole("table", { name: "Formule" });
  await formulas.getByRole("button", { name: "Apri ORA-SERA" }).click();
  const fo2 = page.getByRole("dialog", { name: "Formula ORA-SERA" });
  await expect(fo2.getByRole("textbox", { name: "Ore massime" })).toHaveValue("3");
  await fo2.getByRole("checkbox", { name: "Formula in uso" }).uncheck();
  await fo2.getByRole("button", { name: "Salva" }).click();
  await expect(formulas.getByRole("row").filter({ hasText: "ORA-SERA" })).toContainText("No");
  const made = ((await api.get("/formulas")).items as { code: string; kind: string; active: boolean; max_slots: number }[]).find((f) => f.code === "ORA-SERA");
  expect(made).toMatchObject({ kind: "hourly", active: false, max_slots: 6 });

  // An extra on an item that has none yet, charged per day.
  const items: { id: string; code: string }[] = (await (await page.request.get(`${api.base.replace(/\/rental$/, "")}/items?limit=200&active=true`)).json()).items;
  const free = items.find((i) => !seededExtras.some((x) => x.item_id === i.id))!;
  await page.getByRole("button", { name: "Nuovo extra" }).click();
  const ex = page.getByRole("dialog", { name: "Nuovo extra" });
  await ex.getByRole("combobox", { name: "Articolo" }).fill(free.code);
  await page.getByRole("option", { name: new RegExp(`^${free.code} · `) }).click();
  await ex.getByRole("combobox", { name: "Addebito" }).click();
  await page.getByRole("option", { name: "al giorno" }).click();
  await ex.getByRole("button", { name: "Salva" }).click();
  await expect(page.getByText(`Extra ${free.code} salvato`)).toBeVisible();
  fleet.extraCode = free.code;
  await expect(page.getByRole("table", { name: "Extra" }).getByRole("row").filter({ hasText: free.code })).toContainText("al giorno");
  await checkPage(page, "rental-fleet-edited");

  // The settings: the no-show delay changed; the bands and the checklist go back untouched.
  await page.getByRole("button", { name: "Modifica", exact: true }).click();
  const st = page.getByRole("dialog", { name: "Impostazioni del noleggio" });
  await st.getByRole("textbox", { name: "Non presentato dopo (min)" }).fill("45");
  await checkPage(page, "rental-settings");
  await st.getByRole("button", { name: "Salva" }).click();
  await expect(page.getByText("Impostazioni del noleggio salvate")).toBeVisible();
  const after = await api.get("/settings");
  expect(after).toMatchObject({ no_show_after_minutes: 45, bands: api.settings.bands, checklist: api.settings.checklist, deposit_modes: api.settings.deposit_modes });
  fleet.skipperId = elena[0]!.id;
});

test("a booking on the planner takes the new skipper and an extra, and keeps both", async ({ page, server }) => {
  test.skip(fleet.skipperId === undefined, "needs the skipper the fleet walk adds");
  await signInByApi(page.request, server.owner, server.password);
  const api = await rentalApi(page);
  const today = new Intl.DateTimeFormat("en-CA", { timeZone: "Europe/Rome" }).format(new Date());
  const date = addDays(today, 12);
  const { unit, formula } = await api.freeUnit(date, date, "hourly");
  // A seeded extra: the one the fleet walk added may have no price.
  const extra = ((await api.get("/extras")).items as { id: string; item_code: string; active: boolean; name: { it: string } }[]).find((x) => x.active && x.item_code !== fleet.extraCode)!;
  await page.goto(`/admin/demo/rental?tab=planner&date=${date}`);
  const grid = page.getByTestId("rental-planner");
  await grid.getByRole("button", { name: `${unit.code}, ${label(20)}, libero`, exact: true }).click();
  await grid.getByRole("button", { name: `${unit.code}, ${label(23)}, libero`, exact: true }).click();
  const dialog = page.getByRole("dialog", { name: `Nuova prenotazione · ${unit.code}` });
  await dialog.getByRole("combobox", { name: "Skipper" }).click();
  await page.getByRole("option", { name: "Elena Piras" }).click();
  await dialog.getByRole("checkbox", { name: new RegExp(`^${extra.name.it} · `) }).check();
  await dialog.getByRole("radio", { name: new RegExp(`^${formula.code} `) }).check();
  await dialog.getByRole("textbox", { name: "Nome del noleggiatore" }).fill("Paolo Serra");
  await checkPage(page, "rental-booking-extras");
  await dialog.getByRole("button", { name: "Conferma la prenotazione" }).click();
  await expect(dialog).toBeHidden();
  const booked = (await api.get(`/bookings?unit_id=${unit.id}&from=${date}&to=${date}`)).items;
  expect(booked).toHaveLength(1);
  expect(booked[0]).toMatchObject({ skipper_id: fleet.skipperId, extras: [expect.objectContaining({ extra_id: extra.id })] });
});

test("the settings' bands and checklist edited in their tables, the server's refusals under them", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const api = await rentalApi(page);
  const before = await api.get("/settings");
  const usedBand = ((await api.get("/formulas")).items as { kind: string; band_code?: string }[]).find((f) => f.kind === "half_day" && f.band_code)!.band_code!;
  const lastBand = [...before.bands].sort((a: { to_slot: number }, b: { to_slot: number }) => a.to_slot - b.to_slot).at(-1) as { code: string; to_slot: number };
  const kept = before.checklist[0] as { key: string; label: { it: string } };
  const dropped = before.checklist.at(-1) as { key: string };
  await page.goto("/admin/demo/rental?tab=fleet");
  const open = async () => {
    await page.getByRole("button", { name: "Modifica", exact: true }).click();
    return page.getByRole("dialog", { name: "Impostazioni del noleggio" });
  };

  // A band that a half-day formula names cannot go: the server says so under the bands.
  let st = await open();
  const bands = st.getByRole("group", { name: "Fasce di mezza giornata" });
  await bands.getByRole("button", { name: `Togli la fascia ${usedBand}` }).click();
  await st.getByRole("button", { name: "Salva" }).click();
  await expect(bands.getByRole("alert")).toHaveText(/usa una fascia tolta/);
  await st.getByRole("button", { name: "Annulla" }).click();
  await expect(st).toBeHidden();

  // An evening band after the last one, first overlapping it (refused), then clear of it.
  st = await open();
  await expect(st.getByTestId("band-row")).toHaveCount(before.bands.length);
  await bands.getByRole("button", { name: "Aggiungi fascia" }).click();
  const n = before.bands.length + 1;
  await bands.getByRole("textbox", { name: `Codice della fascia ${n}` }).fill("sera");
  await bands.getByRole("textbox", { name: "Etichetta italiana della fascia sera" }).fill("Sera");
  await bands.getByRole("textbox", { name: "Etichetta inglese della fascia sera" }).fill("Evening");
  const pick = async (name: string, time: string) => {
    await st.getByRole("combobox", { name, exact: true }).click();
    await page.getByRole("option", { name: time, exact: true }).click();
  };
  await pick("Inizio della fascia sera", label(lastBand.to_slot - 1));
  await pick("Fine della fascia sera", label(lastBand.to_slot + 4));
  await pick("Apertura alle", label(lastBand.to_slot + 4));
  await st.getByRole("button", { name: "Salva" }).click();
  await expect(bands.getByRole("alert")).toHaveText(/più vicine del riassetto/);
  await pick("Inizio della fascia sera", label(lastBand.to_slot + 2));

  // The checklist: one label reworded, one item for the dinghies only, the last one taken out.
  const list = st.getByRole("group", { name: "Checklist" });
  await list.getByRole("textbox", { name: `Etichetta italiana della voce ${kept.key}` }).fill(`${kept.label.it} e coperta`);
  await list.getByRole("button", { name: `Togli la voce ${dropped.key}` }).click();
  await list.getByRole("button", { name: "Aggiungi voce" }).click();
  await list.getByRole("textbox", { name: `Chiave della voce ${before.checklist.length}` }).fill("bimini");
  await list.getByRole("textbox", { name: "Etichetta italiana della voce bimini" }).fill("Tendalino");
  await list.getByLabel("Tipi di barca della voce bimini").click();
  await page.getByRole("option", { name: "Gommone", exact: true }).click();
  await page.keyboard.press("Escape");
  await expect(st).toBeVisible();
  await checkPage(page, "rental-settings-lists");
  await st.getByRole("button", { name: "Salva" }).click();
  await expect(page.getByText("Impostazioni del noleggio salvate")).toBeVisible();

  const after = await api.get("/settings");
  expect(after.open_to_slot).toBe(lastBand.to_slot + 4);
  expect(after.bands).toEqual([...before.bands, { code: "sera", label: { it: "Sera", en: "Evening" }, from_slot: lastBand.to_slot + 2, to_slot: lastBand.to_slot + 4 }]);
  expect(after.checklist.map((c: { key: string }) => c.key)).toEqual([...before.checklist.slice(0, -1).map((c: { key: string }) => c.key), "bimini"]);
  expect(after.checklist[0]).toMatchObject({ key: kept.key, label: { it: `${kept.label.it} e coperta` } });
  expect(after.checklist.at(-1)).toEqual({ key: "bimini", label: { it: "Tendalino" }, categories: ["rib"] });
  const summary = page.getByRole("table", { name: "Impostazioni" });
  await expect(summary).toContainText(`Sera ${label(lastBand.to_slot + 2)}–${label(lastBand.to_slot + 4)}`);
  await expect(summary).toContainText("Tendalino");
});
