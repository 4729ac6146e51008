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
  vessels: { primary: boolean; vessel: { name: string } }[];
}

async function rightsApi(page: Page) {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  const base = `/api/admin/v1/marinas/${me.marinas[0].id}`;
  const rights: RightBrief[] = (await (await page.request.get(`${base}/rights?status=active&limit=100`)).json()).items;
  const get = async (id: string): Promise<RightBrief> => (await page.request.get(`${base}/rights/${id}`)).json();
  return { rights, get };
}

interface Boat {
  name: string;
  effective_loa_cm: number;
  effective_beam_cm: number;
}

/**
 * From the demo's active rights: one whose holders own two boats well inside the berth, and one
 * whose holders own a boat longer and wider than the berth; neither with boats recorded yet.
 */
async function vesselCases(page: Page) {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  const base = `/api/admin/v1/marinas/${me.marinas[0].id}`;
  const berths = new Map<string, { max_loa_cm: number; max_beam_cm: number }>();
  for (let cursor = ""; ; ) {
    const p = await (await page.request.get(`${base}/berths?limit=200${cursor ? `&cursor=${cursor}` : ""}`)).json();
    for (const b of p.items) berths.set(b.id, b);
    if (!p.next_cursor) break;
    cursor = p.next_cursor;
  }
  const rights = (await (await page.request.get(`${base}/rights?status=active&limit=100`)).json()).items as {
    id: string;
    berth: { resource_id: string };
    holders: { customer: { id: string } }[];
    vessels: unknown[];
  }[];
  let fits: { id: string; boats: [string, string] } | undefined;
  let tooBig: { id: string; boat: string } | undefined;
  for (const r of rights) {
    const berth = berths.get(r.berth.resource_id);
    if (!berth || r.vessels.length > 0 || (fits && tooBig)) continue;
    const boats: Boat[] = [];
    for (const h of r.holders) boats.push(...(await (await page.request.get(`${base}/vessels?customer_id=${h.customer.id}&limit=100`)).json()).items);
    const inside = boats.filter((v) => v.effective_loa_cm * 10 <= berth.max_loa_cm * 9 && v.effective_beam_cm * 10 <= berth.max_beam_cm * 9);
    const outside = boats.filter((v) => v.effective_loa_cm > berth.max_loa_cm && v.effective_beam_cm > berth.max_beam_cm);
    if (!fits && inside.length >= 2 && outside.length === 0) fits = { id: r.id, boats: [inside[0]!.name, inside[1]!.name] };
    else if (!tooBig && outside.length > 0 && inside.length === 0) tooBig = { id: r.id, boat: outside[0]!.name };
  }
  return { fits: fits!, tooBig: tooBig! };
}

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

test("a right's vessels are changed, and a boat too big for the berth is refused", async ({ page, server }) => {
  test.setTimeout(60_000);
  await signInByApi(page.request, server.owner, server.password);
  const { get } = await rightsApi(page);
  const { fits, tooBig } = await vesselCases(page);
  const [second, primary] = fits.boats;

  await page.goto(`/admin/demo/rights/${fits.id}`);
  await page.getByRole("button", { name: "Cambia le imbarcazioni" }).click();
  const dialog = page.getByRole("dialog", { name: "Cambia le imbarcazioni" });
  await dialog.getByRole("checkbox", { name: new RegExp(`^${escape(second)} · `) }).check();
  await dialog.getByRole("checkbox", { name: new RegExp(`^${escape(primary)} · `) }).check();
  await dialog.getByRole("combobox", { name: "Imbarcazione principale" }).click();
  await page.getByRole("option", { name: primary, exact: true }).click();
  await checkPage(page, "rights-vessels");
  await dialog.getByRole("button", { name: "Salva le imbarcazioni" }).click();
  await expect(page.getByText("Imbarcazioni del diritto aggiornate")).toBeVisible();
  await expect(dialog).toBeHidden();
  const table = page.getByRole("table", { name: "Imbarcazioni" });
  await expect(table).toContainText(`${primary} · principale`);
  await expect(table).toContainText(second);
  const saved = await get(fits.id);
  expect(saved.vessels.map((v) => [v.vessel.name, v.primary]).sort()).toEqual(
    [
      [primary, true],
      [second, false],
    ].sort(),
  );

  // The holders of this right own only boats longer and wider than the berth: the server refuses.
  await page.goto(`/admin/demo/rights/${tooBig.id}`);
  await page.getByRole("button", { name: "Cambia le imbarcazioni" }).click();
  await dialog.getByRole("checkbox", { name: new RegExp(`^${escape(tooBig.boat)} · `) }).check();
  await dialog.getByRole("button", { name: "Salva le imbarcazioni" }).click();
  await expect(page.getByText("La barca non entra nel posto")).toBeVisible();
  await expect(dialog).toBeVisible();
  expect((await get(tooBig.id)).vessels).toEqual([]);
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

test("an issued fee run's lines are read with each holder's share, as the API lists them", async ({ page, server }) => {
  test.setTimeout(60_000);
  await signInByApi(page.request, server.owner, server.password);
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  const base = `/api/admin/v1/marinas/${me.marinas[0].id}`;
  const run = ((await (await page.request.get(`${base}/fee-runs`)).json()).items as { id: string; status: string; year: number; table_id: string }[]).find((r) => r.status === "issued")!;
  const table = (await (await page.request.get(`${base}/fee-tables?year=${run.year}`)).json()).items.find((x: { id: string }) => x.id === run.table_id) as { name: string };
  const lines: { id: string; excluded: boolean; amount_cents: number; holders: { customer: { display_name: string } }[] }[] = [];
  for (let cursor = ""; ; ) {
    const p = await (await page.request.get(`${base}/fee-runs/${run.id}/lines?limit=200${cursor ? `&cursor=${cursor}` : ""}`)).json();
    lines.push(...p.items);
    if (!p.next_cursor) break;
    cursor = p.next_cursor;
  }

  await page.goto(`/admin/demo/rights?tab=fees&year=${run.year}`);
  await page.getByRole("button", { name: `Righe della generazione ${run.year} · ${table.name}` }).click();
  const dialog = page.getByRole("dialog", { name: `Canoni ${run.year} · ${table.name}: righe` });
  const rows = dialog.getByTestId("fee-lines").locator("tbody tr");
  await expect(rows).toHaveCount(lines.length);
  await expect(dialog).toContainText(`${lines.length} righe`);
  const line = lines.find((l) => !l.excluded)!;
  const euros = new Intl.NumberFormat("it-IT", { style: "currency", currency: "EUR" }).format(line.amount_cents / 100);
  const row = dialog.locator(`tr[data-line="${line.id}"]`);
  await expect(row).toContainText(euros.replace(/\u00a0/g, " "), { useInnerText: true });
  for (const h of line.holders) await expect(row).toContainText(h.customer.display_name);
  await expect(row.locator("td").first()).not.toHaveText("…");
  await checkPage(page, "rights-fee-lines");
  const csv = await page.request.get((await dialog.getByRole("link", { name: "Scarica le righe (CSV)" }).getAttribute("href"))!);
  expect(csv.status()).toBe(200);
  expect(csv.headers()["content-type"]).toContain("text/csv");
});
