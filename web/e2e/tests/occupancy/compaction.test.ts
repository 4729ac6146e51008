// The harbour master packs the boats of a linear quay towards its start: the proposal is drawn
// before and after, applied on confirm (the API shows the new positions) and taken back by undo.
import { expect, type Page } from "@playwright/test";
import { checkPage, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

async function marinaApi(page: Page) {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  const base = `/api/admin/v1/marinas/${me.marinas[0].id}`;
  const maps = await (await page.request.get(`${base}/maps`)).json();
  const map = await (await page.request.get(`${base}/maps/${maps.items[0].id}`)).json();
  const csrf = (await page.context().cookies()).find((c) => c.name === "vorlo_csrf")?.value ?? "";
  return { base, map, csrf };
}

test("a quay's boats are packed as the API proposes and unpacked by undo", async ({ page, server }) => {
  test.setTimeout(60_000);
  await signInByApi(page.request, server.owner, server.password);
  const today = new Intl.DateTimeFormat("en-CA", { timeZone: "Europe/Rome" }).format(new Date());
  const { base, map, csrf } = await marinaApi(page);
  await page.goto("/admin/demo/occupancy");
  await expect(page.getByRole("grid", { name: "Planner: posti barca per notte" })).toBeVisible();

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
