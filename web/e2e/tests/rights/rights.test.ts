// The office of a right-holder marina: a right passes to a new holder through a transfer signed on
// paper; a thousandths table is filled, refused at a wrong sum and activated at 1000; a
// common-charge run is previewed per holder and issued; a mandate's statement is read.
import { expect, type Page } from "@playwright/test";
import { checkPage, euros, marinaId, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

function dayAfter(date: string, days: number): string {
  const d = new Date(`${date}T12:00:00Z`);
  d.setUTCDate(d.getUTCDate() + days);
  return d.toISOString().slice(0, 10);
}

async function api<T>(page: Page, path: string): Promise<T> {
  const res = await page.request.get(path);
  expect(res.status(), await res.text()).toBe(200);
  return (await res.json()) as T;
}

interface Holder {
  customer: { id: string; display_name?: string };
  share_millis: number;
}
interface RightRow {
  id: string;
  berth_code?: string;
  from_on: string;
  to_on: string;
  status: string;
  active_mandate_id?: string;
  holders: Holder[];
}

test("a right passes to a new holder through a transfer signed on paper", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);
  const today = new Intl.DateTimeFormat("en-CA", { timeZone: "Europe/Rome" }).format(new Date());

  await page.goto("/admin/demo/rights");
  await expect(page.getByRole("heading", { level: 1, name: "Diritti d'ormeggio" })).toBeVisible();
  const table = page.getByRole("table", { name: "Diritti d'ormeggio" });
  await expect(table.getByRole("row").nth(1)).toBeVisible();
  await checkPage(page, "rights-register");

  // An active right without a mandate whose period leaves room for a transfer from tomorrow.
  const rights = await api<{ items: RightRow[] }>(page, `/api/admin/v1/marinas/${marina}/rights?status=active&limit=200`);
  const right = rights.items.find((r) => !r.active_mandate_id && r.from_on <= today && r.to_on > dayAfter(today, 1) && r.berth_code)!;
  expect(right, "an active right free of mandates").toBeDefined();
  const effective = dayAfter(today, 1);
  const incoming = (await api<{ items: { id: string; display_name: string }[] }>(page, `/api/admin/v1/marinas/${marina}/customers?q=Mancini&limit=5`)).items[0]!;
  expect(right.holders.map((h) => h.customer.id)).not.toContain(incoming.id);

  await page.goto(`/admin/demo/rights/${right.id}`);
  await expect(page.getByRole("heading", { level: 1, name: `Diritto sul posto ${right.berth_code}` })).toBeVisible();
  const holders = page.getByTestId("right-holders");
  for (const h of right.holders) await expect(holders).toContainText(`${h.share_millis}‰`);
  await checkPage(page, "rights-right");

  // The draft: a wrong sum is held back before it reaches the server.
  await page.getByRole("button", { name: "Trasferisci" }).click();
  const draft = page.getByRole("dialog");
  await draft.getByLabel("Data di efficacia").fill(effective);
  await draft.getByRole("combobox", { name: "Titolare 1" }).fill("Mancini");
  await page.getByRole("option", { name: incoming.display_name }).click();
  await draft.getByRole("textbox", { name: "Millesimi 1" }).fill("900");
  await expect(draft.getByTestId("holders-sum")).toContainText("Totale 900 / 1000 · mancano 100");
  await draft.getByRole("button", { name: "Prepara il trasferimento" }).click();
  await expect(draft.getByRole("alert")).toContainText("1000 millesimi");
  await draft.getByRole("textbox", { name: "Millesimi 1" }).fill("1000");
  await expect(draft.getByTestId("holders-sum")).toHaveText("Totale 1000 / 1000");
  await checkPage(page, "rights-transfer-draft");
  await draft.getByRole("button", { name: "Prepara il trasferimento" }).click();

  // The transfer page shows what completing it will change, before it does.
  await expect(page.getByRole("heading", { level: 1, name: new RegExp(`^Trasferimento del posto ${right.berth_code}`) })).toBeVisible();
  await expect(page.getByTestId("transfer-status")).toHaveText("Bozza");
  await expect(page.getByTestId("transfer-to")).toContainText(incoming.display_name);
  await expect(page.getByTestId("transfer-to")).toContainText("1000‰");
  for (const h of right.holders) await expect(page.getByTestId("transfer-from")).toContainText(h.customer.display_name ?? h.customer.id);
  await checkPage(page, "rights-transfer");

  // Sent for signature on paper; once the office confirms the signatures, it completes.
  await page.getByRole("button", { name: "Manda in firma" }).click();
  await expect(page.getByTestId("transfer-status")).toHaveText("In attesa di firma");
  await expect(page.getByRole("table", { name: "Firmatari" })).toContainText("Titolare subentrante");
  await page.getByRole("button", { name: "Conferma le firme su carta" }).click();
  await expect(page.getByTestId("transfer-status")).toHaveText("Completato");
  await checkPage(page, "rights-transfer-completed");

  // The new right belongs to the incoming holder from the effective date; the old one is transferred.
  await page.getByRole("link", { name: "Apri il nuovo diritto" }).click();
  await expect(page.getByTestId("right-status")).toHaveText("Attivo");
  await expect(page.getByTestId("right-holders")).toContainText(incoming.display_name);
  const newId = new URL(page.url()).pathname.split("/").pop()!;
  const after = await api<RightRow>(page, `/api/admin/v1/marinas/${marina}/rights/${newId}`);
  expect(after.holders.map((h) => [h.customer.id, h.share_millis])).toEqual([[incoming.id, 1000]]);
  expect(after.from_on).toBe(effective);
  const before = await api<RightRow>(page, `/api/admin/v1/marinas/${marina}/rights/${right.id}`);
  expect(before.status).toBe("transferred");
  await expect(page.getByRole("table", { name: "Storia dei diritti sul posto" })).toContainText("Trasferito");
});

