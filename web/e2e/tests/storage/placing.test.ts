// The yard by hand: a new storage contract put on the shed's plan, then a scenario in which the
// yard manager moves that boat by clicking the floor and typing its corner, is refused a place off
// the floor, and brings a boat in from elsewhere ashore and takes it out again.
import { expect } from "@playwright/test";
import { checkPage, marinaId, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

test("a storage contract is placed on the plan and a scenario arranged by hand", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  const area = ((await (await page.request.get(`/api/admin/v1/marinas/${marina}/storage/areas`)).json()).items as { id: string; code: string; cols: number; cell_cm: number }[])[0]!;
  const customers = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/customers?q=Schmitt&limit=5`)).json()).items as { id: string; display_name: string }[];
  const customer = customers[0]!;
  const vessel = ((await (await page.request.get(`/api/admin/v1/marinas/${marina}/vessels?customer_id=${customer.id}`)).json()).items as { id: string; name: string }[])[0]!;

  await page.goto("/admin/demo/storage");
  const floor = page.getByRole("group", { name: /^Pianta dell'area/ });
  await expect(floor).toBeVisible();
  const before = await floor.getByRole("button").count();

  // The new contract: the customer and the boat are required, the server finds the place.
  await page.getByRole("button", { name: "Nuovo contratto" }).click();
  const dialog = page.getByRole("dialog", { name: "Nuovo contratto di rimessaggio" });
  await dialog.getByRole("button", { name: "Crea contratto" }).click();
  await expect(dialog.getByText("Scegli il cliente.")).toBeVisible();
  await expect(dialog.getByText("Scegli la barca.")).toBeVisible();
  await checkPage(page, "storage-new-contract");
  await dialog.getByRole("combobox", { name: "Cliente" }).fill(customer.display_name.split(" ")[0]!);
  await page.getByRole("option", { name: customer.display_name }).click();
  await dialog.getByRole("combobox", { name: "Barca" }).click();
  await page.getByRole("option", { name: vessel.name }).click();
  // A service added to the storage, with its quantity; one added by mistake is taken out again.
  await dialog.getByRole("button", { name: "Aggiungi servizio" }).click();
  await dialog.getByRole("button", { name: "Aggiungi servizio" }).click();
  await dialog.getByRole("button", { name: "Togli il servizio 2" }).click();
  await dialog.getByRole("combobox", { name: "Servizio 1" }).fill("SRV-LAV");
  await page.getByRole("option", { name: /^SRV-LAV/ }).click();
  await dialog.getByRole("textbox", { name: "Quantità" }).fill("0");
  await dialog.getByRole("button", { name: "Crea contratto" }).click();
  await expect(dialog.getByText("La quantità è maggiore di zero.")).toBeVisible();
  await dialog.getByRole("textbox", { name: "Quantità" }).fill("2,5");
  await dialog.getByRole("textbox", { name: "Note del contratto" }).fill("Chiavi in ufficio");
  // The service goes with the contract; the demo's price list has no storage price for it, and
  // the server's refusal says so with the form kept as typed.
  const refused = page.waitForResponse((r) => r.request().method() === "POST" && r.url().endsWith("/storage/contracts"));
  await dialog.getByRole("button", { name: "Crea contratto" }).click();
  const wash = ((await (await page.request.get(`/api/admin/v1/marinas/${marina}/items?type=service&limit=100`)).json()).items as { id: string; code: string }[]).find((i) => i.code === "SRV-LAV")!;
  expect(await (await refused).json()).toMatchObject({ type: "no_price", details: { item_id: wash.id } });
  await expect(page.getByText("Nessun prezzo in listino per questo contratto")).toBeVisible();
  await expect(dialog.getByRole("textbox", { name: "Quantità" })).toHaveValue("2,5");
  await dialog.getByRole("button", { name: "Togli il servizio 1" }).click();
  // Only one of the two distances is refused before it leaves.
  await dialog.getByRole("textbox", { name: "Da sinistra (m)" }).fill("3");
  await dialog.getByRole("button", { name: "Crea contratto" }).click();
  await expect(dialog.getByText("Indica entrambe le misure o nessuna.")).toBeVisible();
  await dialog.getByRole("textbox", { name: "Da sinistra (m)" }).fill("");
  await dialog.getByRole("button", { name: "Crea contratto" }).click();
  await expect(dialog).toBeHidden();
  await expect(page.getByText(/^Contratto .+ creato\.$/)).toBeVisible();
  // The boat stands on the plan, chosen, with its contract beside it.
  await expect(floor.getByRole("button")).toHaveCount(before + 1);
  const boat = floor.getByRole("button", { name: new RegExp(`^${vessel.name}`) });
  await expect(boat).toHaveAttribute("aria-pressed", "true");
  await expect(page.getByRole("heading", { name: `Contratto di ${vessel.name}` })).toBeVisible();
  const plan = await (await page.request.get(`/api/admin/v1/marinas/${marina}/storage/areas/${area.id}/plan`)).json();
  const mine = (plan.items as { allocation_id: string; vessel?: { id: string }; x_cm: number; y_cm: number }[]).find((i) => i.vessel?.id === vessel.id)!;
  expect(mine, "the contract's boat is on the area").toBeDefined();
  const contract = await (await page.request.get(`/api/admin/v1/marinas/${marina}/contracts/${(mine as unknown as { contract: { id: string } }).contract.id}`)).json();
  expect(contract.notes).toBe("Chiavi in ufficio");

  // A scenario of the next month, in which the boat is moved by hand.
  await page.getByRole("tab", { name: "Scenari" }).click();
  await page.getByRole("button", { name: "Nuovo scenario" }).click();
  const create = page.getByRole("dialog", { name: "Nuovo scenario" });
  await create.getByRole("textbox", { name: "Nome" }).fill("A mano");
  await create.getByRole("button", { name: "Crea lo scenario" }).click();
  await expect(page.getByRole("heading", { name: "A mano" })).toBeVisible();
  const after = page.getByRole("group", { name: "Pianta proposta" });
  await after.getByRole("button", { name: new RegExp(`^${vessel.name}`) }).click();
  const panel = page.getByRole("region", { name: `Posizione di ${vessel.name}` });
  const x = panel.getByRole("textbox", { name: "Da sinistra (m)" });
  await expect(x).toHaveValue(String(mine.x_cm / 100));
  // A click on the floor's far right corner brings the boat there, kept inside the area.
  const box = (await after.boundingBox())!;
  await after.click({ position: { x: box.width - 4, y: box.height - 4 } });
  await expect(x).not.toHaveValue(String(mine.x_cm / 100));
  await expect(after.getByRole("button", { name: new RegExp(`^${vessel.name}.*Spostata`) })).toBeVisible();
  // Off the floor is refused on the field, in the yard's words.
  await x.fill(String(area.cols * (area.cell_cm / 100) + 5));
  await panel.getByRole("button", { name: "Salva posizione" }).click();
  await expect(panel.getByText("La barca uscirebbe dall'area.")).toBeVisible();
  // Typed in metres, pinned, saved: the draft holds it and lists the move.
  await x.fill("20");
  await panel.getByRole("textbox", { name: "Dall'alto (m)" }).fill("10");
  await panel.getByRole("checkbox", { name: /^Fissa/ }).check();
  await panel.getByRole("button", { name: "Salva posizione" }).click();
  await expect(page.getByText(`${vessel.name}: posizione salvata nello scenario.`)).toBeVisible();
  await expect(panel).toBeHidden();
  const scenarioId = new URL(page.url()).searchParams.get("scenario")!;
  const detail = await (await page.request.get(`/api/admin/v1/marinas/${marina}/storage/scenarios/${scenarioId}`)).json();
  const item = (detail.items as { allocation_id: string; x_cm?: number; y_cm?: number; pinned: boolean }[]).find((i) => i.allocation_id === mine.allocation_id)!;
  expect(item).toMatchObject({ x_cm: 2000, y_cm: 1000, pinned: true });
  await expect(page.getByRole("table", { name: "Spostamenti dello scenario" }).getByRole("row", { name: new RegExp(vessel.name) })).toBeVisible();

  // A boat from elsewhere ashore comes into the tray, is chosen, and goes out again.
  const candidates = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/storage/scenarios/${scenarioId}/tray-candidates`)).json()).items as { vessel?: { name: string } }[];
  expect(candidates.length, "the demo has boats ashore elsewhere").toBeGreaterThan(0);
  const guest = candidates[0]!.vessel!.name;
  await page.getByRole("combobox", { name: "Porta una barca da un altro posto a terra" }).click();
  await page.getByRole("option", { name: new RegExp(`^${guest} · `) }).first().click();
  await page.getByRole("button", { name: "Aggiungi", exact: true }).click();
  const tray = page.getByRole("button", { name: guest, exact: true });
  await expect(tray).toHaveAttribute("aria-pressed", "true");
  const guestPanel = page.getByRole("region", { name: `Posizione di ${guest}` });
  await expect(guestPanel).toBeVisible();
  await checkPage(page, "storage-scenario-by-hand");
  await guestPanel.getByRole("button", { name: "Togli dallo scenario" }).click();
  await expect(page.getByText(`${guest} tolta dallo scenario.`)).toBeVisible();
  await expect(tray).toBeHidden();
});
