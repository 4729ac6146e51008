// The harbour master at the drawing board of the demo's water: a berth moved onto its
// neighbour is found by the check and the save is refused on both berths; put back, a pier of
// berths is generated along the quay, previewed, added and saved, and the map shows it. Then the
// concession's obligation is marked done. Grips stretch and turn a berth, a buoy field and a drawn
// surface area come from the other generators, and the settings, groups and concession record change.
import { expect, type Page } from "@playwright/test";
import { checkPage } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

interface MapDoc {
  id: string;
  version: number;
  berths: { id?: string; code: string; anchor: { x: number; y: number } }[];
  structures: { id?: string; code: string; kind: string }[];
}

async function signIn(
  page: Page,
  owner: string,
  password: string,
): Promise<void> {
  await page.goto("/admin/login");
  await page.getByLabel("E-mail").fill(owner);
  await page.getByLabel(/^Password/).fill(password);
  await page.getByRole("button", { name: "Accedi" }).click();
  await expect(page).toHaveURL(/\/admin\/demo$/);
}

async function apiGet<T>(page: Page, path: string): Promise<T> {
  const res = await page.request.get(path);
  expect(res.status(), await res.text()).toBe(200);
  return (await res.json()) as T;
}

test("an overlap is refused on its berths, and a generated pier is saved and drawn", async ({
  page,
  server,
}) => {
  await signIn(page, server.owner, server.password);
  const me = await apiGet<{ marinas: { id: string; slug: string }[] }>(
    page,
    "/api/admin/v1/auth/me",
  );
  const marinaId = me.marinas.find((m) => m.slug === "demo")!.id;
  const base = `/api/admin/v1/marinas/${marinaId}`;
  const maps = await apiGet<{ items: { id: string; kind: string }[] }>(
    page,
    `${base}/maps`,
  );
  const water = maps.items.find((m) => m.kind === "water")!;
  const before = await apiGet<MapDoc>(page, `${base}/maps/${water.id}`);
  const a1 = before.berths.find((b) => b.code === "A-1")!;
  const a2 = before.berths.find((b) => b.code === "A-2")!;

  await page.goto("/admin/demo/harbour");
  await page.getByRole("button", { name: "Modifica" }).click();
  const editor = page.getByTestId("map-editor");
  await expect(editor.locator("[data-kind=berth]")).toHaveCount(
    before.berths.length,
  );

  // A-2 moved onto A-1 through its fields: the check names both, on the list and on the map.
  await editor.getByRole("button", { name: "A-2", exact: true }).focus();
  await page.keyboard.press("Enter");
  const fields = page.getByTestId("element-fields");
  await expect(fields.getByLabel("Codice")).toHaveValue("A-2");
  const y = fields.getByLabel("Y (m)");
  await y.fill(String(a1.anchor.y / 100).replace(".", ","));
  await y.press("Enter");
  await page.getByRole("button", { name: "Verifica", exact: true }).click();
  const issues = page.getByTestId("map-issues");
  const overlap = issues
    .locator("li[data-severity=error]")
    .filter({ hasText: "Posti sovrapposti" });
  await expect(overlap).toHaveCount(1);
  await expect(overlap.getByText("A-1", { exact: true })).toBeVisible();
  await expect(overlap.getByText("A-2", { exact: true })).toBeVisible();
  await expect(editor.locator(`[data-edit="${a2.id}"]`)).toHaveAttribute(
    "data-flag",
    "error",
  );
  await expect(
    editor.getByRole("button", { name: "A-1, errore di verifica" }),
  ).toHaveCount(1);
  await checkPage(page, "harbour-edit-issues");

  // The save is refused with the same finding, and nothing is written.
  await page.getByRole("button", { name: "Salva la mappa" }).click();
  await expect(page.getByText("La mappa non supera la verifica")).toBeVisible();
  await expect(editor.locator(`[data-edit="${a1.id}"]`)).toHaveAttribute(
    "data-flag",
    "error",
  );
  expect((await apiGet<MapDoc>(page, `${base}/maps/${water.id}`)).version).toBe(
    before.version,
  );

  // Put back with the arrow keys (one grid step a press, ten with Shift), then a pier of
  // berths from the quay, previewed before it joins the drawing.
  await editor.locator(`[data-edit="${a2.id}"]`).focus();
  const steps = (a2.anchor.y - a1.anchor.y) / 50;
  for (let i = 0; i < steps; i++) await page.keyboard.press("ArrowDown");
  await expect(fields.getByLabel("Y (m)")).toHaveValue(
    String(a2.anchor.y / 100).replace(".", ","),
  );

  await page.getByRole("tab", { name: "Generatore" }).click();
  await page.getByLabel("Codice del pontile").fill("Z");
  await page.getByRole("combobox", { name: "Parte da" }).click();
  await page.getByRole("option", { name: "BANCHINA (banchina)" }).click();
  await page.getByLabel("Radice X (m)").fill("520");
  await page.getByLabel("Radice Y (m)").fill("30");
  await page.getByLabel("Prefisso dei codici").fill("Z-");
  await page.getByRole("button", { name: "Anteprima" }).click();
  const result = page.getByTestId("generator-result");
  await expect(result).toContainText("14 posti, 1 struttura, tratteggiati");
  await expect(
    page.getByTestId("generator-preview").locator("rect"),
  ).toHaveCount(14);
  await page.getByRole("button", { name: "Aggiungi alla mappa" }).click();
  await expect(editor.locator("[data-kind=berth]")).toHaveCount(
    before.berths.length + 14,
  );
  await page.getByRole("button", { name: "Salva la mappa" }).click();
  await expect(
    page.getByText(`Mappa salvata (versione ${before.version + 1})`),
  ).toBeVisible();

  const after = await apiGet<MapDoc>(page, `${base}/maps/${water.id}`);
  expect(after.version).toBe(before.version + 1);
  expect(after.berths).toHaveLength(before.berths.length + 14);
  expect(after.berths.find((b) => b.code === "A-2")!.anchor).toEqual(a2.anchor);
  expect(
    after.berths
      .filter((b) => b.code.startsWith("Z-"))
      .map((b) => b.code)
      .sort(),
  ).toEqual(Array.from({ length: 14 }, (_, i) => `Z-${i + 1}`).sort());
  expect(
    after.structures.some((s) => s.code === "Z" && s.kind === "pier"),
  ).toBe(true);

  // The live map draws the new berths.
  await page.getByRole("button", { name: "Chiudi l'editor" }).click();
  await expect(
    page.getByTestId("harbour-map").locator("[data-place]"),
  ).toHaveCount(before.berths.length + 14);
  await expect(
    page.getByRole("link", { name: "Stampa la mappa (PDF)" }),
  ).toHaveAttribute("href", new RegExp(`/maps/${water.id}/print`));
});

