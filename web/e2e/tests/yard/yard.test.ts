// The yard manager's walk: a haul-out and antifouling quoted from a work package (its total the
// live preview's), sent as a link and accepted into a work order; the order moved across the
// board, a task planned on a person and a day, timed from a phone and its hours approved; the
// haul-out booked on the travel lift, refused on a taken slot, moved to a free one and done; the
// order completed and its final account billed.
// Then the catalogue's formula check.
import { expect, type Page } from "@playwright/test";
import { checkPage, marinaId, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

/** A 1×1 PNG, as a phone's camera would hand over a picture. */
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC", "base64");

async function api<T>(page: Page, path: string): Promise<T> {
  const res = await page.request.get(path);
  expect(res.status(), `${path}: ${await res.text()}`).toBe(200);
  return (await res.json()) as T;
}

interface Named {
  id: string;
  code: string;
  name: { it: string };
}

/** A customer with a vessel, the vessel, and the order the walk makes, shared by the tests in turn. */
const walk: { customer?: { id: string; name: string }; vessel?: { id: string; name: string }; order?: { id: string; number: string }; pkg?: Named } = {};

test("a package is quoted with the preview's total, sent as a link and accepted into a work order", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const m = await marinaId(page);
  const base = `/api/admin/v1/marinas/${m}`;
  const pkgs = await api<{ items: Named[] }>(page, `${base}/yard/work-packages?active=true&limit=100`);
  expect(pkgs.items.length).toBeGreaterThan(0);
  walk.pkg = pkgs.items.find((p) => /antivegetativa|antifouling/i.test(p.name.it)) ?? pkgs.items[0]!;
  const customers = await api<{ items: { id: string; display_name: string; vessel_count: number }[] }>(page, `${base}/customers?limit=50`);
  const customer = customers.items.find((c) => c.vessel_count > 0)!;
  const v = (await api<{ items: { id: string; name: string }[] }>(page, `${base}/vessels?customer_id=${customer.id}&limit=5`)).items[0]!;
  walk.customer = { id: customer.id, name: customer.display_name };
  walk.vessel = { id: v.id, name: v.name };

  await page.goto("/admin/demo/yard");
  await expect(page.getByRole("heading", { level: 1, name: "Cantiere" })).toBeVisible();
  await expect(page.getByRole("region", { name: "Pianificata" })).toBeVisible();
  await checkPage(page, "yard-board");

  await page.getByRole("button", { name: "Nuovo preventivo" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Nuovo preventivo di cantiere" })).toBeVisible();
  // Saving with nothing chosen says what is missing, on the fields.
  await page.getByRole("button", { name: "Salva preventivo" }).click();
  await expect(page.getByText("Scegli almeno un pacchetto o un articolo.")).toBeVisible();

  await page.getByRole("combobox", { name: "Cliente" }).fill(customer.display_name.split(" ")[0]!);
  await page.getByRole("option", { name: customer.display_name }).click();
  await page.getByRole("combobox", { name: "Imbarcazione" }).click();
  await page.getByRole("option", { name: v.name }).click();
  await page.getByRole("combobox", { name: "Pacchetti di lavoro" }).click();
  await page.getByRole("option", { name: new RegExp(walk.pkg.code) }).click();
  await page.keyboard.press("Escape");

  const preview = page.getByTestId("quote-preview");
  await expect(preview).toHaveAttribute("data-fresh", "true");
  await expect(preview.getByRole("table", { name: "Righe" }).getByRole("row")).not.toHaveCount(1);
  // The preview is the server's: the same input priced through the API gives the same total.
  const priced = await page.request.post(`${base}/yard/quotes/preview`, {
    data: { customer_id: customer.id, vessel_id: v.id, selections: [{ package_id: walk.pkg.id }], job_inputs: {} },
    headers: { "X-CSRF-Token": (await page.context().cookies()).find((c) => c.name === "vorlo_csrf")!.value },
  });
  const pricedBody = (await priced.json()) as { totals: { gross_cents: number }; blocking: boolean };
  const total = (await preview.getByTestId("total-gross").innerText()).split("\n").at(-1)!;
  expect(total).toBe(new Intl.NumberFormat("it-IT", { style: "currency", currency: "EUR" }).format(pricedBody.totals.gross_cents / 100));
  await checkPage(page, "yard-quote-new");

  await page.getByRole("button", { name: "Salva preventivo" }).click();
  await expect(page.getByRole("heading", { level: 1, name: /^Preventivo / })).toBeVisible();
  await expect(page.getByTestId("quote-status")).toHaveText("Bozza");
  await expect(page.getByTestId("total-gross")).toContainText(total);
  await checkPage(page, "yard-quote");

  // Sent as a link to hand over: the page shows the customer's link.
  await page.getByRole("button", { name: "Invia", exact: true }).click();
  await page.getByRole("dialog").getByRole("radio", { name: /Solo il link/ }).check();
  await page.getByRole("dialog").getByRole("button", { name: "Invia" }).click();
  await expect(page.getByTestId("quote-status")).toHaveText("Inviato");
  await expect(page.getByTestId("quote-link")).toHaveValue(/^https?:\/\/.+/);

  const pdf = await page.request.get(await page.getByRole("link", { name: "PDF" }).getAttribute("href").then((h) => h!));
  expect(pdf.status()).toBe(200);
  expect(pdf.headers()["content-type"]).toContain("application/pdf");

  await page.getByRole("button", { name: "Accetta" }).click();
  await expect(page.getByRole("heading", { level: 1, name: /^Commessa / })).toBeVisible();
  await expect(page.getByTestId("order-status")).toHaveText("Pianificata");
  const heading = await page.getByRole("heading", { level: 1 }).innerText();
  walk.order = { id: page.url().split("/").at(-1)!, number: heading.replace("Commessa ", "") };
  const tasks = page.getByRole("table", { name: "Attività" });
  await expect(tasks.getByRole("row")).not.toHaveCount(1);
  await checkPage(page, "yard-order");

  // A photo from the phone's camera on the first task, then found among the task's files.
  const first = (await tasks.getByRole("row").nth(1).getByRole("cell").first().innerText()).trim();
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: `Scatta una foto per ${first}` }).click();
  await (await chooser).setFiles({ name: "scafo.png", mimeType: "image/png", buffer: PNG });
  await expect(page.getByText("Foto salvata")).toBeVisible();
  await page.getByRole("button", { name: `Azioni su ${first}` }).click();
  await page.getByRole("menuitem", { name: "Foto e documenti" }).click();
  await expect(page.getByRole("dialog").getByRole("button", { name: /^Foto · / })).toHaveCount(1);
  await page.keyboard.press("Escape");
});

