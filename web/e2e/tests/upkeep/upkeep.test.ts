// Upkeep walks: a maintenance task made, scheduled and completed with a photo and seen on the
// calendar; a meter read on a phone with a photo of its dial, the reading listed with it, and the
// waiting consumptions charged after the run's preview.
import { expect } from "@playwright/test";
import { checkPage, marinaId, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

// The smallest PNG: one white pixel.
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8/5+hHgAHggJ/PchI7wAAAABJRU5ErkJggg==", "base64");

function plusDays(n: number): string {
  const d = new Date();
  d.setDate(d.getDate() + n);
  return d.toISOString().slice(0, 10);
}

test("a maintenance task is scheduled, completed with a photo and found on the calendar", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  await page.goto("/admin/demo/upkeep");
  await expect(page.getByRole("heading", { level: 1, name: "Manutenzione" })).toBeVisible();
  await expect(page.getByRole("tab", { name: "Interventi", selected: true })).toBeVisible();
  await checkPage(page, "upkeep-tasks");

  await page.getByRole("button", { name: "Nuovo intervento" }).click();
  const create = page.getByRole("dialog", { name: "Nuovo intervento" });
  await create.getByRole("button", { name: "Crea l'intervento" }).click();
  await expect(create.getByText("Dai un titolo all'intervento.")).toBeVisible();
  await create.getByRole("textbox", { name: "Titolo" }).fill("Controllo catenaria pontile B");
  await create.getByRole("button", { name: "Crea l'intervento" }).click();
  await expect(create.getByText("Scegli su cosa si interviene.")).toBeVisible();
  await create.getByRole("combobox", { name: "Elemento" }).fill("A-1");
  await page.getByRole("option", { name: "A-1", exact: true }).click();
  await create.getByLabel("Scadenza").fill(plusDays(3));
  await create.getByRole("combobox", { name: "Priorità" }).click();
  await page.getByRole("option", { name: "Alta" }).click();
  await create.getByRole("button", { name: "Crea l'intervento" }).click();
  await expect(create).toBeHidden();

  // The new task opens in its drawer, open, and can be scheduled: the end may not come first.
  const drawer = page.getByRole("dialog", { name: "Controllo catenaria pontile B" });
  await expect(drawer.getByTestId("task-facts")).toContainText("Aperto");
  await drawer.getByRole("button", { name: "Pianifica" }).click();
  const schedule = page.getByRole("dialog", { name: "Pianifica l'intervento" });
  await schedule.getByRole("textbox", { name: "Dalla notte", exact: true }).fill(plusDays(5));
  await schedule.getByRole("textbox", { name: "Alla notte", exact: true }).fill(plusDays(4));
  await schedule.getByRole("button", { name: "Pianifica" }).click();
  await expect(schedule.getByText("La fine viene prima dell'inizio.")).toBeVisible();
  await schedule.getByRole("textbox", { name: "Alla notte", exact: true }).fill(plusDays(6));
  await schedule.getByRole("button", { name: "Pianifica" }).click();
  await expect(page.getByText("Intervento pianificato.")).toBeVisible();
  await expect(drawer.getByTestId("task-facts")).toContainText("Pianificato");
  await checkPage(page, "upkeep-task");

  // A photo of the work, then completion with its outcome.
  await drawer.locator('input[type="file"]').setInputFiles({ name: "catenaria.png", mimeType: "image/png", buffer: PNG });
  await expect(page.getByText("Foto aggiunta.")).toBeVisible();
  await expect(drawer.getByTestId("task-files").getByRole("button")).toHaveCount(1);
  await drawer.getByRole("button", { name: "Completa" }).click();
  const complete = page.getByRole("dialog", { name: "Completa l'intervento" });
  await complete.getByRole("combobox", { name: "Esito" }).click();
  await page.getByRole("option", { name: "Riparato" }).click();
  await complete.getByRole("textbox", { name: "Minuti di lavoro" }).fill("45");
  await complete.getByRole("button", { name: "Completa" }).click();
  await expect(page.getByText("Intervento completato.")).toBeVisible();
  await expect(drawer.getByTestId("task-facts")).toContainText("Fatto");
  await expect(drawer.getByTestId("task-facts")).toContainText("Riparato");
  await expect(drawer.getByRole("button", { name: "Completa" })).toHaveCount(0);
  const taskId = new URL(page.url()).searchParams.get("task")!;
  const stored = await (await page.request.get(`/api/admin/v1/marinas/${marina}/maintenance/tasks/${taskId}`)).json();
  expect([stored.status, stored.outcome, stored.internal_minutes, stored.files.length]).toEqual(["done", "fixed", 45, 1]);
  await page.keyboard.press("Escape");
  await expect(drawer).toBeHidden();

  // The calendar of the month it was scheduled in shows it on each of its nights.
  await page.getByRole("tab", { name: "Calendario" }).click();
  await page.goto(`/admin/demo/upkeep?tab=calendar&month=${plusDays(5).slice(0, 7)}`);
  const calendar = page.getByRole("list", { name: /^Interventi di/ });
  await expect(calendar.getByRole("button", { name: "Controllo catenaria pontile B" }).first()).toBeVisible();
  await checkPage(page, "upkeep-calendar");
});

