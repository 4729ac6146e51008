// A boat stored on a trailer spot rather than on an area, standing on one of the marina's cradles,
// with contract terms of its own: the spot and the cradle are drawn on the parking map first.
import { expect } from "@playwright/test";
import { checkPage, csrf, marinaId, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

test("a storage contract on a trailer spot with a marina cradle and terms of its own", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  const api = `/api/admin/v1/marinas/${marina}`;
  // A trailer spot and a cradle, large enough for the boat, drawn on the parking map.
  const parking = ((await (await page.request.get(`${api}/maps`)).json()).items as { id: string; kind: string }[]).find((m) => m.kind === "parking")!;
  expect(parking, "the demo has a parking map").toBeDefined();
  const doc = await (await page.request.get(`${api}/maps/${parking.id}`)).json();
  // The save takes the document without its identity and version stamps.
  const save = Object.fromEntries(Object.entries(doc).filter(([k]) => !["id", "version", "updated_at"].includes(k))) as Record<string, unknown> & { land_resources: unknown[] };
  const version = doc.version as number;
  const place = (key: string, kind: string, y: number) => ({ key, kind, code: key.toUpperCase(), active: true, anchor: { x: 5000, y }, attributes: [], group_ids: [], length_cm: 1800, rotation_dd: 0, width_cm: 600 });
  save.land_resources = [...save.land_resources, place("ts-prova", "trailer_spot", 3000), place("cr-prova", "cradle", 4500)];
  const saved = await page.request.put(`${api}/maps/${parking.id}`, { data: save, headers: { "If-Match": `"${version}"`, "X-CSRF-Token": await csrf(page) } });
  expect(saved.status(), await saved.text()).toBe(200);
  const land = ((await saved.json()).document.land_resources as { id: string; code: string }[]).filter((l) => l.code === "TS-PROVA" || l.code === "CR-PROVA");
  const spot = land.find((l) => l.code === "TS-PROVA")!;
  const cradle = land.find((l) => l.code === "CR-PROVA")!;
  const customer = ((await (await page.request.get(`${api}/customers?q=Schmitt&limit=5`)).json()).items as { id: string; display_name: string }[])[0]!;
  const vessel = ((await (await page.request.get(`${api}/vessels?customer_id=${customer.id}`)).json()).items as { id: string; name: string }[])[0]!;

  await page.goto("/admin/demo/storage");
  await expect(page.getByRole("group", { name: /^Pianta dell'area/ })).toBeVisible();
  await page.getByRole("button", { name: "Nuovo contratto" }).click();
  const dialog = page.getByRole("dialog", { name: "Nuovo contratto di rimessaggio" });
  await dialog.getByRole("combobox", { name: "Cliente" }).fill(customer.display_name.split(" ")[0]!);
  await page.getByRole("option", { name: customer.display_name }).click();
  await dialog.getByRole("combobox", { name: "Barca" }).click();
  await page.getByRole("option", { name: vessel.name }).click();
  // On a trailer spot the corner on the area is not asked, and the spot is required.
  await expect(dialog.getByRole("textbox", { name: "Da sinistra (m)" })).toBeVisible();
  await dialog.getByText("Su un posto carrello").click();
  await expect(dialog.getByRole("textbox", { name: "Da sinistra (m)" })).toBeHidden();
  await dialog.getByRole("button", { name: "Crea contratto" }).click();
  await expect(dialog.getByText("Scegli il posto carrello.")).toBeVisible();
  await dialog.getByRole("combobox", { name: "Posto carrello" }).click();
  await page.getByRole("option", { name: /^TS-PROVA/ }).click();
  await dialog.getByRole("combobox", { name: "Di chi è" }).click();
  await page.getByRole("option", { name: "Del porto" }).click();
  await dialog.getByRole("combobox", { name: "Invaso del porto" }).click();
  await page.getByRole("option", { name: /^CR-PROVA/ }).click();
  // Terms of its own: released only with consent, a penalty in percent; the rest as the marina's.
  await dialog.getByRole("button", { name: "Condizioni del contratto" }).click();
  await dialog.getByRole("combobox", { name: "Rilascio del posto" }).click();
  await page.getByRole("option", { name: "Con il consenso del cliente" }).click();
  await dialog.getByRole("textbox", { name: "Penale di disdetta" }).fill("12,5");
  await checkPage(page, "storage-new-contract-ashore");
  const created = page.waitForResponse((r) => r.request().method() === "POST" && r.url().endsWith("/storage/contracts"));
  await dialog.getByRole("button", { name: "Crea contratto" }).click();
  expect((await created).status()).toBe(201);
  await expect(dialog).toBeHidden();

  // The contract shows beside the plan with its spot and cradle, though the boat is not on the area.
  const panel = page.getByRole("region", { name: `Contratto di ${vessel.name}` });
  await expect(panel.getByTestId("storage-contract")).toContainText("TS-PROVA");
  await expect(panel.getByTestId("storage-contract")).toContainText("CR-PROVA");
  const contractId = (await (await created).json()).contract.id as string;
  const stored = await (await page.request.get(`${api}/storage/contracts/${contractId}`)).json();
  expect(stored.placement).toMatchObject({ resource_type: "land_resource", resource_id: spot.id });
  expect(stored.cradle).toMatchObject({ resource_type: "land_resource", resource_id: cradle.id });
  expect(stored.details).toMatchObject({ support: "cradle", support_owner: "marina" });
  expect(stored.contract.policy).toMatchObject({ release_policy: "with_consent", cancellation: { penalty_bp: 1250 } });
  await checkPage(page, "storage-contract-ashore");
});
