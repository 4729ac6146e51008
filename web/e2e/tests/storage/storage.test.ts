// The yard's dry stack: the area drawn with its boats and who blocks whom, a scenario made for a
// month and arranged by the optimiser, seen before and after, applied, and the forklift's
// movements listed and one marked done.
import { expect, type Page } from "@playwright/test";
import { checkPage, marinaId, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

async function demoArea(page: Page, marina: string) {
  const areas = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/storage/areas`)).json()).items as { id: string; code: string }[];
  expect(areas.length, "the demo has dry storage").toBeGreaterThan(0);
  const area = areas[0]!;
  const demo = ((await (await page.request.get(`/api/admin/v1/marinas/${marina}/storage/scenarios?area_id=${area.id}`)).json()).items as {
    status: string;
    from_on: string;
    to_on: string;
  }[]).find((s) => s.status === "draft")!;
  return { area, demo };
}

test("the plan draws an area's boats and, up to a chosen night, who blocks whom", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  const { area, demo } = await demoArea(page, marina);
  const plan = await (await page.request.get(`/api/admin/v1/marinas/${marina}/storage/areas/${area.id}/plan`)).json();
  const drawn = (plan.items as { x_cm?: number; vessel?: { name: string; loa_cm: number } }[]).filter((i) => i.x_cm !== undefined && i.vessel);

  await page.goto("/admin/demo/storage");
  await expect(page.getByRole("heading", { level: 1, name: "Rimessaggio" })).toBeVisible();
  const floor = page.getByRole("group", { name: /^Pianta dell'area/ });
  await expect(floor).toBeVisible();
  // Every placed boat is on the plan, named after its vessel.
  await expect(floor.getByRole("button")).toHaveCount(drawn.length);
  if (drawn.length > 0) await expect(floor.getByRole("button", { name: new RegExp(`^${drawn[0]!.vessel!.name}`) })).toBeVisible();
  // The accessibility view lists the blocked exits the server reports, or says there are none.
  const blocked = (plan.access as { accessible: boolean }[]).filter((e) => !e.accessible).length;
  if (blocked > 0) await expect(page.getByRole("table", { name: "Accessibilità" }).getByRole("row")).toHaveCount(blocked + 1);
  else await expect(page.getByText("Ogni barca può uscire")).toBeVisible();
  await checkPage(page, "storage-plan");

  // The demo's spring launch: over its nights the plan shows the exits blocked that day.
  const spring = await (await page.request.get(`/api/admin/v1/marinas/${marina}/storage/areas/${area.id}/plan?to=${demo.to_on}`)).json();
  const blockedInSpring = (spring.access as { accessible: boolean }[]).filter((e) => !e.accessible).length;
  await page.getByLabel("Fino alla notte").fill(demo.to_on);
  await expect(page).toHaveURL(new RegExp(`until=${demo.to_on}`));
  expect(blockedInSpring, "the demo's spring launch has blocked exits").toBeGreaterThan(0);
  const access = page.getByRole("table", { name: "Accessibilità" });
  await expect(access.getByRole("row")).toHaveCount(blockedInSpring + 1);
  // Choosing a blocked boat marks the boats in its way.
  const stuck = floor.getByRole("button", { name: /Uscita bloccata/ }).first();
  await stuck.click();
  await expect(stuck).toHaveAttribute("aria-pressed", "true");
  await expect(floor.getByRole("button", { name: /d'intralcio/ }).first()).toBeVisible();
  await checkPage(page, "storage-plan-blocked");
});

test("an area is arranged by the optimiser, applied, and its movements listed and done", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  const { area, demo } = await demoArea(page, marina);
  await page.goto("/admin/demo/storage");
  await expect(page.getByRole("heading", { level: 1, name: "Rimessaggio" })).toBeVisible();

  // A scenario over the nights of the demo's spring launch: a name is required.
  await page.getByRole("tab", { name: "Scenari" }).click();
  await expect(page).toHaveURL(/tab=scenarios/);
  await page.getByRole("button", { name: "Nuovo scenario" }).click();
  const dialog = page.getByRole("dialog", { name: "Nuovo scenario" });
  await dialog.getByRole("button", { name: "Crea lo scenario" }).click();
  await expect(dialog.getByText("Dai un nome allo scenario.")).toBeVisible();
  await dialog.getByRole("textbox", { name: "Nome" }).fill("Invernaggio di prova");
  await dialog.getByRole("textbox", { name: "Dalla notte", exact: true }).fill(demo.from_on);
  await dialog.getByRole("textbox", { name: "Alla notte", exact: true }).fill(demo.to_on);
  await dialog.getByRole("button", { name: "Crea lo scenario" }).click();
  await expect(dialog).toBeHidden();
  await expect(page.getByRole("heading", { name: "Invernaggio di prova" })).toBeVisible();
  await expect(page.getByTestId("scenario-status")).toHaveText("Bozza");
  await expect(page.getByRole("group", { name: "Pianta attuale" })).toBeVisible();
  await expect(page.getByRole("group", { name: "Pianta proposta" })).toBeVisible();

  // The optimiser's proposal, with the indicators before and after side by side.
  await page.getByRole("button", { name: "Ottimizza" }).click();
  await expect(page.getByText("L'ottimizzatore ha proposto una disposizione.")).toBeVisible();
  await expect(page.getByText(/Ottimizzato in \d+ iterazioni/)).toBeVisible();
  const scenarioId = new URL(page.url()).searchParams.get("scenario")!;
  const detail = await (await page.request.get(`/api/admin/v1/marinas/${marina}/storage/scenarios/${scenarioId}`)).json();
  const moves = (detail.moves as unknown[]).length;
  await expect(page.getByTestId("indicator-moves").getByRole("cell").nth(1)).toHaveText(String(detail.scenario.indicators?.moves ?? moves));
  await expect(page.getByRole("table", { name: "Spostamenti dello scenario" }).getByRole("row")).toHaveCount(moves + 1);
  // Before, as the area stands, and after, as the optimiser proposes: the exits it freed.
  const compare = await (await page.request.get(`/api/admin/v1/marinas/${marina}/storage/scenarios/${scenarioId}/compare`)).json();
  const exits = page.getByTestId("indicator-exits_blocked").getByRole("cell");
  await expect(exits.nth(0)).toHaveText(String(compare.right.exits_blocked));
  await expect(exits.nth(1)).toHaveText(String(compare.left.exits_blocked));
  expect(compare.left.exits_blocked).toBeLessThan(compare.right.exits_blocked);
  await checkPage(page, "storage-scenario");

  // Applying asks first and says how many movements go on the worklist.
  await page.getByRole("button", { name: "Applica" }).click();
  const confirm = page.getByRole("dialog", { name: "Applicare lo scenario?" });
  await expect(confirm).toContainText(`${moves} moviment`);
  await confirm.getByRole("button", { name: "Applica" }).click();
  await expect(page.getByText(/Scenario applicato/)).toBeVisible();
  await expect(page).toHaveURL(/tab=movements/);
  await expect(page.getByRole("tab", { name: "Movimenti", selected: true })).toBeVisible();

  // The movements of the applied scenario, pending, in their order; the first is marked done.
  const list = await (await page.request.get(`/api/admin/v1/marinas/${marina}/storage/movements?area_id=${area.id}&status=pending`)).json();
  const pending = (list.items as { scenario_id?: string; seq: number }[]).filter((m) => m.scenario_id === scenarioId);
  expect(pending.length).toBe(moves);
  const table = page.getByRole("table", { name: "Movimenti" });
  await expect(table.getByRole("row")).toHaveCount(list.items.length + 1);
  await checkPage(page, "storage-movements");
  expect(pending.length, "the optimiser moved boats to free the blocked exits").toBeGreaterThan(0);
  const first = pending.sort((a, b) => a.seq - b.seq)[0]!;
  await table.getByRole("button", { name: new RegExp(`^Segna fatto il movimento ${first.seq} `) }).first().click();
  await expect(page.getByText(`Movimento ${first.seq} fatto.`)).toBeVisible();
  await expect(table.getByRole("row")).toHaveCount(list.items.length);
  await page.getByRole("combobox", { name: "Stato" }).click();
  await page.getByRole("option", { name: "Fatto" }).click();
  await expect(page).toHaveURL(/status=done/);
  await expect(table.getByRole("row").nth(1)).toContainText("Fatto");
});
