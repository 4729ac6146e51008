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

test("the lens marks one holder's berths, kept in the address, and says when a customer holds none", async ({ page, server }) => {
  test.setTimeout(60_000);
  await signInByApi(page.request, server.owner, server.password);
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  const base = `/api/admin/v1/marinas/${me.marinas[0].id}`;
  const maps = await (await page.request.get(`${base}/maps`)).json();
  const doc = await (await page.request.get(`${base}/maps/${maps.items[0].id}`)).json();
  const items = (await (await page.request.get(`${base}/maps/${doc.id}/rights`)).json()).items as { berth_id: string; status: string; right_id?: string }[];
  const code = (id: string) => doc.berths.find((b: { id: string }) => b.id === id).code as string;
  const first = items.find((r) => r.status === "holder")!;
  const right = await (await page.request.get(`${base}/rights/${first.right_id}`)).json();
  const holder = right.holders[0].customer as { id: string; display_name: string };
  // Every berth of the map the holder holds, by the register's rights of that customer.
  const theirs = new Set(((await (await page.request.get(`${base}/rights?customer_id=${holder.id}&limit=200`)).json()).items as { id: string }[]).map((r) => r.id));
  const held = items.filter((r) => r.right_id !== undefined && theirs.has(r.right_id) && r.status !== "marina");
  const other = items.find((r) => !held.includes(r))!;

  await page.goto("/admin/demo/harbour?lens=rights");
  const map = page.getByTestId("harbour-map");
  const picker = page.getByRole("combobox", { name: "Posti di un titolare" });
  await picker.fill(holder.display_name.split(" ")[0]!);
  await page.getByRole("option", { name: holder.display_name, exact: true }).click();
  await expect(page).toHaveURL(new RegExp(`holder=${holder.id}`));
  const legend = page.getByRole("list", { name: "Legenda dei diritti" });
  await expect(legend).toContainText(`Di ${holder.display_name} (${held.length})`);
  for (const r of held) await expect(map.getByRole("button", { name: new RegExp(`^${code(r.berth_id)}, Di ${holder.display_name}`) })).toHaveCount(1);
  await expect(map.getByRole("button", { name: new RegExp(`^${code(other.berth_id)}, `) })).not.toHaveAccessibleName(new RegExp(`Di ${holder.display_name}`));
  await checkPage(page, "rights-lens-holder");
  // The holder's berths are listed by code too, each one opening its berth on the map.
  await legend.getByRole("button", { name: code(held[0]!.berth_id), exact: true }).click();
  await expect(page).toHaveURL(new RegExp(`berth=${held[0]!.berth_id}`));

  // The address keeps the holder; cleared, the lens shows every right by its state again.
  await page.reload();
  await expect(picker).toHaveValue(holder.display_name);
  await expect(map.getByRole("button", { name: new RegExp(`^${code(held[0]!.berth_id)}, Di ${holder.display_name}`) })).toHaveCount(1);
  await page.getByRole("button", { name: "Tutti i titolari" }).click();
  await expect(page).not.toHaveURL(/holder=/);
  await expect(legend).toContainText("Di un titolare (");

  // A customer with no right on the map: the lens says so.
  const customers = (await (await page.request.get(`${base}/customers?limit=50`)).json()).items as { id: string; display_name: string }[];
  const holders = new Set<string>();
  for (const r of ((await (await page.request.get(`${base}/rights?limit=200`)).json()).items as { holders: { customer: { id: string } }[] }[]))
    for (const h of r.holders) holders.add(h.customer.id);
  const none = customers.find((c) => !holders.has(c.id))!;
  await page.goto(`/admin/demo/harbour?lens=rights&holder=${none.id}`);
  await expect(page.getByRole("status").filter({ hasText: `${none.display_name} non ha posti su questa mappa` })).toBeVisible();
  await expect(legend).toContainText(`Di ${none.display_name} (0)`);
});