test("the concession's yearly obligation, marked done, falls due a year later; the dock's collectibles", async ({ page, server }) => {
  await signIn(page, server.owner, server.password);
  const me = await apiGet<{ marinas: { id: string; slug: string }[] }>(page, "/api/admin/v1/auth/me");
  const base = `/api/admin/v1/marinas/${me.marinas.find((m) => m.slug === "demo")!.id}`;
  await page.goto("/admin/demo/harbour");
  await page.locator("label").filter({ hasText: /^Concessione$/ }).click();
  await expect(page).toHaveURL(/view=concession/);
  const concession = page.getByTestId("concession");
  await expect(concession.getByText("Concessione demaniale marittima 12/2015")).toBeVisible();
  type Obligation = { id: string; description: string; due_on: string; recurrence: string };
  const obligations = await apiGet<{ items: Obligation[] }>(page, `${base}/concession/obligations`);
  const first = obligations.items.find((o) => o.recurrence === "yearly")!;
  await checkPage(page, "harbour-concession");
  await concession.getByRole("button", { name: `Segna fatto: ${first.description}` }).click();
  const dialog = page.getByRole("dialog", { name: "Segna come fatto" });
  await dialog.getByRole("button", { name: "Segna fatto" }).click();
  await expect(page.getByText("Adempimento segnato come fatto")).toBeVisible();
  const next = `${Number(first.due_on.slice(0, 4)) + 1}${first.due_on.slice(4)}`;
  const marked = await apiGet<{ items: Obligation[] }>(page, `${base}/concession/obligations`);
  expect(marked.items.find((o) => o.id === first.id)?.due_on).toBe(next);
  const [y, m, d] = next.split("-");
  await expect(concession.getByRole("row").filter({ hasText: first.description })).toContainText(`${d}/${m}/${y!.slice(2)}`);

  // The record itself: a new authority and fee, saved with its version; the surfaces stay.
  type Record = { version: number; authority: string; annual_fee_cents: number; surfaces: unknown[] };
  const held = await apiGet<Record>(page, `${base}/concession`);
  await concession.getByRole("button", { name: "Modifica la concessione" }).click();
  const edit = page.getByRole("dialog", { name: "Modifica la concessione" });
  await edit.getByLabel("Autorità").fill("Capitaneria di porto di Olbia");
  await edit.getByLabel(/^Canone annuo/).fill("abc");
  await edit.getByRole("button", { name: "Salva la concessione" }).click();
  await expect(edit.getByText("Scrivi il canone come importo")).toBeVisible();
  await edit.getByLabel(/^Canone annuo/).fill("12.345,67");
  await edit.getByRole("button", { name: "Salva la concessione" }).click();
  await expect(page.getByText("Concessione salvata")).toBeVisible();
  await expect(concession.getByText("Capitaneria di porto di Olbia")).toBeVisible();
  const changed = await apiGet<Record>(page, `${base}/concession`);
  expect(changed).toMatchObject({ version: held.version + 1, authority: "Capitaneria di porto di Olbia", annual_fee_cents: 1234567, surfaces: held.surfaces });

  // The dock's collectibles of tonight: the server's list, each row linking its customer.
  await page.locator("label").filter({ hasText: /^Da incassare$/ }).click();
  type Collectible = { number: string; customer_id: string; residual_cents: number };
  const due = await apiGet<{ items: Collectible[] }>(page, `${base}/collectibles?limit=50`);
  const table = page.getByTestId("collectibles").getByRole("table");
  await expect(table.locator("tbody tr")).toHaveCount(due.items.length);
  const row = table.getByRole("row").filter({ hasText: due.items[0]!.number });
  await expect(row.getByRole("link").first()).toHaveAttribute("href", `/admin/demo/registry/customers/${due.items[0]!.customer_id}`);
  await checkPage(page, "harbour-collect");
});

