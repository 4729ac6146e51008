// The desk works the planner of the demo marina: the grid shows what the API lists, scrolls over
// every berth and the whole range, a stay opens, moves to a free berth (the API confirms) and
// comes back by undo; a drop on a taken berth is refused with the server's reason; a placement
// search lights its answers; the phone pans the grid with a finger.
import { expect, type Page } from "@playwright/test";
import { checkPage, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

interface MapAlloc {
  id: string;
  resource_id: string;
  first_night: string;
  last_night: string;
  kind: string;
  status: string;
  vessel?: { name: string; loa_cm: number; beam_cm: number };
}

async function marinaApi(page: Page) {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  const base = `/api/admin/v1/marinas/${me.marinas[0].id}`;
  const maps = await (await page.request.get(`${base}/maps`)).json();
  const map = await (await page.request.get(`${base}/maps/${maps.items[0].id}`)).json();
  const occupancy = async (from: string, to: string): Promise<MapAlloc[]> =>
    (await (await page.request.get(`${base}/maps/${map.id}/occupancy?from=${from}&to=${to}`)).json()).allocations;
  return { base, map, occupancy };
}

function addDays(d: string, n: number): string {
  const t = new Date(`${d}T00:00:00Z`);
  t.setUTCDate(t.getUTCDate() + n);
  return t.toISOString().slice(0, 10);
}

test("the desk opens the planner, moves a stay, undoes it and searches a placement", async ({ page, server }) => {
  test.setTimeout(180_000);
  await signInByApi(page.request, server.owner, server.password);
  const today = new Intl.DateTimeFormat("en-CA", { timeZone: "Europe/Rome" }).format(new Date());
  const from = addDays(today, -2);
  const to = addDays(from, 29);
  const { map, occupancy } = await marinaApi(page);
  const code = new Map<string, string>(map.berths.map((b: { id: string; code: string }) => [b.id, b.code]));

  await page.goto("/admin/demo/occupancy");
  await expect(page.getByRole("heading", { level: 1, name: "Occupazione" })).toBeVisible();
  const grid = page.getByRole("grid", { name: "Planner: posti barca per notte" });
  await expect(grid).toBeVisible();

  // The first berth's cell of today names the berth first and shows what the API lists there.
  const before = await occupancy(from, to);
  const first = map.berths.find((b: { code: string }) => b.code === "A-1");
  const onA1 = before.find((a) => a.resource_id === first.id && a.first_night <= today && today <= a.last_night && a.status === "active");
  const a1Today = grid.getByRole("gridcell", { name: /^A-1, .*oggi$/ });
  await expect(a1Today).toHaveCount(1);
  if (onA1?.vessel) await expect(a1Today).toHaveAccessibleName(new RegExp(`^A-1, .*${onA1.vessel.name}`));
  await checkPage(page, "occupancy-planner");

  // Arrows move the focus from cell to cell; the rows scroll to the last berth.
  await a1Today.focus();
  await page.keyboard.press("ArrowDown");
  await expect(page.locator(":focus")).toHaveAccessibleName(/^A-2, /);
  await page.keyboard.press("ArrowRight");
  await expect(page.locator(":focus")).toHaveAccessibleName(/^A-2, /);
  const scroller = page.getByTestId("planner-scroller");
  await scroller.evaluate((el) => el.scrollTo({ top: el.scrollHeight, left: el.scrollWidth }));
  const rowCount = await grid.getAttribute("aria-rowcount");
  await expect(grid.locator(`[role=row][aria-rowindex="${rowCount}"]`)).toBeVisible();
  await expect(grid.getByRole("columnheader").last()).toHaveAccessibleName(new RegExp(String(Number(to.slice(8, 10)))));
  await scroller.evaluate((el) => el.scrollTo({ top: 0, left: 0 }));

  // A stay on pier A today, and a berth of the pier free from today to the stay's end.
  const berthsA = map.berths.filter((b: { code: string }) => /^A-\d+$/.test(b.code));
  const stay = before.find(
    (a) => a.status === "active" && a.vessel && a.kind === "contract" && a.first_night <= today && today <= a.last_night && berthsA.some((b: { id: string }) => b.id === a.resource_id),
  )!;
  const srcBerth = berthsA.find((b: { id: string }) => b.id === stay.resource_id);
  const free = berthsA.find(
    (b: { id: string; length_cm: number }) =>
      b.length_cm >= srcBerth.length_cm && !before.some((a) => a.resource_id === b.id && a.status === "active" && a.last_night >= today && a.first_night <= stay.last_night),
  );
  const taken = berthsA.find(
    (b: { id: string }) => b.id !== stay.resource_id && before.some((a) => a.resource_id === b.id && a.status === "active" && a.first_night <= today && today <= a.last_night),
  );
  const src = code.get(stay.resource_id)!;
  const cellOf = (berth: string) => grid.getByRole("gridcell", { name: new RegExp(`^${berth}, .*oggi$`) });

  // A drop on a taken berth is checked by the server and refused with its reason; nothing moves.
  const dragFrom = await cellOf(src).boundingBox();
  const dragTo = await cellOf(taken.code).boundingBox();
  await page.mouse.move(dragFrom!.x + 10, dragFrom!.y + 10);
  await page.mouse.down();
  await page.mouse.move(dragFrom!.x + 10, dragFrom!.y + 30, { steps: 4 });
  await page.mouse.move(dragTo!.x + 10, dragTo!.y + 10, { steps: 8 });
  await page.mouse.up();
  const refused = page.getByRole("dialog", { name: `Sposta ${stay.vessel!.name}` });
  await expect(refused.getByTestId("check-answer")).toHaveAttribute("data-ok", "false");
  await expect(refused.getByTestId("check-answer")).toContainText("occupato");
  const holder = before.find((a) => a.resource_id === taken.id && a.first_night <= today && today <= a.last_night)!;
  if (holder.vessel) await expect(refused.getByTestId("check-answer")).toContainText(holder.vessel.name);
  await expect(refused.getByRole("button", { name: "Sposta", exact: true })).toBeDisabled();
  await expect(page.getByTestId("planner-ghost")).toHaveAttribute("data-bad", "true");
  await checkPage(page, "occupancy-move-refused");
  await refused.getByRole("button", { name: "Annulla" }).click();
  await expect(refused).toBeHidden();

  // The stay opens in its detail; the dialog moves it to the free berth after the check.
  await cellOf(src).click();
  const detail = page.getByRole("dialog", { name: stay.vessel!.name });
  await expect(detail.getByTestId("detail-berth")).toHaveText(src);
  await detail.getByRole("button", { name: "Sposta…" }).click();
  const move = page.getByRole("dialog", { name: `Sposta ${stay.vessel!.name}` });
  await move.getByRole("combobox", { name: "Posto di destinazione" }).fill(free.code);
  await page.getByRole("option", { name: new RegExp(`^${free.code} `) }).click();
  await expect(move.getByTestId("check-answer")).toHaveAttribute("data-ok", "true");
  await move.getByRole("button", { name: "Sposta", exact: true }).click();
  await expect(page.getByText(`${stay.vessel!.name} spostata su ${free.code}`)).toBeVisible();
  await expect(cellOf(free.code)).toHaveAccessibleName(new RegExp(stay.vessel!.name));
  const moved = await occupancy(today, today);
  expect(moved.some((a) => a.resource_id === free.id && a.vessel?.name === stay.vessel!.name)).toBe(true);
  expect(moved.some((a) => a.resource_id === stay.resource_id && a.vessel?.name === stay.vessel!.name)).toBe(false);

  // Undo puts it back where it was.
  await page.getByRole("button", { name: "Annulla ultimo spostamento" }).first().click();
  await expect(page.getByText("Spostamento annullato")).toBeVisible();
  await expect(cellOf(src)).toHaveAccessibleName(new RegExp(stay.vessel!.name));
  const undone = await occupancy(today, today);
  expect(undone.some((a) => a.resource_id === stay.resource_id && a.vessel?.name === stay.vessel!.name)).toBe(true);
  expect(undone.some((a) => a.resource_id === free.id && a.vessel?.name === stay.vessel!.name)).toBe(false);

  // The keyboard carries a stay too: M picks it up, an arrow takes it one berth down, Enter drops it.
  await cellOf(src).focus();
  await page.keyboard.press("m");
  await page.keyboard.press("ArrowDown");
  await expect(page.getByTestId("planner-ghost")).toBeVisible();
  const below = ((await page.locator(":focus").getAttribute("aria-label")) ?? "").split(",")[0]!;
  await page.keyboard.press("Enter");
  const carried = page.getByRole("dialog", { name: `Sposta ${stay.vessel!.name}` });
  await expect(carried.getByRole("combobox", { name: "Posto di destinazione" })).toHaveValue(new RegExp(`^${below} `));
  await expect(carried.getByTestId("check-answer")).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(carried).toBeHidden();

  // A free cell starts a block over the berth's nights; the block is drawn, opened and removed.
  await cellOf(free.code).click();
  const blockDialog = page.getByRole("dialog", { name: `Blocca il posto ${free.code}` });
  await blockDialog.getByLabel("Alla notte (compresa)").fill(addDays(today, 2));
  await blockDialog.getByLabel("Motivo").fill("Lavori al pontile");
  await blockDialog.getByRole("button", { name: "Blocca" }).click();
  await expect(page.getByText(`Posto ${free.code} bloccato`)).toBeVisible();
  await expect(cellOf(free.code)).toHaveAccessibleName(/, Bloccato,/);
  const blocks = (await occupancy(today, addDays(today, 2))).filter((a) => a.resource_id === free.id && a.kind === "block");
  expect(blocks.map((b) => [b.first_night, b.last_night])).toEqual([[today, addDays(today, 2)]]);
  await cellOf(free.code).click();
  await page.getByRole("button", { name: "Rimuovi il blocco" }).click();
  await page.getByRole("button", { name: "Rimuovi il blocco" }).last().click();
  await expect(page.getByText("Blocco rimosso")).toBeVisible();
  await expect(cellOf(free.code)).toHaveAccessibleName(/, Libero,/);

  // Two stays swap berths from the detail, and undo swaps them back.
  if (holder.vessel) {
    await cellOf(src).click();
    const swapIn = page.getByRole("dialog", { name: stay.vessel!.name });
    await swapIn.getByRole("combobox", { name: "Scambia con" }).fill(holder.vessel.name);
    await page.getByRole("option", { name: new RegExp(`^${holder.vessel.name} · ${taken.code} `) }).first().click();
    await swapIn.getByRole("button", { name: "Scambia" }).click();
    await expect(page.getByText("Soggiorni scambiati")).toBeVisible();
    await expect(cellOf(taken.code)).toHaveAccessibleName(new RegExp(stay.vessel!.name));
    await expect(cellOf(src)).toHaveAccessibleName(new RegExp(holder.vessel.name));
    await page.getByRole("button", { name: "Annulla ultimo spostamento" }).first().click();
    await expect(cellOf(src)).toHaveAccessibleName(new RegExp(stay.vessel!.name));
    const back = await occupancy(today, today);
    expect(back.some((a) => a.resource_id === taken.id && a.vessel?.name === holder.vessel!.name)).toBe(true);
  }

  // A placement search lights its answers and takes the focus to the first free fit.
  const search = page.getByRole("region", { name: "Cerca un posto" });
  await search.getByLabel("Lunghezza (m)").fill("10");
  await search.getByLabel("Larghezza (m)").fill("3,5");
  await search.getByLabel("Arrivo").fill(addDays(today, 3));
  await search.getByLabel("Partenza").fill(addDays(today, 6));
  await search.getByRole("button", { name: "Cerca" }).click();
  const results = search.getByTestId("search-results").getByRole("listitem");
  await expect(results.first()).toBeVisible();
  const firstCode = (await results.first().getByRole("button").first().innerText()).split(" ")[0]!;
  await search.getByRole("button", { name: "Apri il primo posto libero" }).click();
  await expect(page.locator(":focus")).toHaveAccessibleName(new RegExp(`^${firstCode}, .*proposta della ricerca$`));
  await checkPage(page, "occupancy-search");
});

test("on the phone a finger pans the grid and a tap opens a stay", async ({ browser, server }) => {
  const context = await browser.newContext({ baseURL: server.url, viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, locale: "it-IT", timezoneId: "Europe/Rome" });
  const page = await context.newPage();
  try {
    await signInByApi(page.request, server.owner, server.password);
    await page.goto("/admin/demo/occupancy");
    const grid = page.getByRole("grid", { name: "Planner: posti barca per notte" });
    await expect(grid.getByRole("gridcell").first()).toBeVisible();
    const scroller = page.getByTestId("planner-scroller");
    await scroller.evaluate((el) => el.scrollIntoView({ block: "end" }));
    const box = (await scroller.boundingBox())!;

    // A finger dragged left, then up, pans the grid along each axis.
    const cdp = await context.newCDPSession(page);
    const pan = async (dx: number, dy: number) => {
      const x0 = Math.round(box.x + box.width * 0.7);
      const y0 = Math.round(box.y + box.height * 0.7);
      await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x: x0, y: y0 }] });
      for (let i = 1; i <= 12; i++) {
        await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [{ x: x0 + (i * dx) / 12, y: y0 + (i * dy) / 12 }] });
      }
      await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
    };
    await pan(-180, 0);
    await pan(0, -200);
    await expect.poll(() => scroller.evaluate((el) => el.scrollLeft)).toBeGreaterThan(50);
    await expect.poll(() => scroller.evaluate((el) => el.scrollTop)).toBeGreaterThan(50);
    // The berth column and the night header stay in place while the grid pans.
    const head = (await grid.getByRole("rowheader").nth(3).boundingBox())!;
    expect(Math.round(head.x)).toBe(Math.round(box.x + 1));
    const night = (await grid.getByRole("columnheader").nth(1).boundingBox())!;
    expect(Math.round(night.y)).toBe(Math.round(box.y + 1));

    // A tap on a stay opens it (a finger never starts a drag).
    const busy = grid.locator(".vp-cell[data-busy]").first();
    await busy.tap();
    await expect(page.getByTestId("allocation-detail")).toBeVisible();
  } finally {
    await context.close();
  }
});
