// The office changes the vessels a right's holders keep on their berth: two of the holder's boats,
// one the primary, saved and confirmed by the API; a boat too big for the berth is refused with the
// server's reason and nothing changes. A management-fee table by length band is made, a band that
// ends before it starts being stopped, then edited and deleted, the API confirming each step.
import { expect, type Page } from "@playwright/test";
import { checkPage, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

interface RightBrief {
  id: string;
  berth_code?: string;
  berth: { resource_id: string };
  holders: { customer: { id: string } }[];
  vessels: { primary: boolean; vessel: { name: string } }[];
}

interface Boat {
  name: string;
  loa_cm: number;
  beam_cm: number;
  draft_cm?: number;
}

interface Berth {
  id: string;
  max_loa_cm?: number;
  max_beam_cm?: number;
  length_cm: number;
  width_cm: number;
  depth_cm?: number;
}

// Which right the walk changes depends on the day the demo was seeded: it takes a right with no
// boats whose holders own two that plainly fit its berth, and one whose holders own a boat both
// longer and wider than its berth.
async function rightsApi(page: Page) {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  const base = `/api/admin/v1/marinas/${me.marinas[0].id}`;
  const json = async (path: string) => (await page.request.get(`${base}${path}`)).json();
  const rights: RightBrief[] = (await json("/rights?status=active&limit=100")).items;
  const berths = new Map<string, Berth>();
  for (const m of (await json("/maps")).items as { id: string }[]) for (const b of (await json(`/maps/${m.id}`)).berths as Berth[]) berths.set(b.id, b);
  const boats = async (r: RightBrief): Promise<Boat[]> => {
    const all: Boat[] = [];
    for (const h of r.holders) all.push(...((await json(`/vessels?customer_id=${h.customer.id}&limit=100`)).items as Boat[]));
    return all.filter((b, i) => all.findIndex((o) => o.name === b.name) === i);
  };
  const fits = (b: Boat, berth: Berth) =>
    b.loa_cm <= (berth.max_loa_cm ?? berth.length_cm) && b.beam_cm <= (berth.max_beam_cm ?? berth.width_cm) && (berth.depth_cm === undefined || b.draft_cm === undefined || b.draft_cm < berth.depth_cm);
  const tooBig = (b: Boat, berth: Berth) => b.loa_cm > (berth.max_loa_cm ?? berth.length_cm) && b.beam_cm > (berth.max_beam_cm ?? berth.width_cm);
  let fitting: { right: RightBrief; boats: [Boat, Boat] } | undefined;
  let refused: { right: RightBrief; boat: Boat } | undefined;
  for (const r of rights.filter((r) => r.vessels.length === 0 && r.berth_code)) {
    if (fitting && refused) break;
    const berth = berths.get(r.berth.resource_id);
    if (!berth) continue;
    const own = await boats(r);
    const fit = own.filter((b) => fits(b, berth));
    if (!fitting && fit.length >= 2) fitting = { right: r, boats: [fit[0]!, fit[1]!] };
    const big = own.find((b) => tooBig(b, berth));
    if (!refused && big && r.id !== fitting?.right.id) refused = { right: r, boat: big };
  }
  if (!fitting || !refused) throw new Error("the demo has no right to walk with");
  const get = async (id: string): Promise<RightBrief> => json(`/rights/${id}`);
  return { fitting, refused, get };
}

const label = (name: string) => new RegExp("^" + name.replace(/[.*+?^${}()|[\]\\]/g, "\\$&") + " · ");

test("a right's vessels are changed, and a boat too big for the berth is refused", async ({ page, server }) => {
  test.setTimeout(90_000);
  await signInByApi(page.request, server.owner, server.password);
  const { fitting, refused, get } = await rightsApi(page);
  const [second, primary] = fitting.boats;

  await page.goto(`/admin/demo/rights/${fitting.right.id}`);
  await page.getByRole("button", { name: "Cambia le imbarcazioni" }).click();
  const dialog = page.getByRole("dialog", { name: "Cambia le imbarcazioni" });
  await dialog.getByRole("checkbox", { name: label(second.name) }).check();
  await dialog.getByRole("checkbox", { name: label(primary.name) }).check();
  await dialog.getByRole("combobox", { name: "Imbarcazione principale" }).click();
  await page.getByRole("option", { name: primary.name, exact: true }).click();
  await checkPage(page, "rights-vessels");
  await dialog.getByRole("button", { name: "Salva le imbarcazioni" }).click();
  await expect(page.getByText("Imbarcazioni del diritto aggiornate")).toBeVisible();
  await expect(dialog).toBeHidden();
  const table = page.getByRole("table", { name: "Imbarcazioni" });
  await expect(table).toContainText(`${primary.name} · principale`);
  await expect(table).toContainText(second.name);
  const saved = await get(fitting.right.id);
  expect(saved.vessels.map((v) => [v.vessel.name, v.primary]).sort()).toEqual(
    [
      [primary.name, true],
      [second.name, false],
    ].sort(),
  );

  // A boat longer and wider than its berth: the server refuses and nothing changes.
  await page.goto(`/admin/demo/rights/${refused.right.id}`);
  await page.getByRole("button", { name: "Cambia le imbarcazioni" }).click();
  await dialog.getByRole("checkbox", { name: label(refused.boat.name) }).check();
  await dialog.getByRole("button", { name: "Salva le imbarcazioni" }).click();
  await expect(page.getByText("La barca non entra nel posto")).toBeVisible();
  await expect(dialog).toBeVisible();
  expect((await get(refused.right.id)).vessels).toEqual([]);
});

interface FeeTableBrief {
  id: string;
  name: string;
  year: number;
  basis: string;
  istat_bp: number;
  status: string;
  rows: Record<string, unknown>[];
}

test("a fee table by length band is made, edited and deleted", async ({ page, server }) => {
  test.setTimeout(60_000);
  await signInByApi(page.request, server.owner, server.password);
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  const base = `/api/admin/v1/marinas/${me.marinas[0].id}`;
  const tables = async (): Promise<FeeTableBrief[]> => (await (await page.request.get(`${base}/fee-tables?year=2031`)).json()).items;
  expect(await tables()).toEqual([]);

  await page.goto("/admin/demo/rights?tab=fees");
  await page.getByRole("button", { name: "Nuova tabella" }).click();
  const dialog = page.getByRole("dialog", { name: "Nuova tabella dei canoni" });
  await dialog.getByRole("textbox", { name: "Nome" }).fill("Canoni 2031 per fascia");
  await dialog.getByRole("textbox", { name: "Anno" }).fill("2031");
  await dialog.getByRole("combobox", { name: "Base" }).click();
  await page.getByRole("option", { name: "Per fascia di lunghezza" }).click();
  await dialog.getByLabel("Da (m) della riga 1", { exact: true }).fill("0");
  await dialog.getByLabel("A (m) della riga 1", { exact: true }).fill("10");
  await dialog.getByLabel("Canone della riga 1", { exact: true }).fill("500,00");
  await dialog.getByRole("button", { name: "Aggiungi una riga" }).click();
  await dialog.getByLabel("Da (m) della riga 2", { exact: true }).fill("10");
  await dialog.getByLabel("A (m) della riga 2", { exact: true }).fill("8");
  await dialog.getByLabel("Canone della riga 2", { exact: true }).fill("900");
  await dialog.getByRole("button", { name: "Crea la tabella" }).click();
  await expect(dialog.getByText("Deve superare l'inizio")).toBeVisible();
  expect(await tables()).toEqual([]);
  await dialog.getByLabel("A (m) della riga 2", { exact: true }).fill("");
  await checkPage(page, "rights-fee-table");
  await dialog.getByRole("button", { name: "Crea la tabella" }).click();
  await expect(page.getByText("Tabella dei canoni creata")).toBeVisible();
  const [made] = await tables();
  expect(made).toMatchObject({ name: "Canoni 2031 per fascia", year: 2031, basis: "per_length_band", istat_bp: 0, status: "draft" });
  expect(made!.rows).toEqual([
    { from_cm: 0, to_cm: 1000, amount_cents: 50000 },
    { from_cm: 1000, amount_cents: 90000 },
  ]);

  // The draft is edited: the ISTAT adjustment and the upper band's fee.
  await page.getByRole("button", { name: "Modifica Canoni 2031 per fascia" }).click();
  const edit = page.getByRole("dialog", { name: "Modifica la tabella dei canoni" });
  await expect(edit.getByLabel("A (m) della riga 1", { exact: true })).toHaveValue("10");
  await edit.getByRole("textbox", { name: "Adeguamento ISTAT" }).fill("1,5");
  await edit.getByLabel("Canone della riga 2", { exact: true }).fill("950,00");
  await edit.getByRole("button", { name: "Salva la tabella" }).click();
  await expect(page.getByText("Tabella dei canoni salvata")).toBeVisible();
  const [edited] = await tables();
  expect(edited).toMatchObject({ istat_bp: 150 });
  expect(edited!.rows[1]).toEqual({ from_cm: 1000, amount_cents: 95000 });

  // Deleting asks first; the table is gone from the API.
  await page.getByRole("button", { name: "Elimina Canoni 2031 per fascia" }).click();
  await page.getByRole("dialog", { name: "Eliminare la tabella Canoni 2031 per fascia?" }).getByRole("button", { name: "Elimina" }).click();
  await expect(page.getByText("Tabella eliminata")).toBeVisible();
  expect(await tables()).toEqual([]);
});
