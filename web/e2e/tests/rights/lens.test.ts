// The rights' lens on the harbour map: switched on from the map, kept in the address, it draws
// each berth by who holds it as the API's map of rights says, and switched off gives the night back.
import { expect } from "@playwright/test";
import { checkPage, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

test("the harbour map shows who holds each berth through the rights' lens", async ({ page, server }) => {
  test.setTimeout(60_000);
  await signInByApi(page.request, server.owner, server.password);
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  const base = `/api/admin/v1/marinas/${me.marinas[0].id}`;
  const maps = await (await page.request.get(`${base}/maps`)).json();
  const doc = await (await page.request.get(`${base}/maps/${maps.items[0].id}`)).json();
  const rights = (await (await page.request.get(`${base}/maps/${doc.id}/rights`)).json()).items as { berth_id: string; status: string; unpaid_fees: boolean }[];
  const code = (id: string) => doc.berths.find((b: { id: string }) => b.id === id).code as string;
  // A holder whose fees are paid when there is one (late in the year every holder may owe).
  const holder = rights.find((r) => r.status === "holder" && !r.unpaid_fees) ?? rights.find((r) => r.status === "holder")!;
  const holderName = `${code(holder.berth_id)}, Di un titolare${holder.unpaid_fees ? ", canoni non pagati" : ""}`;
  const mandate = rights.find((r) => r.status === "mandate");
  const marina = rights.find((r) => r.status === "marina")!;

  await page.goto("/admin/demo/harbour");
  const map = page.getByTestId("harbour-map");
  await expect(map.getByRole("button", { name: new RegExp(`^${code(holder.berth_id)}, `) })).not.toHaveAccessibleName(/Di un titolare/);
  await page.getByRole("switch", { name: "Lente dei diritti d'ormeggio" }).check();
  await expect(page).toHaveURL(/lens=rights/);
  await expect(map.getByRole("button", { name: holderName, exact: true })).toHaveCount(1);
  await expect(map.getByRole("button", { name: `${code(marina.berth_id)}, Del porto`, exact: true })).toHaveCount(1);
  if (mandate) await expect(map.getByRole("button", { name: new RegExp(`^${code(mandate.berth_id)}, In mandato al porto`) })).toHaveCount(1);
  const legend = page.getByRole("list", { name: "Legenda dei diritti" });
  await expect(legend).toContainText(`Di un titolare (${rights.filter((r) => r.status === "holder").length})`);
  await checkPage(page, "rights-lens");

  // The address keeps the lens; switched off, the map shows the night again.
  await page.reload();
  await expect(map.getByRole("button", { name: holderName, exact: true })).toHaveCount(1);
  await page.getByRole("switch", { name: "Lente dei diritti d'ormeggio" }).uncheck();
  await expect(map.getByRole("button", { name: holderName, exact: true })).toHaveCount(0);
});
