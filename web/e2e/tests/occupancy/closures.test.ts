// The harbour master closes a berth to arrivals for a few days and lifts the closure again; a
// contract stay gives two nights back for resale and the release is revoked.
import { expect, type Page } from "@playwright/test";
import { checkPage, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

function addDays(d: string, n: number): string {
  const t = new Date(`${d}T00:00:00Z`);
  t.setUTCDate(t.getUTCDate() + n);
  return t.toISOString().slice(0, 10);
}

async function marinaApi(page: Page) {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  const base = `/api/admin/v1/marinas/${me.marinas[0].id}`;
  const maps = await (await page.request.get(`${base}/maps`)).json();
  const map = await (await page.request.get(`${base}/maps/${maps.items[0].id}`)).json();
  const csrf = (await page.context().cookies()).find((c) => c.name === "vorlo_csrf")?.value ?? "";
  return { base, map, csrf };
}

test("a berth is closed to arrivals and opened again; a stay gives nights back for resale and takes them back", async ({ page, server }) => {
  test.setTimeout(90_000);
  await signInByApi(page.request, server.owner, server.password);
  const today = new Intl.DateTimeFormat("en-CA", { timeZone: "Europe/Rome" }).format(new Date());
  const { base, map } = await marinaApi(page);
  const a1 = map.berths.find((b: { code: string }) => b.code === "A-1");

  await page.goto("/admin/demo/occupancy");
  const grid = page.getByRole("grid", { name: "Planner: posti barca per notte" });
  const a1Today = grid.getByRole("gridcell", { name: /^A-1, .*oggi$/ });
  // The day's board sends the dock hand to the phone view where arrivals are recorded.
  await expect(page.getByRole("link", { name: "Registra arrivi e partenze dal pontile (telefono)" })).toHaveAttribute("href", /\/dock\/demo$/);
  await expect(a1Today).toHaveCount(1);
  await expect(a1Today).not.toHaveAccessibleName(/chiuso agli arrivi/);

  // A closure of one berth over three days, with a reason, is drawn on the berth's nights.
  await page.getByRole("button", { name: "Chiudi agli arrivi…" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Chiudi agli arrivi" });
  await dialog.getByRole("combobox", { name: "Posto" }).click();
  await dialog.getByRole("combobox", { name: "Posto" }).fill("A-1");
  await page.getByRole("option", { name: "A-1", exact: true }).click();
  await dialog.getByLabel("Al giorno (compreso)").fill(addDays(today, 2));
  await dialog.getByLabel("Motivo").fill("Dragaggio del fondale");
  await checkPage(page, "occupancy-closure-new");
  await dialog.getByRole("button", { name: "Registra la chiusura" }).click();
  await expect(page.getByText("Chiusura registrata")).toBeVisible();
  await expect(a1Today).toHaveAccessibleName(/chiuso agli arrivi: Dragaggio del fondale/);
  const listed = (await (await page.request.get(`${base}/closures?from=${today}&to=${today}`)).json()).items;
  expect(listed.map((c: Record<string, unknown>) => [c.scope_type, c.scope_id, c.from_date, c.to_date, c.reason])).toEqual([
    ["resource", a1.id, today, addDays(today, 2), "Dragaggio del fondale"],
  ]);
  const panel = page.getByRole("region", { name: "Chiusure" });
  await expect(panel.getByTestId("closure-list").getByRole("listitem")).toHaveCount(1);
  await expect(page.getByTestId(`closure-${listed[0].id}`)).toBeVisible();

  // A wrong range is stopped before it is sent.
  await panel.getByRole("button", { name: "Chiudi agli arrivi…" }).click();
  await dialog.getByLabel("Dal giorno").fill(addDays(today, 3));
  await dialog.getByLabel("Al giorno (compreso)").fill(addDays(today, 1));
  await expect(dialog.getByText("L'ultima notte non può precedere la prima")).toBeVisible();
  await expect(dialog.getByRole("button", { name: "Registra la chiusura" })).toBeDisabled();
  await page.keyboard.press("Escape");
  await expect(dialog).toBeHidden();

  // Removing asks first, then the berth is open again, on the grid and in the API.
  await panel.getByRole("button", { name: /^Rimuovi la chiusura A-1/ }).click();
  const ask = page.getByRole("dialog", { name: "Rimuovere la chiusura?" });
  await expect(ask).toContainText("A-1");
  await ask.getByRole("button", { name: "Rimuovi" }).click();
  await expect(page.getByText("Chiusura rimossa")).toBeVisible();
  await expect(a1Today).not.toHaveAccessibleName(/chiuso agli arrivi/);
  expect((await (await page.request.get(`${base}/closures?from=${today}&to=${today}`)).json()).items).toEqual([]);

  // A contract stay gives two nights back for resale and takes them back again.
  // From tomorrow, one or two nights of one stay: at a year's end the yearly contracts hold
  // only one night more (none of them runs across the new year).
  const from = addDays(today, 1);
  const occ = (await (await page.request.get(`${base}/maps/${map.id}/occupancy?from=${from}&to=${from}`)).json()).allocations as {
    id: string;
    resource_id: string;
    resource_type: string;
    kind: string;
    status: string;
    first_night: string;
    last_night: string;
    released: unknown[];
  }[];
  const stay = occ.find((a) => a.resource_type === "berth" && a.kind === "contract" && a.status === "active" && a.first_night <= today && a.last_night >= from && a.released.length === 0)!;
  const to = stay.last_night >= addDays(today, 2) ? addDays(today, 2) : from;
  const nights = to === from ? 1 : 2;
  await page.goto(`/admin/demo/occupancy?alloc=${stay.id}`);
  const detail = page.getByTestId("allocation-detail");
  await detail.getByRole("button", { name: "Rilascia notti…" }).click();
  const form = detail.getByTestId("release-form");
  await form.getByLabel("Dalla notte").fill(from);
  await form.getByLabel("Alla notte (compresa)").fill(to);
  await form.getByRole("button", { name: "Rilascia", exact: true }).click();
  await expect(page.getByText("Notti rilasciate per la rivendita")).toBeVisible();
  const releases = async () => (await (await page.request.get(`${base}/releases?resource_id=${stay.resource_id}`)).json()).items as Record<string, unknown>[];
  expect((await releases()).map((r) => [r.from_night, r.to_night, r.status, r.source])).toEqual([[from, to, "active", "office"]]);
  await detail.getByRole("button", { name: /^Revoca il rilascio dal / }).click();
  await expect(page.getByText(nights === 1 ? "Rilascio revocato: 1 notte torna al titolare" : "Rilascio revocato: 2 notti tornano al titolare")).toBeVisible();
  expect((await releases()).map((r) => r.status)).toEqual(["revoked"]);
  await page.getByRole("button", { name: "Chiudi il dettaglio" }).click();
});
