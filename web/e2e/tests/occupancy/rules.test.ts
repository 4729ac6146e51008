// The harbour master changes the planner's occupancy rules: a value out of range is refused on its
// field and nothing is saved; a good value and the repricing switch are saved with the next version.
import { expect } from "@playwright/test";
import { checkPage, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

test("the occupancy rules are checked by the server and saved", async ({ page, server }) => {
  test.setTimeout(60_000);
  await signInByApi(page.request, server.owner, server.password);
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  const base = `/api/admin/v1/marinas/${me.marinas[0].id}`;
  await page.goto("/admin/demo/occupancy");
  await expect(page.getByRole("grid", { name: "Planner: posti barca per notte" })).toBeVisible();

  // The occupancy rules: the server's range check lands on the field; a good value is saved.
  await page.getByRole("button", { name: "Regole del planner" }).click();
  const rules = page.getByRole("dialog", { name: "Regole di occupazione" });
  const hold = rules.getByRole("textbox", { name: "Opzione allo sportello (ore)" });
  await expect(hold).toHaveValue("24");
  await hold.fill("200");
  await rules.getByRole("button", { name: "Salva le regole" }).click();
  await expect(hold).toHaveAttribute("aria-invalid", "true");
  expect((await (await page.request.get(`${base}/occupancy-settings`)).json()).desk_hold_hours).toBe(24);
  await hold.fill("48");
  await rules.getByRole("switch", { name: "Ricalcola il prezzo del contratto quando un soggiorno si sposta" }).check();
  await checkPage(page, "occupancy-rules");
  await rules.getByRole("button", { name: "Salva le regole" }).click();
  await expect(page.getByText("Regole di occupazione salvate")).toBeVisible();
  const saved = await (await page.request.get(`${base}/occupancy-settings`)).json();
  expect(saved).toMatchObject({ desk_hold_hours: 48, reprice_on_move: true, version: 2 });
});