test("a thousandths table is refused at a wrong sum and activated at 1000", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);

  // A new table of two berths: 600 + 300 is saved but refused at activation, 600 + 400 is activated.
  await page.goto("/admin/demo/rights?tab=tables");
  await expect(page.getByRole("table", { name: "Tabelle millesimali" }).getByRole("row").nth(1)).toBeVisible();
  await checkPage(page, "rights-tables");
  await page.getByRole("button", { name: "Nuova tabella" }).click();
  const create = page.getByRole("dialog");
  await create.getByRole("textbox", { name: "Codice" }).fill("T-PROVA");
  await create.getByRole("textbox", { name: "Nome" }).fill("Pontile di prova");
  await create.getByRole("button", { name: "Crea la tabella" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Tabella Pontile di prova" })).toBeVisible();
  await expect(page.getByTestId("table-status")).toHaveText("Bozza");

  const [first, second] = (await api<{ items: { id: string; code: string }[] }>(page, `/api/admin/v1/marinas/${marina}/berths?limit=2`)).items;
  const berths = [first!, second!];
  for (const b of berths) {
    await page.getByRole("combobox", { name: "Aggiungi un posto" }).fill(b.code);
    await page.getByRole("option", { name: b.code, exact: true }).click();
    await expect(page.getByRole("textbox", { name: `Millesimi del posto ${b.code}` })).toBeVisible();
  }
  await page.getByRole("textbox", { name: `Millesimi del posto ${first!.code}` }).fill("600");
  await page.getByRole("textbox", { name: `Millesimi del posto ${second!.code}` }).fill("300");
  await expect(page.getByTestId("table-sum")).toHaveText("900 / 1000");
  await expect(page.getByRole("button", { name: "Attiva la tabella" })).toBeDisabled();
  await page.getByRole("button", { name: "Salva", exact: true }).click();
  await expect(page.getByRole("button", { name: "Attiva la tabella" })).toBeEnabled();
  await page.getByRole("button", { name: "Attiva la tabella" }).click();
  await expect(page.getByRole("alert").filter({ hasText: "Tabella non attivata" })).toContainText("sommano a 900");
  await expect(page.getByTestId("table-status")).toHaveText("Bozza");
  await checkPage(page, "rights-table-refused");
  await page.getByRole("textbox", { name: `Millesimi del posto ${second!.code}` }).fill("400");
  await expect(page.getByTestId("table-sum")).toHaveText("1000 / 1000");
  await page.getByRole("button", { name: "Salva", exact: true }).click();
  await page.getByRole("button", { name: "Attiva la tabella" }).click();
  await expect(page.getByTestId("table-status")).toHaveText("Attiva");
  await expect(page.getByRole("textbox", { name: `Millesimi del posto ${first!.code}` })).toHaveCount(0);
  const tables = await api<{ items: { code: string; status: string; sum_millis: number }[] }>(page, `/api/admin/v1/marinas/${marina}/millesimal-tables`);
  expect(tables.items.find((x) => x.code === "T-PROVA")).toMatchObject({ status: "active", sum_millis: 1000 });

  // The other lists of the page open with what there is.
  for (const [tab, name] of [
    ["transfers", "Trasferimenti"],
    ["fees", "Emissioni dei canoni"],
    ["installments", "Rate dei titolari"],
  ] as const) {
    await page.goto(`/admin/demo/rights?tab=${tab}`);
    await expect(page.getByRole("table", { name }).getByRole("row").nth(1)).toBeVisible();
    await checkPage(page, `rights-${tab}`);
  }

});

