// The harbour master closes a berth to arrivals for a few days and lifts the closure again, and
// packs the boats of a linear quay towards its start: the proposal is drawn before and after,
// applied on confirm (the API shows the new positions) and taken back by undo.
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

test("a berth is closed to arrivals and opened again; a quay's boats are packed and unpacked", async ({ page, server }) => {
  test.setTimeout(90_000);
  await signInByApi(page.request, server.owner, server.password);
  const today = new Intl.DateTimeFormat("en-CA", { timeZone: "Europe/Rome" }).format(new Date());
  const { base, map, csrf } = await marinaApi(page);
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

  // The quay's proposal matches the API's; applying it moves the boats, undo puts them back.
  const area = map.dynamic_areas.find((a: { code: string }) => a.code === "T-FIANCO");
  const onQuay = async (): Promise<{ id: string; name: string; x: number }[]> => {
    const occ = (await (await page.request.get(`${base}/maps/${map.id}/occupancy?from=${today}&to=${today}`)).json()).allocations;
    return occ
      .filter((a: { resource_id: string; status: string }) => a.resource_id === area.id && a.status === "active")
      .map((a: { id: string; vessel: { name: string }; x_cm: number }) => ({ id: a.id, name: a.vessel.name, x: a.x_cm }));
  };
  const byName = (list: { name: string; x: number }[]) => Object.fromEntries(list.map((a) => [a.name, a.x]));
  const before = await onQuay();
  const proposal = await (
    await page.request.post(`${base}/dynamic-areas/${area.id}/compact`, { data: { from: today, to: today }, headers: { "X-CSRF-Token": csrf } })
  ).json();
  expect(proposal.placements.length).toBeGreaterThan(0);

  await page.getByRole("button", { name: "Compatta un'area…" }).click();
  const compact = page.getByRole("dialog", { name: "Compatta un'area lineare" });
  await compact.getByRole("combobox", { name: "Area" }).click();
  await page.getByRole("option", { name: "T-FIANCO" }).click();
  await expect(compact.getByRole("button", { name: "Applica" })).toBeDisabled();
  await compact.getByRole("button", { name: "Proponi" }).click();
  const moves = compact.getByTestId("compaction-moves").getByRole("row");
  await expect(moves).toHaveCount(proposal.placements.length + 1);
  const freed = (proposal.freed_cm / 100).toLocaleString("it", { maximumFractionDigits: 2 });
  await expect(compact.getByTestId("compaction-freed")).toContainText(`${freed} m`);
  await expect(compact.getByRole("img", { name: /^Prima: / })).toBeVisible();
  await checkPage(page, "occupancy-compaction");
  await compact.getByRole("button", { name: "Applica" }).click();
  await expect(page.getByText("Area compattata")).toBeVisible();
  const moved = new Map<string, number>(proposal.placements.map((p: { allocation_id: string; x_cm: number }) => [p.allocation_id, p.x_cm]));
  await expect.poll(async () => byName(await onQuay())).toEqual(Object.fromEntries(before.map((a) => [a.name, moved.get(a.id) ?? a.x])));
  await page.getByRole("button", { name: "Annulla ultimo spostamento" }).first().click();
  await expect(page.getByText("Spostamento annullato")).toBeVisible();
  await expect.poll(async () => byName(await onQuay())).toEqual(byName(before));
});
