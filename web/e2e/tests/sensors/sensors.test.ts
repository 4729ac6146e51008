// The office's sensor watch: the lens marks where sensors disagree with the bookings as the
// server computes it; a device's key is rotated and the new key shown once; a device's history
// is charted; the settings are read and saved.
import { expect } from "@playwright/test";
import { checkPage, marinaId, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

interface Entry {
  code: string;
  discrepancy: boolean;
  physical: string;
}

test("the watch marks where the demo's sensors disagree with its bookings, with the alerts to act on", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  const map = await (await page.request.get(`/api/admin/v1/marinas/${marina}/sensors/map`)).json();
  const entries = map.entries as Entry[];
  const seen = entries.filter((e) => e.discrepancy && e.physical === "occupied");
  const empty = entries.filter((e) => e.discrepancy && e.physical === "free");
  expect(seen.length + empty.length, "the demo has sensors that disagree with the bookings").toBeGreaterThan(0);

  await page.goto("/admin/demo/sensors");
  await expect(page.getByRole("heading", { level: 1, name: "Sensori" })).toBeVisible();
  const lens = page.getByRole("group", { name: /^Sensori sulla mappa del porto/ });
  await expect(lens.getByRole("button")).toHaveCount(entries.length);
  for (const e of seen) await expect(lens.getByRole("button", { name: `${e.code}: Barca vista, nessuna prenotazione`, exact: false })).toHaveAttribute("data-verdict", "seen_unbooked");
  for (const e of empty) await expect(lens.getByRole("button", { name: `${e.code}: Prenotato ma vuoto`, exact: false })).toHaveAttribute("data-verdict", "booked_empty");
  const listed = page.getByTestId("watch-mismatches").getByRole("listitem");
  await expect(listed).toHaveCount(seen.length + empty.length);
  // Choosing a sensor on the lens marks it, by keyboard too.
  const first = lens.getByRole("button", { name: new RegExp(`^${(seen[0] ?? empty[0])!.code}:`) });
  await first.focus();
  await page.keyboard.press("Enter");
  await expect(first).toHaveAttribute("aria-pressed", "true");
  const alerts = await (await page.request.get(`/api/admin/v1/marinas/${marina}/sensors/alerts?status=open&limit=50`)).json();
  const table = page.getByRole("table", { name: "Allarmi" });
  await expect(table.getByRole("row")).toHaveCount((alerts.items as unknown[]).length + 1);
  await checkPage(page, "sensors-watch");
});

test("a device's key is rotated and shown once, its history charted, the settings saved", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  // A device's key: rotating asks first, then shows the new key once.
  await page.goto("/admin/demo/sensors?tab=devices");
  const devices = page.getByRole("table", { name: "Sensori" });
  await expect(devices.getByRole("row").nth(1)).toBeVisible();
  await checkPage(page, "sensors-devices");
  const row = devices.getByRole("row").nth(1);
  const code = (await row.getByRole("cell").first().innerText()).trim();
  await row.getByRole("button", { name: `Nuova chiave: ${code}` }).click();
  const ask = page.getByRole("dialog", { name: `Nuova chiave per ${code}?` });
  await ask.getByRole("button", { name: "Nuova chiave" }).click();
  const secret = page.getByRole("dialog", { name: `La nuova chiave di ${code}` });
  await expect(secret.getByText("non verrà più mostrata")).toBeVisible();
  const key = (await secret.getByTestId("secret-once").innerText()).trim();
  expect(key.length).toBeGreaterThan(16);
  await checkPage(page, "sensors-key");
  await secret.getByRole("button", { name: "Ho copiato la chiave" }).click();
  await expect(secret).toBeHidden();
  // Gone once closed: neither the page nor the device's record carries it.
  await expect(page.getByText(key)).toHaveCount(0);
  const list = await (await page.request.get(`/api/admin/v1/marinas/${marina}/sensors/devices?limit=50`)).json();
  expect(JSON.stringify(list)).not.toContain(key);
  await expect(row.getByRole("cell").nth(6)).toContainText(/In sostituzione|Attiva/);

  // The device's history as a chart of what it saw against what was booked.
  await row.getByRole("button", { name: `Apri ${code}` }).click();
  const drawer = page.getByRole("dialog", { name: new RegExp(`^Storia di ${code}`) });
  await expect(drawer.getByRole("img", { name: /Notte per notte/ })).toBeVisible();
  await expect(drawer.locator("svg path").first()).toBeVisible();
  await checkPage(page, "sensors-history");
  await page.keyboard.press("Escape");

  // The settings, saved with their version.
  await page.getByRole("tab", { name: "Impostazioni" }).click();
  const battery = page.getByRole("textbox", { name: "Batteria scarica sotto (%)" });
  await expect(battery).not.toHaveValue("");
  await battery.fill("22");
  await checkPage(page, "sensors-settings");
  await page.getByRole("button", { name: "Salva le impostazioni" }).click();
  await expect(page.getByText("Impostazioni dei sensori salvate.")).toBeVisible();
  const stored = await (await page.request.get(`/api/admin/v1/marinas/${marina}/sensors/settings`)).json();
  expect(stored.battery_low_pct).toBe(22);
});