test("a common-charge run is split per holder and issued, a mandate's statement is read", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const marina = await marinaId(page);

  // This year's approved budget: a second advance of 10 %, previewed holder by holder.
  await page.goto("/admin/demo/rights?tab=budgets");
  const budgets = page.getByRole("table", { name: "Preventivi delle spese comuni" });
  await expect(budgets.getByRole("row").nth(1)).toBeVisible();
  await checkPage(page, "rights-budgets");
  await budgets.getByRole("row").filter({ hasText: "Approvato" }).first().getByRole("button").first().click();
  await expect(page.getByTestId("budget-status")).toHaveText("Approvato");
  await checkPage(page, "rights-budget");
  await page.getByRole("button", { name: "Nuova ripartizione" }).click();
  const run = page.getByRole("dialog");
  await run.getByRole("textbox", { name: "Quota del preventivo (%)" }).fill("10");
  await run.getByRole("button", { name: "Calcola l'anteprima" }).click();
  await expect(page.getByTestId("run-status")).toHaveText("Anteprima");
  const runId = new URL(page.url()).pathname.split("/").pop()!;

  // Each holder's part on the page is the sum of that holder's allocations in the API.
  const rows: { customer?: { id: string }; amount_cents: number }[] = [];
  for (let cursor: string | null = ""; cursor !== null; ) {
    const p: { items: typeof rows; next_cursor: string | null } = await api(
      page,
      `/api/admin/v1/marinas/${marina}/common-charge-runs/${runId}/allocations?limit=200${cursor ? `&cursor=${cursor}` : ""}`,
    );
    rows.push(...p.items);
    cursor = p.next_cursor;
  }
  const byHolder = new Map<string, number>();
  for (const r of rows) byHolder.set(r.customer?.id ?? "", (byHolder.get(r.customer?.id ?? "") ?? 0) + r.amount_cents);
  const split = page.getByTestId("run-split");
  await expect(split.locator("tbody tr")).toHaveCount(byHolder.size);
  const shown = Object.fromEntries(
    await split.locator("tbody tr").evaluateAll((trs) => trs.map((tr) => [tr.getAttribute("data-customer") ?? "", tr.lastElementChild?.textContent ?? ""])),
  ) as Record<string, string>;
  expect(shown).toEqual(Object.fromEntries([...byHolder].map(([id, cents]) => [id, euros(cents)])));
  const runRecord = await api<{ total_cents: number }>(page, `/api/admin/v1/marinas/${marina}/common-charge-runs/${runId}`);
  await expect(page.getByTestId("run-total")).toContainText(euros(runRecord.total_cents));
  await checkPage(page, "rights-run-preview");

  await page.getByRole("button", { name: "Emetti" }).click();
  const issue = page.getByRole("dialog");
  await expect(issue).toContainText(`${[...byHolder.keys()].filter((k) => k !== "").length} titolari`);
  await issue.getByRole("button", { name: "Emetti" }).click();
  await expect(page.getByTestId("run-status")).toHaveText("Emessa");
  const installments = await api<{ items: { run_id?: string }[] }>(page, `/api/admin/v1/marinas/${marina}/holder-installments?source_type=common_advance&limit=200`);
  expect(installments.items.some((i) => i.run_id === runId)).toBe(true);
  // The issued run's statements as the server renders them: by item, every holder's, one holder's.
  const holderName = (await split.locator("tbody tr[data-customer]:not([data-customer='']) td").first().locator("span").textContent())!;
  for (const [link, query, type] of [
    ["Prospetto per voce in PDF", "by=item", "application/pdf"],
    ["Prospetto per voce in CSV", "by=item", "text/csv"],
    ["Prospetti dei titolari in CSV", "by=holder", "text/csv"],
    [`Prospetto di ${holderName} in PDF`, "customer_id=", "application/pdf"],
  ] as const) {
    const href = await page.getByRole("link", { name: link, exact: true }).getAttribute("href");
    expect(href).toContain(query);
    const file = await page.request.get(href!);
    expect(file.status(), link).toBe(200);
    expect(file.headers()["content-type"]).toContain(type);
  }
  // The actual costs known, a balance run bills the difference from the advances; this one is discarded.
  await page.getByRole("link", { name: /^Spese comuni/ }).last().click();
  await expect(page.getByTestId("budget-status")).toHaveText("Approvato");
  await page.getByRole("button", { name: "Consuntivi" }).click();
  const actuals = page.getByRole("dialog");
  const fields = actuals.getByRole("textbox");
  for (let i = 0; i < (await fields.count()); i++) await fields.nth(i).fill("1000,00");
  await actuals.getByRole("button", { name: "Salva" }).click();
  await expect(actuals).toBeHidden();
  await page.getByRole("button", { name: "Nuova ripartizione" }).click();
  await page.getByRole("dialog").getByRole("combobox", { name: "Tipo" }).click();
  await page.getByRole("option", { name: "Conguaglio" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Calcola l'anteprima" }).click();
  await expect(page.getByTestId("run-status")).toHaveText("Anteprima");
  const balanceId = new URL(page.url()).pathname.split("/").pop()!;
  expect(balanceId).not.toBe(runId);
  const balance = await api<{ kind: string; total_cents: number; totals_by_item: { amount_cents: number }[] }>(
    page,
    `/api/admin/v1/marinas/${marina}/common-charge-runs/${balanceId}`,
  );
  expect(balance.kind).toBe("balance");
  await expect(page.getByTestId("run-total")).toContainText(euros(balance.total_cents));
  await page.getByRole("button", { name: "Scarta" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Scarta" }).click();
  await expect(page.getByTestId("run-status")).toHaveText("Scartata");

  // The first mandate's statement: the revenue of the nights sold and the holder's part, as the API has them.
  await page.goto("/admin/demo/rights?tab=mandates");
  const mandates = page.getByRole("table", { name: "Mandati di gestione" });
  await expect(mandates.getByRole("row").nth(1)).toBeVisible();
  await checkPage(page, "rights-mandates");
  await mandates.getByRole("row").nth(1).getByRole("button").first().click();
  await expect(page.getByRole("heading", { level: 1, name: /^Mandato di gestione del posto / })).toBeVisible();
  const mandateId = new URL(page.url()).pathname.split("/").pop()!;
  const st = await api<{ revenue_cents: number; owner_share_cents: number; guaranteed_top_up_cents: number; lines: unknown[] }>(
    page,
    `/api/admin/v1/marinas/${marina}/mandates/${mandateId}/statement`,
  );
  await expect(page.getByTestId("statement-revenue")).toContainText(euros(st.revenue_cents));
  await expect(page.getByTestId("statement-owner")).toContainText(euros(st.owner_share_cents));
  await expect(page.getByTestId("statement-topup")).toContainText(euros(st.guaranteed_top_up_cents));
  await expect(page.getByRole("table", { name: "Notti vendute del periodo" }).locator("tbody tr")).toHaveCount(Math.max(st.lines.length, 1));
  await checkPage(page, "rights-mandate");
});