test("the order moves across the board, a task is planned, timed on a phone and its hours approved", async ({ page, server }) => {
  test.skip(walk.order === undefined, "needs the accepted order");
  await signInByApi(page.request, server.owner, server.password);
  const order = walk.order!;
  await page.goto("/admin/demo/yard");
  const card = page.getByTestId(`card-${order.number}`);
  await expect(page.getByRole("region", { name: "Pianificata" }).getByTestId(`card-${order.number}`)).toBeVisible();
  // Dragged to a column the order cannot reach, nothing changes; to "in progress" it starts.
  await card.dragTo(page.getByRole("region", { name: "Completata" }));
  await expect(page.getByRole("region", { name: "Pianificata" }).getByTestId(`card-${order.number}`)).toBeVisible();
  await card.dragTo(page.getByRole("region", { name: "In lavorazione" }));
  await expect(page.getByRole("region", { name: "In lavorazione" }).getByTestId(`card-${order.number}`)).toBeVisible();
  // Put on hold from the card's menu, with a reason, and resumed.
  await page.getByRole("button", { name: `Sposta la commessa ${order.number}` }).click();
  await page.getByRole("menuitem", { name: "Sospendi" }).click();
  await page.getByRole("dialog").getByRole("textbox", { name: "Motivo" }).fill("Attesa ricambi");
  await page.getByRole("dialog").getByRole("button", { name: "Sospendi" }).click();
  await expect(page.getByRole("region", { name: "Sospesa" }).getByTestId(`card-${order.number}`)).toBeVisible();
  await page.getByRole("button", { name: `Sposta la commessa ${order.number}` }).click();
  await page.getByRole("menuitem", { name: "Riprendi" }).click();
  await expect(page.getByRole("region", { name: "In lavorazione" }).getByTestId(`card-${order.number}`)).toBeVisible();

  // The planner: the order's first task dragged onto the first person's first working day.
  await page.getByRole("tab", { name: "Pianificazione" }).click();
  await expect(page).toHaveURL(/tab=planner/);
  const grid = page.getByRole("table", { name: "Pianificazione del personale" });
  await expect(grid).toBeVisible();
  const task = page.getByRole("listitem").filter({ hasText: order.number }).first();
  await expect(task).toBeVisible();
  const taskTitle = (await task.locator("p").first().innerText()).trim();
  await checkPage(page, "yard-planner");
  await task.getByRole("button", { name: `Assegna ${taskTitle}` }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("combobox", { name: "Dipendente" }).click();
  await page.getByRole("option").first().click();
  await dialog.getByRole("textbox", { name: "Ore" }).fill("2");
  await dialog.getByRole("button", { name: "Assegna" }).click();
  const refused = dialog.getByRole("alert");
  // A person without the qualification or a full day is refused until the manager overrides it.
  await expect(refused.or(page.getByText("Attività assegnata"))).toBeVisible();
  if (await refused.isVisible()) {
    await dialog.getByRole("checkbox", { name: "Accetta il sovraccarico" }).check();
    await dialog.getByRole("checkbox", { name: "Assegna anche senza la qualifica" }).check();
    await dialog.getByRole("button", { name: "Assegna" }).click();
  }
  await expect(dialog).toBeHidden();
  await expect(grid.locator(`[data-testid="assignment"][data-order="${order.id}"]`).filter({ hasText: taskTitle })).toContainText("2 h");

  // Dragged onto a person's day, the task opens the same dialog with that person and day filled in.
  const row = grid.getByRole("row").nth(2);
  const person = (await row.getByRole("rowheader").locator("p").first().innerText()).trim();
  await task.dragTo(row.getByRole("cell").nth(2));
  await expect(dialog.getByRole("combobox", { name: "Dipendente" })).toHaveValue(person);
  await dialog.getByRole("textbox", { name: "Ore" }).fill("1");
  await dialog.getByRole("checkbox", { name: "Accetta il sovraccarico" }).check();
  await dialog.getByRole("checkbox", { name: "Assegna anche senza la qualifica" }).check();
  await dialog.getByRole("button", { name: "Assegna" }).click();
  await expect(dialog).toBeHidden();
  await expect(row.locator(`[data-testid="assignment"][data-order="${order.id}"]`).filter({ hasText: taskTitle }).first()).toBeVisible();

  // The proposed plan is applied only on confirm, and its assignments then stand on the grid.
  const before = await grid.getByTestId("assignment").count();
  await page.getByRole("button", { name: "Proponi un piano" }).click();
  const proposal = page.getByRole("dialog", { name: "Piano proposto" });
  await expect(proposal).toContainText("assegnazioni dal");
  await expect.poll(() => grid.getByTestId("assignment").count()).toBe(before);
  const proposed = await proposal.getByRole("table", { name: "Piano proposto" }).getByRole("row").count();
  if (proposed > 1) {
    await proposal.getByRole("button", { name: "Applica il piano" }).click();
    await expect(page.getByText("Piano applicato")).toBeVisible();
    await expect.poll(() => grid.getByTestId("assignment").count()).toBeGreaterThan(before);
  } else {
    await proposal.getByRole("button", { name: "Annulla" }).click();
  }

  // A new hand joins the staff, works a short Friday, and takes a day off that the grid shows.
  const staff = page.getByRole("table", { name: "Personale del cantiere" });
  await page.getByRole("textbox", { name: "Codice" }).fill("Y99");
  await page.getByRole("textbox", { name: "Nome", exact: true }).fill("Nadia");
  await page.getByRole("textbox", { name: "Cognome" }).fill("Pinna");
  await page.getByRole("textbox", { name: "Reparto" }).fill("Piazzale");
  await page.getByRole("button", { name: "Aggiungi dipendente" }).click();
  const hand = staff.getByRole("row").filter({ hasText: "Pinna Nadia" });
  await expect(hand).toBeVisible();
  await hand.getByRole("button", { name: "Orario settimanale di Nadia Pinna" }).click();
  const week = page.getByRole("dialog", { name: "Orario settimanale di Nadia Pinna" });
  for (const d of ["Lun", "Mar", "Mer", "Gio"]) await week.getByRole("textbox", { name: d }).fill("8");
  await week.getByRole("textbox", { name: "Ven" }).fill("4,5");
  await week.getByRole("button", { name: "Salva" }).click();
  await expect(week).toBeHidden();
  await expect(hand.getByRole("cell").nth(8)).toHaveText("4,5");
  await expect(grid.getByRole("row").filter({ hasText: "Nadia Pinna" })).toBeVisible();
  await page.getByRole("button", { name: "Nuova assenza" }).click();
  const off = page.getByRole("dialog", { name: "Nuova assenza" });
  await off.getByRole("combobox", { name: "Dipendente" }).click();
  await page.getByRole("option", { name: "Nadia Pinna" }).click();
  const monday = await page.getByRole("textbox", { name: "Dal", exact: true }).inputValue();
  await off.getByRole("textbox", { name: "Al", exact: true }).fill(monday);
  await off.getByRole("button", { name: "Salva" }).click();
  await expect(off).toBeHidden();
  await expect(grid.getByRole("row").filter({ hasText: "Nadia Pinna" }).getByText("Assente")).toHaveCount(1);

  // The hours, on a phone: a timer started on the order and stopped.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto("/admin/demo/yard?tab=timesheets");
  await expect(page.getByRole("heading", { name: "La mia giornata" })).toBeVisible();
  await page.getByRole("combobox", { name: "Dipendente" }).click();
  await page.getByRole("option").first().click();
  await page.getByRole("combobox", { name: "Commessa" }).click();
  await page.getByRole("option", { name: new RegExp(order.number) }).click();
  await page.getByRole("button", { name: "Avvia timer" }).click();
  const timer = page.getByTestId("running-timer").filter({ hasText: order.number });
  await expect(timer).toBeVisible();
  await checkPage(page, "yard-timer");
  await page.setViewportSize({ width: 390, height: 844 });
  await timer.getByRole("button", { name: /^Ferma il timer di / }).click();
  await expect(timer).toBeHidden();

  // The manager approves what is waiting, the stopped timer among it.
  await page.setViewportSize({ width: 1440, height: 900 });
  const entries = page.getByRole("table", { name: "Registrazioni delle ore" });
  const mine = entries.getByRole("row").filter({ hasText: order.number });
  await expect(mine.first()).toBeVisible();
  await mine.first().getByRole("checkbox").check();
  await page.getByRole("button", { name: "Approva (1)" }).click();
  await expect(page.getByText("1 registrazione approvata")).toBeVisible();
  await expect(mine).toHaveCount(0);
  await page.getByRole("combobox", { name: "Stato" }).click();
  await page.getByRole("option", { name: "Approvate" }).click();
  await expect(entries.getByRole("row").filter({ hasText: order.number }).first()).toContainText("Approvate");
});

test("the haul-out is booked on the lift and done; the order is completed and its final account billed", async ({ page, server }) => {
  test.skip(walk.order === undefined, "needs the accepted order");
  await signInByApi(page.request, server.owner, server.password);
  const order = walk.order!;
  await page.goto("/admin/demo/yard?tab=lifting");
  await page.getByRole("button", { name: "Prenota" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("combobox", { name: "Commessa" }).click();
  await page.getByRole("option", { name: new RegExp(order.number) }).click();
  await expect(dialog.getByRole("combobox", { name: "Imbarcazione" })).toHaveValue(walk.vessel!.name);
  await dialog.getByRole("combobox", { name: "Dalle", exact: true }).fill("14:00");
  await page.getByRole("option", { name: "14:00" }).click();
  await dialog.getByRole("combobox", { name: "Alle", exact: true }).fill("15:00");
  await page.getByRole("option", { name: "15:00" }).click();
  await dialog.getByRole("button", { name: "Prenota" }).click();
  await expect(dialog).toBeHidden();
  const booking = page.getByTestId("lift-booking").filter({ hasText: walk.vessel!.name });
  await expect(booking).toContainText("14:00–15:00");
  await expect(booking).toContainText("Prenotato");
  await checkPage(page, "yard-lifting");
  // Moved onto a slot the lift already has booked, it is refused and stays; moved to the first free
  // slot after it with a note, the end keeps the length, and the server has it so.
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  const marina = (me.marinas as { id: string; slug: string }[]).find((m) => m.slug === "demo")!.id;
  type Lift = { id: string; equipment_id?: string; work_order_id?: string; from_slot?: number; to_slot?: number; note: string; status: string };
  const liftDay = async () => (await (await page.request.get(`/api/admin/v1/marinas/${marina}/equipment-bookings`)).json()) as { date: string; window_to_slot: number; bookings: Lift[] };
  const day = await liftDay();
  const mine = day.bookings.find((b) => b.work_order_id === order.id && b.status === "booked")!;
  const length = mine.to_slot! - mine.from_slot!;
  const taken = day.bookings.filter((b) => b.id !== mine.id && b.equipment_id === mine.equipment_id && b.status !== "cancelled" && b.from_slot !== undefined);
  const clash = (s: number) => taken.some((b) => s < b.to_slot! && b.from_slot! < s + length);
  let free = mine.to_slot!;
  while (clash(free)) free++;
  expect(free + length).toBeLessThanOrEqual(day.window_to_slot);
  const hhmm = (slot: number) => `${String(Math.floor(slot / 4)).padStart(2, "0")}:${String((slot % 4) * 15).padStart(2, "0")}`;
  await booking.getByRole("button", { name: `Cambia la prenotazione di ${walk.vessel!.name}` }).click();
  const change = page.getByRole("dialog", { name: `Cambia il sollevamento di ${walk.vessel!.name}` });
  const other = taken.find((b) => b.from_slot! + length <= day.window_to_slot);
  if (other) {
    await change.getByRole("combobox", { name: "Dalle", exact: true }).fill(hhmm(other.from_slot!));
    await page.getByRole("option", { name: hhmm(other.from_slot!) }).click();
    await change.getByRole("button", { name: "Salva" }).click();
    await expect(page.getByRole("alert").filter({ hasText: /Codice richiesta/ })).toBeVisible();
    await expect(change).toBeVisible();
  }
  await change.getByRole("combobox", { name: "Dalle", exact: true }).fill(hhmm(free));
  await page.getByRole("option", { name: hhmm(free) }).click();
  await expect(change.getByRole("combobox", { name: "Alle", exact: true })).toHaveValue(hhmm(free + length));
  await change.getByRole("textbox", { name: "Nota" }).fill("Dopo il varo delle 14");
  await checkPage(page, "yard-lifting-change");
  await change.getByRole("button", { name: "Salva" }).click();
  await expect(change).toBeHidden();
  await expect(booking).toContainText(`${hhmm(free)}–${hhmm(free + length)}`);
  await expect(booking).toContainText("Dopo il varo delle 14");
  expect((await liftDay()).bookings.find((b) => b.id === mine.id)).toMatchObject({ from_slot: free, to_slot: free + length, note: "Dopo il varo delle 14", status: "booked" });
  await booking.getByRole("button", { name: `Segna fatto il sollevamento di ${walk.vessel!.name}` }).click();
  await expect(booking).toContainText("Fatto");

  // Completed from its page, then billed in full: the order becomes invoiced.
  await page.goto(`/admin/demo/yard/orders/${order.id}`);
  await expect(page.getByTestId("order-status")).toHaveText("In lavorazione");
  await page.getByRole("button", { name: "Completa" }).click();
  await expect(page.getByTestId("order-status")).toHaveText("Completata");
  await page.getByRole("tab", { name: "Consuntivo" }).click();
  await expect(page.getByRole("table", { name: "Righe del consuntivo" })).toBeVisible();
  const remaining = (await page.getByTestId("account-remaining").innerText()).split("\n").at(-1)!;
  await checkPage(page, "yard-account");
  await page.getByRole("button", { name: "Addebito finale" }).click();
  const confirm = page.getByRole("dialog", { name: "Addebito finale" });
  await expect(confirm).toContainText(remaining);
  await confirm.getByRole("button", { name: "Emetti addebito" }).click();
  await expect(page.getByTestId("order-status")).toHaveText("Fatturata");
  await expect(page.getByTestId("billing-final")).toContainText(remaining);
  await expect(page.getByTestId("account-remaining")).toContainText(new Intl.NumberFormat("it-IT", { style: "currency", currency: "EUR" }).format(0));
});

test("the catalogue checks a formula on the server and prices it for a sample; a qualification refused, and its lift flag switched", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  await page.goto("/admin/demo/yard?tab=catalogue");
  await page.getByRole("combobox", { name: "Articolo" }).click();
  await page.getByRole("option").first().click();
  const qty = page.getByTestId("qty-formula");
  // The server's check lands on the formula: which variable, and where in the text.
  await qty.fill("loa * beam_sconosciuto");
  await expect(page.getByText("Variabile sconosciuta («beam_sconosciuto» · formula · posizione 7)")).toBeVisible();
  await expect(page.getByRole("button", { name: "Salva" })).toBeDisabled();
  await qty.fill("loa");
  await expect(page.getByTestId("qty-formula-result")).toContainText("Formula valida");
  // The price formula is priced for the sample quantity, as the server computes it.
  const m = await marinaId(page);
  const item = (await page.getByRole("combobox", { name: "Articolo" }).inputValue()).split(" · ")[0]!;
  const items = await api<{ items: { item_id: string; code: string }[] }>(page, `/api/admin/v1/marinas/${m}/yard/items?q=${item}&limit=5`);
  const csrf = (await page.context().cookies()).find((c) => c.name === "vorlo_csrf")!.value;
  const want = (await (
    await page.request.post(`/api/admin/v1/marinas/${m}/yard/formulas/validate`, {
      data: { formula: "list_price * 2", item_id: items.items.find((i) => i.code === item)!.item_id, purpose: "price", qty_milli: 3000 },
      headers: { "X-CSRF-Token": csrf },
    })
  ).json()) as { price_cents: number };
  await page.getByRole("textbox", { name: "Quantità di prova" }).fill("3");
  await page.getByTestId("price-formula").fill("list_price * 2");
  await expect(page.getByTestId("price-formula-result")).toContainText(
    `prezzo di prova: ${new Intl.NumberFormat("it-IT", { style: "currency", currency: "EUR" }).format(want.price_cents / 100)}`,
  );
  // A qualification: its code is checked on the field; a labour item that already bills another
  // qualification is refused by the server and nothing is added; a lift operator flag is switched.
  await page.getByRole("button", { name: "Qualifiche" }).click();
  const quals = page.getByRole("table", { name: "Qualifiche" });
  const count = await quals.getByRole("row").count();
  await page.getByRole("textbox", { name: "Codice" }).fill("stuc co");
  await page.getByRole("textbox", { name: "Nome (italiano)" }).fill("Stuccatore");
  await page.getByRole("button", { name: "Aggiungi qualifica" }).click();
  await expect(page.getByText("Lettere minuscole, cifre, - o _, al massimo 16.")).toBeVisible();
  await page.getByRole("textbox", { name: "Codice" }).fill("stucco");
  await page.getByRole("combobox", { name: "Articolo della manodopera" }).click();
  await page.getByRole("option").first().click();
  await page.getByRole("button", { name: "Aggiungi qualifica" }).click();
  await expect(page.getByRole("alert").filter({ hasText: /Codice richiesta/ })).toBeVisible();
  await expect(quals.getByRole("row")).toHaveCount(count);
  type Qual = { id: string; name: { it: string }; lift_operator: boolean };
  const first = (await api<{ items: Qual[] }>(page, `/api/admin/v1/marinas/${m}/yard/qualifications`)).items[0]!;
  const flag = page.getByRole("checkbox", { name: `${first.name.it} abilita al sollevamento` });
  await flag.click();
  await expect(flag).toBeChecked({ checked: !first.lift_operator });
  const after = (await api<{ items: Qual[] }>(page, `/api/admin/v1/marinas/${m}/yard/qualifications`)).items.find((x) => x.id === first.id)!;
  expect(after.lift_operator).toBe(!first.lift_operator);
  await checkPage(page, "yard-catalogue");
});

test("a yard hand on a phone times a task of the day from the start of the yard's page", async ({ page, server }) => {
  await page.setViewportSize({ width: 390, height: 844 });
  await signInByApi(page.request, "yard@demo.vorlo.test", server.password);
  await page.goto("/admin/demo/yard");
  // The hand's home in the area is the day's work; the office's tools are not offered.
  await expect(page.getByRole("tab", { name: "Ore", selected: true })).toBeVisible();
  await expect(page.getByRole("button", { name: "Nuovo preventivo" })).toHaveCount(0);
  const start = page.getByRole("button", { name: /^Avvia il timer su / }).first();
  await expect(start).toBeVisible();
  const task = (await start.getAttribute("aria-label"))!.replace("Avvia il timer su ", "");
  await start.click();
  const timer = page.getByTestId("running-timer");
  await expect(timer).toBeVisible();
  // While it runs, no second timer can start.
  await expect(start).toBeDisabled();
  await checkPage(page, "yard-hand-timer");
  await page.setViewportSize({ width: 390, height: 844 });
  await timer.getByRole("button", { name: "Ferma timer" }).click();
  await expect(timer).toBeHidden();
  await expect(page.getByText(/^Timer fermato: /)).toBeVisible();
  await expect(page.getByRole("button", { name: `Avvia il timer su ${task}` }).first()).toBeEnabled();
});

test("a package made, its lines saved as the next version with the old one still shown; the yard's settings; hours written by hand", async ({ page, server }) => {
  test.setTimeout(60_000);
  await signInByApi(page.request, server.owner, server.password);
  const m = await marinaId(page);
  const base = `/api/admin/v1/marinas/${m}`;
  type Pkg = Named & { active: boolean; current_version: number; content: { lines: { qty_formula: string }[] } };
  const pkg = (await api<{ items: Pkg[] }>(page, `${base}/yard/work-packages?active=true&limit=100`)).items[0]!;
  const was = pkg.content.lines[0]!.qty_formula;
  const now = `(${was}) * 2`;

  await page.goto("/admin/demo/yard?tab=catalogue");
  await page.getByRole("button", { name: "Pacchetti di lavoro" }).click();
  await page.getByRole("button", { name: pkg.code, exact: true }).click();
  const detail = page.getByTestId("package-detail");
  await expect(detail.getByRole("combobox", { name: "Versione mostrata" })).toHaveValue(new RegExp(`^${pkg.current_version} · .* · in uso$`));
  await detail.getByRole("button", { name: "Modifica le righe" }).click();
  // A formula the server cannot read is refused on its line, and nothing is saved.
  const qty = detail.getByTestId("line-1-qty");
  await qty.fill("loa * beam_sconosciuto");
  await detail.getByRole("button", { name: `Salva come versione ${pkg.current_version + 1}` }).click();
  await expect(detail.getByText(/^Variabile sconosciuta \(«beam_sconosciuto»/)).toBeVisible();
  expect((await api<Pkg>(page, `${base}/yard/work-packages/${pkg.id}`)).current_version).toBe(pkg.current_version);
  await qty.fill(now);
  await checkPage(page, "yard-package-edit");
  await detail.getByRole("button", { name: `Salva come versione ${pkg.current_version + 1}` }).click();
  await expect(page.getByText(`${pkg.code}: salvata la versione ${pkg.current_version + 1}`)).toBeVisible();
  const lines = detail.getByRole("table", { name: "Righe del pacchetto" });
  await expect(lines.getByRole("row").nth(1)).toContainText(now);
  // The earlier version stays as it was, and shows again when picked.
  await detail.getByRole("combobox", { name: "Versione mostrata" }).click();
  await page.getByRole("option", { name: new RegExp(`^${pkg.current_version} · `) }).click();
  await expect(lines.getByRole("row").nth(1)).toContainText(was);
  await expect(lines.getByRole("row").nth(1)).not.toContainText(now);
  const old = await api<Pkg>(page, `${base}/yard/work-packages/${pkg.id}?version=${pkg.current_version}`);
  expect(old.content.lines[0]!.qty_formula).toBe(was);
  // Switched off, the package leaves the quote's choices; switched on, it is back.
  const active = detail.getByRole("switch", { name: "Pacchetto attivo" });
  await active.click();
  await expect(active).not.toBeChecked();
  const row = page.getByRole("table", { name: "Pacchetti di lavoro" }).getByRole("row").filter({ hasText: pkg.code });
  await expect(row).toContainText("No");
  expect((await api<{ items: Named[] }>(page, `${base}/yard/work-packages?active=true&limit=100`)).items.map((p) => p.id)).not.toContain(pkg.id);
  await active.click();
  await expect(active).toBeChecked();
  await expect(row).toContainText("Sì");
  await expect(row).toContainText(String(pkg.current_version + 1));

  // A new package: without a line it is not sent; with one it is created as version 1.
  await page.getByRole("button", { name: "Nuovo pacchetto" }).click();
  const fresh = page.getByTestId("package-new");
  await fresh.getByRole("textbox", { name: "Codice" }).fill("alaggio-b");
  await fresh.getByRole("textbox", { name: "Nome (italiano)" }).fill("Alaggio e lavaggio");
  await fresh.getByRole("combobox", { name: "Tipo di lavoro" }).click();
  await page.getByRole("option").first().click();
  await fresh.getByRole("button", { name: "Crea il pacchetto" }).click();
  await expect(fresh.getByText("Aggiungi almeno una riga.")).toBeVisible();
  await fresh.getByRole("combobox", { name: "Articolo da aggiungere" }).click();
  await page.getByRole("option").first().click();
  await fresh.getByRole("button", { name: "Aggiungi riga" }).click();
  await fresh.getByTestId("line-1-qty").fill("1");
  await fresh.getByRole("button", { name: "Crea il pacchetto" }).click();
  await expect(page.getByText("Pacchetto ALAGGIO-B creato")).toBeVisible();
  const made = (await api<{ items: Pkg[] }>(page, `${base}/yard/work-packages?limit=100`)).items.find((p) => p.code === "ALAGGIO-B");
  expect(made).toMatchObject({ active: true, current_version: 1, content: { lines: [{ qty_formula: "1" }] } });

  // The settings: a lift window that ends before it starts is refused on the field; then saved.
  await page.getByRole("button", { name: "Impostazioni del cantiere" }).click();
  const form = page.getByRole("form", { name: "Impostazioni del cantiere" });
  await form.getByRole("textbox", { name: "Validità del preventivo" }).fill("45");
  await form.getByRole("textbox", { name: "Ricarico sui costi esterni" }).fill("15");
  await form.getByRole("combobox", { name: "Dalle", exact: true }).click();
  await page.getByRole("option", { name: "07:00", exact: true }).click();
  await form.getByRole("combobox", { name: "Alle", exact: true }).click();
  await page.getByRole("option", { name: "06:00", exact: true }).click();
  await form.getByRole("button", { name: "Salva" }).click();
  await expect(form.getByText("L'ora di fine deve seguire quella d'inizio.")).toBeVisible();
  await form.getByRole("combobox", { name: "Alle", exact: true }).click();
  await page.getByRole("option", { name: "18:30", exact: true }).click();
  await form.getByRole("textbox", { name: "Lunghezza (m)" }).fill("10,5");
  await checkPage(page, "yard-settings");
  await form.getByRole("button", { name: "Salva" }).click();
  await expect(page.getByText("Impostazioni del cantiere salvate")).toBeVisible();
  const settings = await api<{ quote_validity_days: number; external_markup_bp: number; lift_from_slot: number; lift_to_slot: number; test_vessel: { loa_cm: number } }>(page, `${base}/yard/settings`);
  expect(settings).toMatchObject({ quote_validity_days: 45, external_markup_bp: 1500, lift_from_slot: 28, lift_to_slot: 74, test_vessel: { loa_cm: 1050 } });

  // Hours written by hand: in quarter hours only, never for a future day; then they wait for approval.
  await page.goto("/admin/demo/yard?tab=timesheets");
  await page.getByRole("button", { name: "Registra ore" }).click();
  const dialog = page.getByRole("dialog", { name: "Registra ore a mano" });
  await dialog.getByRole("combobox", { name: "Dipendente" }).click();
  await page.getByRole("option").first().click();
  await dialog.getByRole("combobox", { name: "Commessa" }).click();
  const order = (await page.getByRole("option").first().innerText()).split(" · ")[0]!;
  await page.getByRole("option").first().click();
  const day = dialog.getByLabel("Giorno");
  const today = await day.inputValue();
  await day.fill(new Date(Date.parse(`${today}T12:00:00Z`) + 86_400_000).toISOString().slice(0, 10));
  await dialog.getByRole("textbox", { name: "Ore" }).fill("2,3");
  await dialog.getByRole("textbox", { name: "Nota" }).fill("Carteggiatura chiglia");
  await dialog.getByRole("button", { name: "Registra" }).click();
  await expect(dialog.getByText("Le ore vanno a quarti d'ora, per esempio 7,25 o 7,5.")).toBeVisible();
  await expect(dialog.getByText("Non si registrano ore di giorni futuri.")).toBeVisible();
  await day.fill(today);
  await dialog.getByRole("textbox", { name: "Ore" }).fill("2,5");
  await checkPage(page, "yard-manual-entry");
  await dialog.getByRole("button", { name: "Registra" }).click();
  await expect(dialog).toBeHidden();
  const entry = page.getByRole("table", { name: "Registrazioni delle ore" }).getByRole("row").filter({ hasText: "Carteggiatura chiglia" });
  await expect(entry).toContainText(order);
  await expect(entry).toContainText("2,5");
  await expect(entry).toContainText("Da approvare");
});
