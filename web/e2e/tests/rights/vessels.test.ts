// The office changes the vessels a right's holders keep on their berth: two of the holder's boats,
// one the primary, saved and confirmed by the API; a boat too big for the berth is refused with the
// server's reason and nothing changes.
import { expect, type Page } from "@playwright/test";
import { checkPage, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

interface RightBrief {
  id: string;
  berth_code?: string;
  vessels: { primary: boolean; vessel: { name: string } }[];
}

async function rightsApi(page: Page) {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  const base = `/api/admin/v1/marinas/${me.marinas[0].id}`;
  const rights: RightBrief[] = (await (await page.request.get(`${base}/rights?status=active&limit=100`)).json()).items;
  const get = async (id: string): Promise<RightBrief> => (await page.request.get(`${base}/rights/${id}`)).json();
  return { rights, get };
}

test("a right's vessels are changed, and a boat too big for the berth is refused", async ({ page, server }) => {
  test.setTimeout(60_000);
  await signInByApi(page.request, server.owner, server.password);
  const { rights, get } = await rightsApi(page);
  const c45 = rights.find((r) => r.berth_code === "C-45")!;
  const d2 = rights.find((r) => r.berth_code === "D-2")!;
  expect(c45.vessels).toEqual([]);

  await page.goto(`/admin/demo/rights/${c45.id}`);
  await page.getByRole("button", { name: "Cambia le imbarcazioni" }).click();
  const dialog = page.getByRole("dialog", { name: "Cambia le imbarcazioni" });
  await dialog.getByRole("checkbox", { name: /^Vega VII · / }).check();
  await dialog.getByRole("checkbox", { name: /^Brezza VII · / }).check();
  await dialog.getByRole("combobox", { name: "Imbarcazione principale" }).click();
  await page.getByRole("option", { name: "Brezza VII" }).click();
  await checkPage(page, "rights-vessels");
  await dialog.getByRole("button", { name: "Salva le imbarcazioni" }).click();
  await expect(page.getByText("Imbarcazioni del diritto aggiornate")).toBeVisible();
  await expect(dialog).toBeHidden();
  const table = page.getByRole("table", { name: "Imbarcazioni" });
  await expect(table).toContainText("Brezza VII · principale");
  await expect(table).toContainText("Vega VII");
  const saved = await get(c45.id);
  expect(saved.vessels.map((v) => [v.vessel.name, v.primary]).sort()).toEqual([
    ["Brezza VII", true],
    ["Vega VII", false],
  ]);

  // The holders of D-2 own only boats longer and wider than the berth: the server refuses.
  await page.goto(`/admin/demo/rights/${d2.id}`);
  await page.getByRole("button", { name: "Cambia le imbarcazioni" }).click();
  await dialog.getByRole("checkbox", { name: /^Maestrale XIII · / }).check();
  await dialog.getByRole("button", { name: "Salva le imbarcazioni" }).click();
  await expect(page.getByText("L'imbarcazione non entra nel posto")).toBeVisible();
  await expect(dialog).toBeVisible();
  expect((await get(d2.id)).vessels).toEqual([]);
});