test("berths come in from a CSV after a dry run's report, the concession's outline from GeoJSON, and maps are imported, moved and deleted", async ({ page, server }) => {
  await signIn(page, server.owner, server.password);
  const me = await apiGet<{ marinas: { id: string; slug: string }[] }>(page, "/api/admin/v1/auth/me");
  const base = `/api/admin/v1/marinas/${me.marinas.find((m) => m.slug === "demo")!.id}`;
  const maps = await apiGet<{ items: { id: string; kind: string }[] }>(page, `${base}/maps`);
  const water = maps.items.find((m) => m.kind === "water")!;
  const before = await apiGet<MapDoc>(page, `${base}/maps/${water.id}`);

  await page.goto(`/admin/demo/harbour?map=${water.id}&view=edit`);
  await page.getByRole("tab", { name: "Importa" }).click();
  const csv = "codice;pontile;lunghezza;larghezza\nA-90;A;10;4\nA-91;A;10;4\nX-1;NOPE;10;4\nA-1;A;8;3\nA-90;A;10;4\n";
  await page.locator('input[type="file"][accept^=".csv"]').setInputFiles({ name: "posti.csv", mimeType: "text/csv", buffer: Buffer.from(csv) });
  await page.getByRole("button", { name: "Prova l'importazione" }).click();
  const report = page.getByTestId("csv-report");
  await expect(report).toContainText("5 righe: 1 da importare, 2 scartate, 2 doppie");
  await expect(report).toContainText("Riga 3: lato: lato non utilizzabile");
  await expect(report).toContainText("Riga 4: pontile: struttura sconosciuta");
  await expect(report).toContainText("Riga 5: codice A-1 già sulla mappa");
  await expect(report).toContainText("Riga 6: codice A-90 già nel file");
  await checkPage(page, "harbour-csv");
  await page.getByRole("button", { name: "Importa 1 posto" }).click();
  await expect(page.getByText("1 posto importato")).toBeVisible();
  await expect(page.getByTestId("map-editor").locator("[data-kind=berth]")).toHaveCount(before.berths.length + 1);
  const after = await apiGet<MapDoc>(page, `${base}/maps/${water.id}`);
  expect(after.version).toBe(before.version + 1);
  expect(after.berths.filter((b) => b.code === "A-90" || b.code === "A-91").map((b) => b.code)).toEqual(["A-90"]);

  // The concession's outline from a GeoJSON file, placed by the map's georeference, saved with the map.
  const geojson = { type: "Polygon", coordinates: [[[9.541, 40.909], [9.546, 40.909], [9.546, 40.907], [9.541, 40.907], [9.541, 40.909]]] };
  const converted = page.waitForResponse((r) => r.url().endsWith("/concession/geojson"));
  await page.locator('input[type="file"][accept^=".geojson"]').setInputFiles({
    name: "concessione.geojson",
    mimeType: "application/geo+json",
    buffer: Buffer.from(JSON.stringify(geojson)),
  });
  expect((await converted).status()).toBe(200);
  await expect(page.getByTestId("concession-outline")).toHaveCount(1);
  await page.getByRole("button", { name: "Salva la mappa" }).click();
  await expect(page.getByText(`Mappa salvata (versione ${after.version + 1})`)).toBeVisible();
  const outlined = await apiGet<MapDoc & { concession_outline: { x: number; y: number }[] | null }>(page, `${base}/maps/${water.id}`);
  expect(outlined.concession_outline!.length).toBeGreaterThanOrEqual(4);

  // A plan image under the drawing, calibrated by two points: pixel (0, 0) at (10 m, 20 m) and
  // pixel (1, 0) ten metres further down the map, so a pixel is 10 m and the image turns 90°.
  const png = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==", "base64");
  await page.getByRole("tab", { name: "Importa" }).click();
  await page.locator('input[type="file"][accept^="image/png"]').setInputFiles({ name: "pianta.png", mimeType: "image/png", buffer: png });
  const calibration = page.getByTestId("calibration");
  await expect(calibration).toBeVisible();
  for (const [label, value] of [
    ["Punto 1: X immagine (px)", "0"],
    ["Punto 1: Y immagine (px)", "0"],
    ["Punto 1: X mappa (m)", "10"],
    ["Punto 1: Y mappa (m)", "20"],
    ["Punto 2: X immagine (px)", "1"],
    ["Punto 2: Y immagine (px)", "0"],
    ["Punto 2: X mappa (m)", "10"],
    ["Punto 2: Y mappa (m)", "30"],
  ] as const) {
    await calibration.getByLabel(label).fill(value);
  }
  await calibration.getByRole("button", { name: "Applica la calibrazione" }).click();
  await expect(page.getByText("Immagine calibrata")).toBeVisible();
  await page.getByRole("button", { name: "Salva la mappa" }).click();
  await expect(page.getByText(`Mappa salvata (versione ${after.version + 2})`)).toBeVisible();
  const planned = await apiGet<{ background: { origin: { x: number; y: number }; rotation_dd: number; scale_mcm_per_px: number } | null }>(page, `${base}/maps/${water.id}`);
  expect(planned.background).toMatchObject({ origin: { x: 1000, y: 2000 }, rotation_dd: 900, scale_mcm_per_px: 1_000_000 });

  // A map exported and imported again comes back as a new map, which the server will not delete
  // while it holds elements.
  const parking = maps.items.find((m) => m.kind === "parking")!;
  const exported = await page.request.get(`${base}/maps/${parking.id}/export?format=json`);
  expect(exported.status()).toBe(200);
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.getByRole("button", { name: "Importa una mappa (JSON)" }).click()]);
  await chooser.setFiles({ name: "parcheggi.json", mimeType: "application/json", buffer: Buffer.from(await exported.body()) });
  await expect(page.getByText("Mappa «Parcheggi e box» importata")).toBeVisible();
  const withCopy = await apiGet<{ items: { id: string }[] }>(page, `${base}/maps`);
  expect(withCopy.items).toHaveLength(maps.items.length + 1);
  const copy = withCopy.items.at(-1)!.id;
  await expect(page).toHaveURL(new RegExp(`map=${copy}`));
  await page.getByRole("button", { name: "Elimina la mappa" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Elimina la mappa" }).click();
  await expect(page.getByRole("alert").filter({ hasText: "Richiesta:" })).toBeVisible();
  expect((await apiGet<{ items: { id: string }[] }>(page, `${base}/maps`)).items.map((m) => m.id)).toContain(copy);

  // A new map joins the list last, moves one place earlier, and goes again.
  await page.getByRole("button", { name: "Nuova mappa" }).click();
  const dialog = page.getByRole("dialog", { name: "Nuova mappa" });
  await dialog.getByLabel("Nome (italiano)").fill("Pontile prova");
  await dialog.getByRole("button", { name: "Crea la mappa" }).click();
  await expect(page.getByText("Mappa «Pontile prova» creata")).toBeVisible();
  const listed = await apiGet<{ items: { id: string; name: { it: string } }[] }>(page, `${base}/maps`);
  const created = listed.items.find((m) => m.name.it === "Pontile prova")!;
  expect(listed.items.at(-1)!.id).toBe(created.id);
  await expect(page).toHaveURL(new RegExp(`map=${created.id}`));
  await page.getByRole("button", { name: "Sposta prima" }).click();
  await expect
    .poll(async () => (await apiGet<{ items: { id: string }[] }>(page, `${base}/maps`)).items.map((m) => m.id).indexOf(created.id))
    .toBe(listed.items.length - 2);
  await page.getByRole("button", { name: "Elimina la mappa" }).click();
  await page.getByRole("dialog", { name: "Eliminare «Pontile prova»?" }).getByRole("button", { name: "Elimina la mappa" }).click();
  await expect(page.getByText("Mappa «Pontile prova» eliminata")).toBeVisible();
  const left = await apiGet<{ items: { id: string }[] }>(page, `${base}/maps`);
  expect(left.items.map((m) => m.id)).not.toContain(created.id);
});

