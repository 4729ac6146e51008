// The rest of the drawing board: a pedestal moved by the keys and a new one added, and the
// water map's georeference changed point by point (a triangle of three points, refused when
// they lie on one line); a parking place dragged, a surface area moved by the keys (refused
// while boats are stored in it), a land outline drawn by clicks and reshaped by one corner and
// the map renamed, each saved and read back from the server; the concession's obligations
// added and deleted.
import { expect, type Page } from "@playwright/test";
import { checkPage, csrf, euros, marinaId } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

type P = { x: number; y: number };
interface Doc {
  id: string;
  version: number;
  pedestals: { id: string; code: string; position: P }[];
  land_resources: { id: string; code: string; anchor: P }[];
  dynamic_areas: { id: string; code: string; outline?: P[] }[];
  land_polygons: P[][];
  georef: { points: (P & { lat_e7: number; lon_e7: number })[] } | null;
}

async function signIn(page: Page, owner: string, password: string): Promise<void> {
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

/** The maps of the demo marina by kind, and a way to read one back. */
async function demoMaps(page: Page) {
  const base = `/api/admin/v1/marinas/${await marinaId(page)}`;
  const maps = await apiGet<{ items: { id: string; kind: string }[] }>(page, `${base}/maps`);
  const byKind = (kind: string) => maps.items.find((m) => m.kind === kind)!.id;
  return { base, byKind, doc: (id: string) => apiGet<Doc>(page, `${base}/maps/${id}`) };
}

const metres = (cm: number) => String(cm / 100).replace(".", ",");
const cmOf = (text: string) => Math.round(Number(text.replace(",", ".")) * 100);

async function save(page: Page): Promise<void> {
  await page.getByRole("button", { name: "Salva la mappa" }).click();
  await expect(page.getByText(/^Mappa salvata/)).toBeVisible();
  await expect(page.getByText("Modifiche non salvate")).toHaveCount(0);
}

test("a pedestal moves by the keys, a new one is added, and the georeference takes three points that make a triangle", async ({ page, server }) => {
  await signIn(page, server.owner, server.password);
  const maps = await demoMaps(page);
  const water = maps.byKind("water");
  const before = await maps.doc(water);
  const c01 = before.pedestals.find((p) => p.code === "C01")!;
  expect(before.georef?.points).toHaveLength(3);

  await page.goto(`/admin/demo/harbour?map=${water}&view=edit`);
  const editor = page.getByTestId("map-editor");
  await expect(editor.locator("[data-kind=pedestal]")).toHaveCount(before.pedestals.length);

  // Two grid steps right, ten down: the fields follow the pedestal.
  const pedestal = editor.getByRole("button", { name: "C01, colonnina", exact: true });
  await pedestal.focus();
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Shift+ArrowDown");
  const fields = page.getByTestId("element-fields");
  await expect(fields.getByLabel("Codice")).toHaveValue("C01");
  await expect(fields.getByLabel("X (m)")).toHaveValue(metres(c01.position.x + 100));
  await expect(fields.getByLabel("Y (m)")).toHaveValue(metres(c01.position.y + 500));

  // A new pedestal comes at the middle of the map with a code of its own, renamed in its fields.
  await page.getByRole("button", { name: "Nuova colonnina" }).click();
  await expect(fields.getByLabel("Codice")).toHaveValue("C-1");
  await fields.getByLabel("Codice").fill("C99");
  await expect(editor.getByRole("button", { name: "C99, colonnina", exact: true })).toHaveCount(1);

  // The georeference: the current three points are shown; the third put on the line of the
  // first two is refused, a wrong latitude is named on its field.
  await page.getByRole("tab", { name: "Georiferimento" }).click();
  const geo = page.getByTestId("georef");
  await expect(geo.getByText("La mappa è georiferita con questi tre punti.")).toBeVisible();
  const third = geo.getByRole("group", { name: "Punto 3" });
  const [p1, p2] = before.georef!.points;
  await expect(third.getByLabel("Latitudine (°)")).toHaveValue((before.georef!.points[2]!.lat_e7 / 1e7).toFixed(7).replace(".", ","));
  await third.getByLabel("X (m)").fill(metres((p1!.x + p2!.x) / 2));
  await third.getByLabel("X (m)").press("Enter");
  await third.getByLabel("Y (m)").fill(metres((p1!.y + p2!.y) / 2));
  await third.getByLabel("Y (m)").press("Enter");
  await geo.getByRole("button", { name: "Usa per la mappa" }).click();
  await expect(geo.getByRole("alert")).toHaveText(/allineati/);
  await expect(editor.getByTestId("control-point")).toHaveCount(3);

  // Picked on the map instead, with a latitude typed wrong then right.
  await third.getByRole("button", { name: "Scegli sulla mappa: Punto 3" }).click();
  await expect(third.getByText("Clicca sulla mappa nel punto 3")).toBeVisible();
  const box = (await editor.boundingBox())!;
  await page.mouse.click(box.x + box.width * 0.3, box.y + box.height * 0.7);
  await expect(third.getByText("Clicca sulla mappa nel punto 3")).toHaveCount(0);
  const x3 = cmOf(await third.getByLabel("X (m)").inputValue());
  const y3 = cmOf(await third.getByLabel("Y (m)").inputValue());
  expect(y3).not.toBe((p1!.y + p2!.y) / 2);
  await third.getByLabel("Latitudine (°)").fill("91");
  await geo.getByRole("button", { name: "Usa per la mappa" }).click();
  await expect(third.getByText("Scrivi una latitudine tra -90 e 90")).toBeVisible();
  await third.getByLabel("Latitudine (°)").fill("40,9070000");
  await third.getByLabel("Longitudine (°)").fill("9.5410000");
  await geo.getByRole("button", { name: "Usa per la mappa" }).click();
  await expect(geo.getByText("Georiferimento aggiornato nella bozza")).toBeVisible();
  await checkPage(page, "harbour-edit-georef");
  await save(page);

  const after = await maps.doc(water);
  expect(after.pedestals.find((p) => p.id === c01.id)!.position).toEqual({ x: c01.position.x + 100, y: c01.position.y + 500 });
  expect(after.pedestals.filter((p) => p.code === "C99")).toHaveLength(1);
  expect(after.pedestals).toHaveLength(before.pedestals.length + 1);
  expect(after.georef!.points).toEqual([p1, p2, { x: x3, y: y3, lat_e7: 409070000, lon_e7: 95410000 }]);
});

test("a parking place is dragged, a surface area moved by the keys unless it is occupied, and a land outline drawn and reshaped by one corner", async ({ page, server }) => {
  await signIn(page, server.owner, server.password);
  const maps = await demoMaps(page);

  // The parking place dragged up, into the free strip above its row, with the mouse: whole grid
  // steps, nothing else moves.
  const parking = maps.byKind("parking");
  const pBefore = await maps.doc(parking);
  const p01 = pBefore.land_resources.find((l) => l.code === "P01")!;
  await page.goto(`/admin/demo/harbour?map=${parking}&view=edit`);
  const editor = page.getByTestId("map-editor");
  const place = editor.locator(`[data-edit="${p01.id}"]`);
  await expect(place).toHaveAttribute("aria-label", "P01, posto auto");
  const b = (await place.boundingBox())!;
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
  await page.mouse.down();
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2 - 20, { steps: 6 });
  await page.mouse.up();
  const fields = page.getByTestId("element-fields");
  await expect(fields.getByLabel("Codice")).toHaveValue("P01");
  await expect.poll(async () => cmOf(await fields.getByLabel("Y (m)").inputValue())).toBeLessThan(p01.anchor.y);
  const movedY = cmOf(await fields.getByLabel("Y (m)").inputValue());
  expect((p01.anchor.y - movedY) % 50).toBe(0);
  await expect(fields.getByLabel("X (m)")).toHaveValue(metres(p01.anchor.x));
  // A land place is a rectangle: it has the grips of one.
  await expect(editor.getByTestId("grips").locator("[data-handle]")).toHaveCount(3);
  await save(page);
  const pAfter = await maps.doc(parking);
  expect(pAfter.land_resources.find((l) => l.id === p01.id)!.anchor).toEqual({ x: p01.anchor.x, y: movedY });
  expect(pAfter.land_resources.filter((l) => l.id !== p01.id)).toEqual(pBefore.land_resources.filter((l) => l.id !== p01.id));

  // The yard's surface area holds stored boats: moved by the keys, the save is refused on it
  // and it is marked; a free area beside it, moved the same way, is saved.
  const yard = maps.byKind("yard");
  const held = await maps.doc(yard);
  const stored = held.dynamic_areas[0]!;
  const free = { key: "t1", code: "PROVA", kind: "surface", active: true, cell_cm: 100, blocked_cells: [], exits: [], grid_rotation_dd: 0, group_ids: [],
    outline: [{ x: 200, y: 6800 }, { x: 1200, y: 6800 }, { x: 1200, y: 7800 }, { x: 200, y: 7800 }] };
  const rest: Record<string, unknown> = { ...held };
  for (const k of ["id", "version", "updated_at"]) delete rest[k];
  const put = await page.request.put(`${maps.base}/maps/${yard}`, {
    headers: { "X-CSRF-Token": await csrf(page), "If-Match": `"${held.version}"` },
    data: { ...rest, dynamic_areas: [...held.dynamic_areas, free] },
  });
  expect(put.status(), await put.text()).toBe(200);
  const yBefore = await maps.doc(yard);
  const added = yBefore.dynamic_areas.find((a) => a.code === "PROVA")!;

  await page.goto(`/admin/demo/harbour?map=${yard}&view=edit`);
  await editor.getByRole("button", { name: `${stored.code}, area`, exact: true }).focus();
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowRight");
  await expect(page.getByTestId("vertex-fields").getByLabel("X (m)")).toHaveValue(metres(stored.outline![0]!.x + 100));
  await page.getByRole("button", { name: "Salva la mappa" }).click();
  const refused = page.getByTestId("map-issues").locator("li[data-severity=error]");
  await expect(refused).toHaveText(/Occupato da un'assegnazione in corso/);
  await expect(refused.getByText(stored.code, { exact: true })).toBeVisible();
  await expect(editor.locator(`[data-edit="${stored.id}"]`)).toHaveAttribute("data-flag", "error");
  await editor.locator(`[data-edit="${stored.id}"]`).focus();
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("ArrowLeft");
  await editor.getByRole("button", { name: "PROVA, area", exact: true }).focus();
  await page.keyboard.press("Shift+ArrowUp");
  await page.keyboard.press("ArrowRight");
  await expect(page.getByTestId("vertex-fields").getByLabel("Y (m)")).toHaveValue(metres(6800 - 500));
  await save(page);
  const yAfter = await maps.doc(yard);
  expect(yAfter.dynamic_areas.find((a) => a.id === added.id)!.outline).toEqual(free.outline.map((p) => ({ x: p.x + 50, y: p.y - 500 })));
  expect(yAfter.dynamic_areas.find((a) => a.id === stored.id)).toEqual(stored);

  // A land outline drawn by four clicks on the shed's map, closed, its first corner moved by its fields.
  const shed = maps.byKind("shed");
  const sBefore = await maps.doc(shed);
  expect(sBefore.land_polygons).toHaveLength(0);
  await page.goto(`/admin/demo/harbour?map=${shed}&view=edit`);
  // The shed has no georeference: one cannot be set before its points are placed.
  await page.getByRole("tab", { name: "Georiferimento" }).click();
  const geo = page.getByTestId("georef");
  await expect(geo.getByText("La mappa non è georiferita.")).toBeVisible();
  await geo.getByRole("button", { name: "Usa per la mappa" }).click();
  await expect(geo.getByRole("alert")).toHaveText(/tutti e tre i punti/);
  await page.getByRole("tab", { name: "Contorni" }).click();
  const outlines = page.getByTestId("outlines");
  await expect(outlines.getByText("La mappa non ha ancora contorni.")).toBeVisible();
  await outlines.getByLabel("Nuovo contorno").click();
  await page.getByRole("option", { name: "Area a terra" }).click();
  await expect(outlines.getByRole("button", { name: "Chiudi il contorno" })).toBeDisabled();
  await outlines.getByRole("button", { name: "Disegna sulla mappa" }).click();
  const box = (await editor.boundingBox())!;
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  for (const [dx, dy] of [[-60, -40], [60, -40], [60, 40], [-60, 40], [0, 60]] as const) await page.mouse.click(cx + dx, cy + dy);
  await expect(outlines.getByText("5 punti disegnati")).toBeVisible();
  await outlines.getByRole("button", { name: "Togli l'ultimo punto" }).click();
  await expect(outlines.getByText("4 punti disegnati")).toBeVisible();
  await expect(editor.getByTestId("drawn-outline").locator("circle")).toHaveCount(4);
  await checkPage(page, "harbour-edit-outlines");
  await outlines.getByRole("button", { name: "Chiudi il contorno" }).click();
  await expect(page.getByText("Contorno aggiunto: Area a terra 1")).toBeVisible();
  // The new outline is the one being edited: its corners carry grips and fields.
  await expect(editor.getByTestId("grips").locator("[data-handle]")).toHaveCount(4);
  await page.getByRole("tab", { name: "Elemento" }).click();
  const corner = page.getByTestId("vertex-fields");
  await expect(corner.getByLabel("Vertice")).toHaveValue("Vertice 1");
  const drawn0 = { x: cmOf(await corner.getByLabel("X (m)").inputValue()), y: cmOf(await corner.getByLabel("Y (m)").inputValue()) };
  await corner.getByLabel("X (m)").fill(metres(drawn0.x - 200));
  await corner.getByLabel("X (m)").press("Enter");
  // With nothing picked, the map's own frame: its name changes with the drawing.
  await editor.focus();
  await page.keyboard.press("Escape");
  const frame = page.getByTestId("map-frame");
  await frame.getByLabel("Nome (inglese)").fill("Boat shed");
  await checkPage(page, "harbour-edit-frame");
  await save(page);
  const sAfter = await maps.doc(shed);
  expect(sAfter.land_polygons).toHaveLength(1);
  expect(sAfter.land_polygons[0]).toHaveLength(4);
  expect(sAfter.land_polygons[0]![0]).toEqual({ x: drawn0.x - 200, y: drawn0.y });
  expect(sAfter.dynamic_areas).toEqual(sBefore.dynamic_areas);
  expect(sAfter.georef).toBeNull();
  expect((sAfter as Doc & { name: { it: string; en?: string } }).name.en).toBe("Boat shed");
});

test("an obligation of the concession is added, refused with a wrong amount first, and deleted", async ({ page, server }) => {
  await signIn(page, server.owner, server.password);
  const base = `/api/admin/v1/marinas/${await marinaId(page)}`;
  type Obligation = { id: string; description: string; due_on: string; kind: string; recurrence: string; amount_cents?: number };
  const held = await apiGet<{ items: Obligation[] }>(page, `${base}/concession/obligations`);
  const due = held.items[0]!.due_on;

  await page.goto("/admin/demo/harbour?view=concession");
  const concession = page.getByTestId("concession");
  await concession.getByRole("button", { name: "Nuovo adempimento" }).click();
  const dialog = page.getByRole("dialog", { name: "Nuovo adempimento della concessione" });
  await dialog.getByLabel("Tipo").click();
  await page.getByRole("option", { name: "Relazione periodica" }).click();
  await dialog.getByLabel("Ricorrenza").click();
  await page.getByRole("option", { name: "Ogni anno" }).click();
  await dialog.getByLabel("Descrizione").fill("Relazione sul traffico diportistico");
  await dialog.getByLabel("Scadenza").fill(due);
  await dialog.getByLabel(/^Importo/).fill("dieci");
  await dialog.getByRole("button", { name: "Aggiungi l'adempimento" }).click();
  await expect(dialog.getByText("Scrivi l'importo come cifra")).toBeVisible();
  await dialog.getByLabel(/^Importo/).fill("1.250,50");
  await expect(dialog.getByText("Scrivi l'importo come cifra")).toHaveCount(0);
  await checkPage(page, "harbour-obligation-new");
  await dialog.getByRole("button", { name: "Aggiungi l'adempimento" }).click();
  await expect(page.getByText("Adempimento aggiunto")).toBeVisible();
  const row = concession.getByRole("row").filter({ hasText: "Relazione sul traffico diportistico" });
  await expect(row).toContainText("ogni anno");
  await expect(row).toContainText(euros(125050));
  const added = (await apiGet<{ items: Obligation[] }>(page, `${base}/concession/obligations`)).items.filter((o) => !held.items.some((h) => h.id === o.id));
  expect(added).toEqual([expect.objectContaining({ kind: "periodic_report", recurrence: "yearly", description: "Relazione sul traffico diportistico", due_on: due, amount_cents: 125050 })]);

  await row.getByRole("button", { name: "Elimina: Relazione sul traffico diportistico" }).click();
  const confirm = page.getByRole("dialog", { name: "Eliminare l'adempimento?" });
  await confirm.getByRole("button", { name: "Elimina" }).click();
  await expect(page.getByText("Adempimento eliminato")).toBeVisible();
  await expect(row).toHaveCount(0);
  const left = await apiGet<{ items: Obligation[] }>(page, `${base}/concession/obligations`);
  expect(left.items.map((o) => o.id).sort()).toEqual(held.items.map((o) => o.id).sort());
});