test("a meter is read on a phone with a photo and the consumptions are charged", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  const meters = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/utility-meters?active=true&limit=50`)).json()).items as {
    id: string;
    code: string;
    last_reading?: { value_milli: number };
  }[];
  const meter = meters.find((m) => m.last_reading !== undefined) ?? meters[0];
  expect(meter, "the demo has meters").toBeDefined();
  const next = Math.floor((meter!.last_reading?.value_milli ?? 0) / 1000) + 12;

  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto("/admin/demo/upkeep?tab=meters");
  await expect(page.getByRole("tab", { name: "Contatori", selected: true })).toBeVisible();
  await page.getByRole("searchbox", { name: "Cerca un contatore" }).fill(meter!.code);
  await page.getByRole("button", { name: `Leggi il contatore ${meter!.code}` }).click();
  const dialog = page.getByRole("dialog", { name: `Lettura del contatore ${meter!.code}` });
  const value = dialog.getByRole("textbox", { name: /^Valore letto/ });
  await value.fill("12,34567");
  await dialog.getByRole("button", { name: "Registra la lettura" }).click();
  await expect(dialog.getByText(/al massimo tre decimali/)).toBeVisible();
  await value.fill(`${next},5`);
  await dialog.locator('input[type="file"]').setInputFiles({ name: "contatore.png", mimeType: "image/png", buffer: PNG });
  await expect(dialog.getByTestId("reading-photo-name")).toHaveText("contatore.png");
  await expect(dialog.getByRole("img", { name: "Foto del contatore" })).toBeVisible();
  await checkPage(page, "upkeep-reading");
  await dialog.getByRole("button", { name: "Registra la lettura" }).click();
  await expect(dialog).toBeHidden();
  await expect(page.getByText(/Lettura (del contatore .* registrata|registrata con un'anomalia)/)).toBeVisible();

  // The reading is stored with its value in thousandths and its photo.
  const readings = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/meter-readings?meter_id=${meter!.id}&limit=5`)).json()).items as {
    value_milli: number;
    photo_file_id?: string;
  }[];
  const mine = readings.find((r) => r.value_milli === next * 1000 + 500);
  expect(mine?.photo_file_id, "the photo went with the reading").toBeTruthy();
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.getByRole("tab", { name: "Letture" }).click();
  await expect(page.getByRole("table", { name: "Letture" }).getByRole("button", { name: "Vedi la foto" }).first()).toBeVisible();
  await checkPage(page, "upkeep-readings");

  // The charging run: its preview lists what waits, then it charges and says what it made.
  await page.getByRole("tab", { name: "Consumi", exact: true }).click();
  await expect(page.getByRole("table", { name: "Consumi", exact: true })).toBeVisible();
  await checkPage(page, "upkeep-consumptions");

  // A consumption no contract holds is given to a contract in force on its nights.
  const unassigned = async () =>
    ((await (await page.request.get(`/api/admin/v1/marinas/${marina}/utility-consumptions?status=unassigned&limit=100`)).json()).items as unknown[]).length;
  const before = await unassigned();
  expect(before, "the demo has consumptions without a contract").toBeGreaterThan(0);
  await page.getByRole("combobox", { name: "Stato" }).click();
  await page.getByRole("option", { name: "Senza contratto" }).click();
  await expect(page).toHaveURL(/cstatus=unassigned/);
  await page.getByRole("button", { name: /^Assegna a un contratto il consumo/ }).first().click();
  const assign = page.getByRole("dialog", { name: "Assegnare il consumo a un contratto?" });
  await expect(assign.getByRole("button", { name: "Assegna" })).toBeDisabled();
  await assign.getByRole("combobox", { name: "Contratto" }).click();
  await page.getByRole("option").first().click();
  await assign.getByRole("button", { name: "Assegna" }).click();
  await expect(page.getByText("Consumo assegnato.")).toBeVisible();
  await expect(assign).toBeHidden();
  expect(await unassigned()).toBe(before - 1);
  const waiting = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/utility-consumptions?status=pending&limit=100`)).json()).items as unknown[];
  await page.getByRole("button", { name: "Addebita i consumi" }).click();
  const run = page.getByRole("dialog", { name: "Addebitare i consumi?" });
  if (waiting.length > 0) await expect(run.getByRole("table", { name: "Consumi da addebitare" })).toBeVisible();
  else await expect(run.getByText("Nessun consumo in attesa.")).toBeVisible();
  await run.getByRole("button", { name: "Addebita" }).click();
  const done = page.getByRole("dialog", { name: "Consumi addebitati" });
  await expect(done.getByTestId("run-summary")).toContainText(/addebit/);
  const charged = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/utility-consumptions?status=charged&limit=100`)).json()).items as unknown[];
  if (waiting.length > 0) expect(charged.length).toBeGreaterThan(0);
  await done.getByRole("button", { name: "Chiudi" }).last().click();
  await expect(done).toBeHidden();

  // The utilities settings: a threshold typed in the desk's number format is kept in thousandths.
  await page.getByRole("tab", { name: "Impostazioni consumi" }).click();
  const power = page.getByRole("textbox", { name: "Soglia giornaliera elettricità (kWh)" });
  await power.fill("12,3456");
  await page.getByRole("button", { name: "Salva le impostazioni" }).click();
  await expect(page.getByText("Scrivi un numero con al massimo tre decimali.")).toBeVisible();
  await power.fill("42,5");
  await page.getByRole("button", { name: "Salva le impostazioni" }).click();
  await expect(page.getByText("Impostazioni dei consumi salvate.")).toBeVisible();
  const settings = await (await page.request.get(`/api/admin/v1/marinas/${marina}/utility-settings`)).json();
  expect(settings.power_daily_threshold_milli).toBe(42500);
  await checkPage(page, "upkeep-settings");
});