test("a berth is stretched and turned by its grips and by R, a buoy field is previewed, added and saved, and a surface area drawn by clicks", async ({ page, server }) => {
  await signIn(page, server.owner, server.password);
  const me = await apiGet<{ marinas: { id: string; slug: string }[] }>(page, "/api/admin/v1/auth/me");
  const base = `/api/admin/v1/marinas/${me.marinas.find((m) => m.slug === "demo")!.id}`;
  const maps = await apiGet<{ items: { id: string; kind: string }[] }>(page, `${base}/maps`);
  const water = maps.items.find((m) => m.kind === "water")!;
  const before = await apiGet<{ berths: { id: string; code: string; length_cm: number; rotation_dd: number }[] }>(page, `${base}/maps/${water.id}`);
  const a1 = before.berths.find((b) => b.code === "A-1")!;

  await page.goto(`/admin/demo/harbour?map=${water.id}&view=edit`);
  const editor = page.getByTestId("map-editor");
  await editor.locator(`[data-edit="${a1.id}"]`).focus();
  await page.keyboard.press("Enter");
  const fields = page.getByTestId("element-fields");
  const metres = (cm: number) => String(cm / 100).replace(".", ",");
  await expect(fields.getByLabel("Lunghezza (m)")).toHaveValue(metres(a1.length_cm));
  // Zoomed in with the wheel over the berth, as one does to work on one berth.
  for (let i = 0; i < 6; i++) {
    const b = (await editor.locator(`[data-edit="${a1.id}"]`).boundingBox())!;
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    await page.mouse.wheel(0, -400);
  }
  const grips = editor.getByTestId("grips");
  await expect(grips.locator("[data-handle]")).toHaveCount(3);

  // The far-end grip dragged outwards, along the berth (towards the turn grip), lengthens it.
  const centre = async (handle: string) => {
    const b = (await grips.locator(`[data-handle=${handle}]`).boundingBox())!;
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  };
  const end = await centre("length");
  const turn = await centre("rotate");
  await page.mouse.move(end.x, end.y);
  await page.mouse.down();
  await page.mouse.move(end.x + (turn.x - end.x) * 0.8, end.y + (turn.y - end.y) * 0.8, { steps: 4 });
  await page.mouse.up();
  const valueOf = async (label: string) => Number((await fields.getByLabel(label).inputValue()).replace(",", "."));
  await expect.poll(async () => (await valueOf("Lunghezza (m)")) * 100).toBeGreaterThan(a1.length_cm);
  await expect(page.getByText("Modifiche non salvate")).toBeVisible();

  // The turn grip dragged to one side turns the berth in whole 5° steps; R turns it 5° more.
  const t0 = await centre("rotate");
  const e0 = await centre("length");
  await page.mouse.move(t0.x, t0.y);
  await page.mouse.down();
  await page.mouse.move(e0.x + (t0.y - e0.y) * 3, e0.y + (t0.x - e0.x) * 3, { steps: 4 });
  await page.mouse.up();
  await expect.poll(() => valueOf("Rotazione (°)")).not.toBe(a1.rotation_dd / 10);
  const turned = await valueOf("Rotazione (°)");
  expect(turned % 5).toBe(0);
  await editor.locator(`[data-edit="${a1.id}"]`).focus();
  await page.keyboard.press("r");
  await expect(fields.getByLabel("Rotazione (°)")).toHaveValue(String((turned + 5) % 360));

  // Put back through the fields, then a field of buoys in free water, previewed as circles.
  for (const [label, value] of [
    ["Lunghezza (m)", metres(a1.length_cm)],
    ["Rotazione (°)", String(a1.rotation_dd / 10)],
  ] as const) {
    await fields.getByLabel(label).fill(value);
    await fields.getByLabel(label).press("Enter");
  }
  // A-1 joins the transit group from its fields; the save below carries it.
  await fields.getByLabel("Gruppi").click();
  await page.getByRole("option", { name: /^TRANSITI/ }).click();
  await page.keyboard.press("Escape");
  await page.getByRole("tab", { name: "Generatore" }).click();
  const form = page.getByRole("form", { name: "Genera elementi" });
  await form.getByRole("combobox", { name: "Cosa generare" }).click();
  await page.getByRole("option", { name: "Campo boe" }).click();
  for (const [label, value] of [
    ["Angolo X (m)", "460"],
    ["Angolo Y (m)", "150"],
    ["Larghezza (m)", "100"],
    ["Altezza (m)", "100"],
    ["Raggio di rotazione (m)", "10"],
    ["Prefisso dei codici", "BO-"],
  ] as const) {
    await form.getByLabel(label).fill(value);
  }
  await form.getByRole("button", { name: "Anteprima" }).click();
  await expect(page.getByTestId("generator-result")).toContainText("25 posti, tratteggiati");
  await expect(page.getByTestId("generator-preview").locator("circle")).toHaveCount(25);
  await checkPage(page, "harbour-edit-buoys");
  await form.getByRole("button", { name: "Aggiungi alla mappa" }).click();
  await page.getByRole("button", { name: "Salva la mappa" }).click();
  await expect(page.getByText(/Mappa salvata \(versione \d+\)/)).toBeVisible();

  // A surface area from an outline drawn by three clicks on the water, previewed whole.
  await form.getByRole("combobox", { name: "Cosa generare" }).click();
  await page.getByRole("option", { name: "Area a superficie" }).click();
  await form.getByLabel("Codice dell'area").fill("SUP");
  await form.getByRole("button", { name: "Disegna il contorno sulla mappa" }).click();
  await editor.focus();
  await page.keyboard.press("0");
  const box = (await editor.boundingBox())!;
  for (const [fx, fy] of [
    [0.8, 0.66],
    [0.88, 0.66],
    [0.84, 0.74],
  ]) {
    await page.mouse.click(box.x + box.width * fx!, box.y + box.height * fy!);
  }
  await expect(editor.getByTestId("drawn-outline").locator("circle")).toHaveCount(3);
  await expect(form.getByText("Contorno disegnato: 3 punti")).toBeVisible();
  const generated = page.waitForResponse((r) => r.url().endsWith("/generate"));
  await form.getByRole("button", { name: "Anteprima" }).click();
  const made = (await (await generated).json()) as { elements: { dynamic_areas: { code: string; kind: string; outline: unknown[] }[] } };
  expect(made.elements.dynamic_areas).toHaveLength(1);
  expect(made.elements.dynamic_areas[0]).toMatchObject({ code: "SUP", kind: "surface" });
  expect(made.elements.dynamic_areas[0]!.outline).toHaveLength(3);
  await expect(page.getByTestId("generator-result")).toContainText("1 area, tratteggiati");

  const after = await apiGet<{ berths: { code: string; mooring_type: string; swing_radius_cm?: number; length_cm: number; rotation_dd: number }[] }>(
    page,
    `${base}/maps/${water.id}`,
  );
  const buoys = after.berths.filter((b) => b.code.startsWith("BO-"));
  expect(buoys).toHaveLength(25);
  expect(buoys.every((b) => b.mooring_type === "buoy" && b.swing_radius_cm === 1000)).toBe(true);
  expect(after.berths.find((b) => b.code === "A-1")).toMatchObject({ length_cm: a1.length_cm, rotation_dd: a1.rotation_dd });
  const transit = (await apiGet<{ items: { id: string; code: string }[] }>(page, `${base}/berth-groups`)).items.find((g) => g.code === "TRANSITI")!;
  expect((after.berths.find((b) => b.code === "A-1") as unknown as { group_ids: string[] }).group_ids).toContain(transit.id);
});