test("a sensor is registered on a free berth with its first key shown once, then changed; a source is added and renamed keeping its secret", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  const devices = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/sensors/devices?limit=200`)).json()).items as { resource_id: string; active: boolean }[];
  const watched = new Set(devices.filter((d) => d.active).map((d) => d.resource_id));
  const berths = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/berths?limit=200`)).json()).items as { id: string; code: string }[];
  const free = berths.find((b) => !watched.has(b.id))!;
  expect(free, "the demo has a berth without a sensor").toBeDefined();

  await page.goto("/admin/demo/sensors?tab=devices");
  await page.getByRole("button", { name: "Nuovo sensore" }).click();
  const dialog = page.getByRole("dialog", { name: "Nuovo sensore" });
  await dialog.getByRole("button", { name: "Crea" }).click();
  await expect(dialog.getByText("Obbligatorio").first()).toBeVisible();
  await dialog.getByRole("textbox", { name: "Codice" }).fill("S-PROVA");
  await dialog.getByRole("textbox", { name: "Identificativo del dispositivo" }).fill("eui-prova-01");
  await dialog.getByRole("combobox", { name: "Posto barca" }).fill(free.code);
  await page.getByRole("option", { name: free.code, exact: true }).click();
  await dialog.getByRole("combobox", { name: "Trasmette" }).click();
  await page.getByRole("option", { name: /^Tramite il gateway/ }).first().click();
  await checkPage(page, "sensors-new-device");
  await dialog.getByRole("button", { name: "Crea" }).click();
  // The first key, once.
  const secret = page.getByRole("dialog", { name: "La nuova chiave di S-PROVA" });
  const key = (await secret.getByTestId("secret-once").innerText()).trim();
  expect(key.length).toBeGreaterThan(16);
  await secret.getByRole("button", { name: "Ho copiato la chiave" }).click();
  await expect(page.getByText(key)).toHaveCount(0);
  const table = page.getByRole("table", { name: "Sensori" });
  const row = table.getByRole("row", { name: /S-PROVA/ });
  await expect(row).toContainText(free.code);

  // Changed from its record: the model, and switched off.
  await row.getByRole("button", { name: "Apri S-PROVA" }).click();
  await page.getByRole("dialog", { name: /^Storia di S-PROVA/ }).getByRole("button", { name: "Modifica" }).click();
  const edit = page.getByRole("dialog", { name: "Modifica il sensore S-PROVA" });
  await edit.getByRole("textbox", { name: "Modello" }).fill("UX-200");
  await edit.getByRole("checkbox", { name: "Attivo" }).uncheck();
  await edit.getByRole("button", { name: "Salva" }).click();
  await expect(page.getByText("S-PROVA salvato.")).toBeVisible();
  const after = ((await (await page.request.get(`/api/admin/v1/marinas/${marina}/sensors/devices?limit=200`)).json()).items as { code: string; model: string; active: boolean; gateway_id?: string }[]).find((d) => d.code === "S-PROVA")!;
  expect(after).toMatchObject({ model: "UX-200", active: false });
  expect(after.gateway_id).toBeTruthy();
  await page.keyboard.press("Escape");

  // A source of the installed driver, its secret typed once and never shown back.
  await page.getByRole("tab", { name: "Sorgenti" }).click();
  await page.getByRole("button", { name: "Nuova sorgente" }).click();
  const source = page.getByRole("dialog", { name: "Nuova sorgente" });
  await source.getByRole("textbox", { name: "Nome" }).fill("Sorgente di prova");
  await source.getByRole("textbox", { name: "Intervallo (secondi)" }).fill("120");
  const list = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/sensors/sources`)).json()) as { drivers: { public_keys: string[]; secret_keys: string[] }[] };
  const driver = list.drivers[0]!;
  for (const k of driver.public_keys) await source.getByRole("textbox", { name: k, exact: true }).fill("pontile-b");
  for (const k of driver.secret_keys) await source.getByLabel(k, { exact: true }).fill("segreto-di-prova");
  await checkPage(page, "sensors-new-source");
  await source.getByRole("button", { name: "Crea" }).click();
  await expect(page.getByText("Sorgente di prova salvato.")).toBeVisible();
  const sources = page.getByRole("table", { name: "Sorgenti di dati" });
  await sources.getByRole("row", { name: /Sorgente di prova/ }).getByRole("button", { name: /^Modifica/ }).click();
  const rename = page.getByRole("dialog", { name: /^Modifica la sorgente/ });
  await expect(rename.getByText("Una configurazione è salvata")).toBeVisible();
  await rename.getByRole("textbox", { name: "Nome" }).fill("Sorgente pontile B");
  await rename.getByRole("button", { name: "Salva" }).click();
  await expect(sources.getByRole("row", { name: /Sorgente pontile B/ })).toBeVisible();
  const stored = ((await (await page.request.get(`/api/admin/v1/marinas/${marina}/sensors/sources`)).json()).items as { name: string; config_set: boolean; config_public: Record<string, string>; poll_seconds: number }[]).find((s) => s.name === "Sorgente pontile B")!;
  expect(stored).toMatchObject({ config_set: true, poll_seconds: 120 });
  for (const k of driver.public_keys) expect(stored.config_public[k]).toBe("pontile-b");
  expect(JSON.stringify(stored)).not.toContain("segreto-di-prova");
});

test("a sensor is placed on a stretch of a quay, an overlapping stretch refused first, and another on one socket of a pedestal", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  type Device = { code: string; resource_type: string; resource_id: string; resource_code?: string; from_cm?: number; to_cm?: number; pedestal_socket?: string; active: boolean };
  const devices = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/sensors/devices?limit=200`)).json()).items as Device[];
  const maps = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/maps`)).json()).items as { id: string }[];
  const docs = await Promise.all(maps.map(async (m) => (await page.request.get(`/api/admin/v1/marinas/${marina}/maps/${m.id}`)).json()));
  type Area = { id: string; code: string; kind: string; active?: boolean; from_cm?: number; to_cm?: number };
  const areas = docs.flatMap((d) => d.dynamic_areas as Area[]).filter((a) => a.kind === "linear" && a.active !== false);
  const pedestals = docs.flatMap((d) => d.pedestals as { id: string; code: string; sockets?: { code: string }[] }[]);
  const onArea = devices.find((d) => d.active && d.resource_type === "dynamic_area")!;
  expect(onArea, "the demo has a sensor on a stretch of quay").toBeDefined();
  const freeArea = areas.find((a) => !devices.some((d) => d.active && d.resource_id === a.id))!;
  expect(freeArea, "the demo has a linear area without sensors").toBeDefined();
  const watched = new Set(devices.filter((d) => d.active && d.resource_type === "pedestal").map((d) => d.resource_id));
  const pedestal = pedestals.find((p) => !watched.has(p.id) && (p.sockets ?? []).length > 1)!;
  const socket = pedestal.sockets![1]!.code;

  await page.goto("/admin/demo/sensors?tab=devices");
  await page.getByRole("button", { name: "Nuovo sensore" }).click();
  const dialog = page.getByRole("dialog", { name: "Nuovo sensore" });
  await dialog.getByRole("textbox", { name: "Codice" }).fill("S-TRATTO");
  await dialog.getByRole("textbox", { name: "Identificativo del dispositivo" }).fill("eui-tratto-01");
  await dialog.getByRole("radiogroup").getByText("Tratto di banchina", { exact: true }).click();
  await dialog.getByRole("combobox", { name: "Tratto di banchina" }).click();
  await page.getByRole("option", { name: new RegExp(`^${onArea.resource_code}\\b`) }).click();
  // The form's own check of the stretch, then the server's refusal of one that overlaps.
  await dialog.getByRole("button", { name: "Crea" }).click();
  await expect(dialog.getByText("Indica inizio e fine del tratto.")).toBeVisible();
  const mid = (onArea.from_cm! + onArea.to_cm!) / 200;
  await dialog.getByRole("textbox", { name: "Inizio (m)" }).fill(String(mid));
  await dialog.getByRole("textbox", { name: "Fine (m)" }).fill(String(mid + 5));
  await checkPage(page, "sensors-new-stretch");
  await dialog.getByRole("button", { name: "Crea" }).click();
  await expect(page.getByText("Il tratto si sovrappone a quello di un altro sensore")).toBeVisible();
  await expect(dialog).toBeVisible();
  // The free area takes the stretch; the table names it with its metres.
  await dialog.getByRole("combobox", { name: "Tratto di banchina" }).click();
  await page.getByRole("option", { name: new RegExp(`^${freeArea.code}\\b`) }).click();
  await dialog.getByRole("textbox", { name: "Inizio (m)" }).fill("10");
  await dialog.getByRole("textbox", { name: "Fine (m)" }).fill("25,5");
  await dialog.getByRole("button", { name: "Crea" }).click();
  await page.getByRole("dialog", { name: "La nuova chiave di S-TRATTO" }).getByRole("button", { name: "Ho copiato la chiave" }).click();
  const table = page.getByRole("table", { name: "Sensori" });
  await expect(table.getByRole("row", { name: /S-TRATTO/ })).toContainText(`${freeArea.code} 10–25,5 m`);

  // One socket of a pedestal nobody watches.
  await page.getByRole("button", { name: "Nuovo sensore" }).click();
  await dialog.getByRole("textbox", { name: "Codice" }).fill("S-PRESA");
  await dialog.getByRole("textbox", { name: "Identificativo del dispositivo" }).fill("eui-presa-01");
  await dialog.getByRole("radiogroup").getByText("Colonnina", { exact: true }).click();
  await dialog.getByRole("combobox", { name: "Colonnina" }).fill(pedestal.code);
  await page.getByRole("option", { name: new RegExp(`^${pedestal.code}\\b`) }).click();
  await dialog.getByRole("combobox", { name: "Presa" }).click();
  await page.getByRole("option", { name: socket, exact: true }).click();
  await checkPage(page, "sensors-new-pedestal");
  await dialog.getByRole("button", { name: "Crea" }).click();
  await page.getByRole("dialog", { name: "La nuova chiave di S-PRESA" }).getByRole("button", { name: "Ho copiato la chiave" }).click();
  await expect(table.getByRole("row", { name: /S-PRESA/ })).toContainText(`${pedestal.code} · ${socket}`);

  const saved = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/sensors/devices?limit=200`)).json()).items as Device[];
  expect(saved.find((d) => d.code === "S-TRATTO")).toMatchObject({ resource_type: "dynamic_area", resource_id: freeArea.id, from_cm: 1000, to_cm: 2550 });
  expect(saved.find((d) => d.code === "S-PRESA")).toMatchObject({ resource_type: "pedestal", resource_id: pedestal.id, pedestal_socket: socket });
});