test("the meters are shown by their pedestals on the harbour map, and a pedestal lists its own", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  const meters = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/utility-meters?active=true&limit=200`)).json()).items as { pedestal_id?: string; code: string }[];
  const pedestal = meters.find((m) => m.pedestal_id)!.pedestal_id!;
  const own = meters.filter((m) => m.pedestal_id === pedestal);
  const maps = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/maps`)).json()).items as { id: string; kind: string }[];
  const water = await (await page.request.get(`/api/admin/v1/marinas/${marina}/maps/${maps.find((m) => m.kind === "water")!.id}`)).json();
  const stand = (water.pedestals as { id: string; code: string; meters: unknown[] }[]).find((p) => p.id === pedestal)!;

  await page.goto("/admin/demo/upkeep?tab=meters");
  await page.getByText("Sulla mappa").click();
  await expect(page).toHaveURL(/view=map/);
  const map = page.getByRole("group", { name: "Colonnine del porto con i loro contatori" });
  await expect(map.getByRole("button")).toHaveCount(water.pedestals.length);
  const button = map.getByRole("button", { name: new RegExp(`^Colonnina ${stand.code}: `) });
  await button.focus();
  await page.keyboard.press("Enter");
  await expect(button).toHaveAttribute("aria-pressed", "true");
  await expect(page).toHaveURL(new RegExp(`pedestal=${pedestal}`));
  const table = page.getByRole("table", { name: "Contatori" });
  await expect(table.getByRole("row")).toHaveCount(own.length + 1);
  for (const m of own) await expect(table.getByRole("row", { name: new RegExp(m.code) })).toBeVisible();
  await checkPage(page, "upkeep-meters-map");
});