test("the harbour's length tolerance is changed and saved, and a berth group is created, renamed and deleted", async ({ page, server }) => {
  await signIn(page, server.owner, server.password);
  const me = await apiGet<{ marinas: { id: string; slug: string }[] }>(page, "/api/admin/v1/auth/me");
  const base = `/api/admin/v1/marinas/${me.marinas.find((m) => m.slug === "demo")!.id}`;
  type Settings = { version: number; loa_tolerance_cm: number; price_class_rule: { bands: unknown[] } };
  const before = await apiGet<Settings>(page, `${base}/harbor-settings`);
  await page.goto("/admin/demo/harbour?view=settings");
  const panel = page.getByTestId("harbour-settings");
  await panel.getByRole("button", { name: "Modifica le impostazioni" }).click();
  const tolerance = before.loa_tolerance_cm + 10;
  await panel.getByLabel("Tolleranza sulla lunghezza (m)").fill(String(tolerance / 100).replace(".", ","));
  await panel.getByRole("button", { name: "Salva le impostazioni" }).click();
  await expect(page.getByText("Impostazioni del porto salvate")).toBeVisible();
  await expect(panel.getByText(`${String(tolerance / 100).replace(".", ",")} m`, { exact: true })).toBeVisible();
  const after = await apiGet<Settings>(page, `${base}/harbor-settings`);
  expect(after).toMatchObject({ version: before.version + 1, loa_tolerance_cm: tolerance });
  expect(after.price_class_rule.bands).toEqual(before.price_class_rule.bands);

  // A group: created, renamed through its dialog, then deleted after the question.
  await panel.getByRole("button", { name: "Nuovo gruppo" }).click();
  let dialog = page.getByRole("dialog", { name: "Nuovo gruppo" });
  await dialog.getByLabel("Codice").fill("PROVA");
  await dialog.getByLabel("Nome (italiano)").fill("Posti di prova");
  await dialog.getByRole("button", { name: "Crea il gruppo" }).click();
  await expect(page.getByText("Gruppo PROVA creato")).toBeVisible();
  const row = panel.getByRole("row").filter({ hasText: "PROVA" });
  await expect(row).toContainText("Posti di prova");
  await checkPage(page, "harbour-settings");
  await row.getByRole("button", { name: "Modifica il gruppo PROVA" }).click();
  dialog = page.getByRole("dialog", { name: "Modifica il gruppo PROVA" });
  await dialog.getByLabel("Nome (italiano)").fill("Posti d'inverno");
  await dialog.getByRole("button", { name: "Salva il gruppo" }).click();
  await expect(page.getByText("Gruppo PROVA salvato")).toBeVisible();
  await expect(row).toContainText("Posti d'inverno");
  type Groups = { items: { code: string; name: { it: string }; version: number }[] };
  expect((await apiGet<Groups>(page, `${base}/berth-groups`)).items.find((g) => g.code === "PROVA")).toMatchObject({ name: { it: "Posti d'inverno" }, version: 2 });
  await row.getByRole("button", { name: "Elimina il gruppo PROVA" }).click();
  await page.getByRole("dialog", { name: "Eliminare il gruppo PROVA?" }).getByRole("button", { name: "Elimina il gruppo" }).click();
  await expect(page.getByText("Gruppo PROVA eliminato")).toBeVisible();
  await expect(row).toHaveCount(0);
  expect((await apiGet<Groups>(page, `${base}/berth-groups`)).items.map((g) => g.code)).not.toContain("PROVA");
});