test("a sensor's own point on the map is set from its record and shown on the watch lens", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  type Device = { id: string; code: string; active: boolean; x_cm: number; y_cm: number };
  const firstPage = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/sensors/devices?limit=50`)).json()).items as Device[];
  const device = firstPage.find((d) => d.active)!;
  expect(device, "the demo has an active sensor").toBeDefined();
  const m = (cm: number) => new Intl.NumberFormat("it-IT", { maximumFractionDigits: 2 }).format(cm / 100);

  await page.goto(`/admin/demo/sensors?tab=devices&device=${device.id}`);
  const drawer = page.getByRole("dialog", { name: new RegExp(`^Storia di ${device.code}`) });
  await expect(drawer.getByTestId("sensor-point")).toHaveText(`Sulla mappa a X ${m(device.x_cm)} m, Y ${m(device.y_cm)} m`);
  await drawer.getByRole("button", { name: "Modifica" }).click();
  const edit = page.getByRole("dialog", { name: `Modifica il sensore ${device.code}` });
  const x = edit.getByRole("textbox", { name: "X (m)" });
  const y = edit.getByRole("textbox", { name: "Y (m)" });
  await expect(x).toHaveValue(m(device.x_cm));
  // One coordinate alone is refused before it leaves.
  await y.fill("");
  await edit.getByRole("button", { name: "Salva" }).click();
  await expect(edit.getByText("Indica entrambe le coordinate o nessuna.")).toBeVisible();
  const moved = { x_cm: device.x_cm + 250, y_cm: device.y_cm + 125 };
  await x.fill(m(moved.x_cm));
  await y.fill(m(moved.y_cm));
  const patched = page.waitForResponse((r) => r.request().method() === "PATCH" && r.url().includes(`/sensors/devices/${device.id}`));
  await edit.getByRole("button", { name: "Salva" }).click();
  expect(await (await patched).json()).toMatchObject(moved);
  await expect(page.getByText(`${device.code} salvato.`)).toBeVisible();
  await expect(drawer.getByTestId("sensor-point")).toHaveText(`Sulla mappa a X ${m(moved.x_cm)} m, Y ${m(moved.y_cm)} m`);
  const after = ((await (await page.request.get(`/api/admin/v1/marinas/${marina}/sensors/devices?limit=50`)).json()).items as Device[]).find((d) => d.id === device.id)!;
  expect(after).toMatchObject(moved);

  // The lens draws it at its new point, chosen.
  await drawer.getByRole("button", { name: "Mostra sulla mappa" }).click();
  await expect(page).toHaveURL(/tab=watch/);
  const mark = page.getByRole("group", { name: /^Sensori sulla mappa del porto/ }).getByRole("button", { name: new RegExp(`^${device.code}:`) });
  await expect(mark).toHaveAttribute("aria-pressed", "true");
  await expect(mark.locator("text").first()).toHaveAttribute("x", String(moved.x_cm));
  await checkPage(page, "sensors-watch-chosen");
});
