// The harbour map of the demo: the owner signs in, sees the water drawn with every berth in
// the night's state, opens a berth's panel, moves to the next night, and looks for a place for
// a 14-metre boat; what the page shows is checked against what the API answers.
import { expect, type Page } from "@playwright/test";
import { checkPage, csrf } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

interface DayElement {
  resource_id: string;
  resource_type: string;
  code: string;
  status: string;
  arrival_today: boolean;
  departure_today: boolean;
  contract?: { id: string; code: string };
  customer?: { id: string; display_name?: string };
  vessel?: { id: string; name: string };
}

async function signIn(page: Page, owner: string, password: string): Promise<void> {
  await page.goto("/admin/login");
  await page.getByLabel("E-mail").fill(owner);
  await page.getByLabel(/^Password/).fill(password);
  await page.getByRole("button", { name: "Accedi" }).click();
  await expect(page).toHaveURL(/\/admin\/demo$/);
}

async function apiGet<T>(page: Page, path: string): Promise<T> {
  const res = await page.request.get(path);
  expect(res.status(), await res.text()).toBe(200);
  return (await res.json()) as T;
}

const STATE_IT: Record<string, string> = {
  free: "Libero",
  contract: "Contratto",
  transit: "Transito",
  owner: "Titolare del diritto",
  hold: "Opzione",
  released: "Rilasciato",
  block: "Bloccato",
  maintenance: "Manutenzione",
  closed: "Chiuso",
};

function countsText(elements: DayElement[]): string[] {
  const by = new Map<string, number>();
  for (const e of elements) by.set(e.status, (by.get(e.status) ?? 0) + 1);
  return Object.keys(STATE_IT)
    .filter((s) => by.has(s))
    .map((s) => `${STATE_IT[s]}: ${by.get(s)}`);
}

test("the owner reads the water map, a berth's panel, the next night and a place for a 14 m boat", async ({ page, server }) => {
  await signIn(page, server.owner, server.password);
  await page.getByRole("navigation", { name: "Aree" }).getByRole("link", { name: "Porto", exact: true }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Porto" })).toBeVisible();

  const me = await apiGet<{ marinas: { id: string; slug: string }[] }>(page, "/api/admin/v1/auth/me");
  const marinaId = me.marinas.find((m) => m.slug === "demo")!.id;
  const base = `/api/admin/v1/marinas/${marinaId}`;
  const maps = await apiGet<{ items: { id: string; kind: string; name: { it: string }; counts: { berths: number } }[] }>(
    page,
    `${base}/maps`,
  );
  const water = maps.items[0]!;
  expect(water.kind).toBe("water");
  const day = await apiGet<{ date: string; elements: DayElement[]; counts: { anomalies: number } }>(page, `${base}/maps/${water.id}/day`);

  // Every berth of the water map is drawn, and the figures are the day view's.
  const map = page.getByTestId("harbour-map");
  await expect(map.locator("[data-place]")).toHaveCount(water.counts.berths);
  const counts = page.getByTestId("day-counts");
  for (const text of countsText(day.elements)) await expect(counts).toContainText(text);
  await expect(counts).toContainText(`${day.counts.anomalies} anomalie`);

  // A berth under contract says its code, its state and its contract to a screen reader.
  const held = day.elements.find((e) => e.resource_type === "berth" && e.status === "contract" && e.customer?.display_name && e.contract);
  expect(held, "the demo has a berth under contract tonight").toBeDefined();
  const berth = map.getByRole("button", { name: new RegExp(`^${held!.code}, Contratto, ${held!.contract!.code}`) });
  await expect(berth).toHaveCount(1);

  // Zoom and pan change the view, not the berths.
  const layer = map.locator("svg > g").first();
  const before = await layer.getAttribute("transform");
  await page.getByRole("button", { name: "Ingrandisci" }).click();
  await expect(layer).not.toHaveAttribute("transform", before ?? "");
  const box = (await map.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 80, box.y + box.height / 2 + 40, { steps: 4 });
  await page.mouse.up();
  await page.getByRole("button", { name: "Mostra tutta la mappa" }).click();
  await expect(layer).toHaveAttribute("transform", before ?? "");

  // The keyboard opens the panel: the berth, who is there and a link to each record.
  await berth.focus();
  await page.keyboard.press("Enter");
  await expect(page).toHaveURL(new RegExp(`berth=${held!.resource_id}`));
  const panel = page.getByTestId("place-panel");
  await expect(panel.getByRole("heading", { level: 2, name: held!.code })).toBeVisible();
  // Too small to read on the whole map, the berth opened is brought near.
  await expect(layer).not.toHaveAttribute("transform", before ?? "");
  await expect(panel.getByRole("link", { name: held!.customer!.display_name! })).toHaveAttribute(
    "href",
    `/admin/demo/registry/customers/${held!.customer!.id}`,
  );
  await expect(panel.getByRole("link", { name: held!.contract!.code })).toHaveAttribute(
    "href",
    `/admin/demo/contracts/${held!.contract!.id}`,
  );
  await checkPage(page, "harbour-map");

  // A click opens another berth's panel.
  await page.getByRole("button", { name: "Mostra tutta la mappa" }).click();
  const free = day.elements.find((e) => e.resource_type === "berth" && e.status === "free")!;
  await map.getByRole("button", { name: new RegExp(`^${free.code}, Libero`) }).click();
  await expect(panel.getByRole("heading", { level: 2, name: free.code })).toBeVisible();
  await expect(panel).toContainText("Libero: nessuna barca è attesa.");
  await panel.getByRole("button", { name: "Chiudi la scheda" }).click();
  await expect(panel).toHaveCount(0);

  // The next night: its date in the URL and the figures of that night's day view.
  await page.getByRole("button", { name: "Notte successiva" }).click();
  const tomorrow = new Date(`${day.date}T12:00:00Z`);
  tomorrow.setUTCDate(tomorrow.getUTCDate() + 1);
  const next = tomorrow.toISOString().slice(0, 10);
  await expect(page).toHaveURL(new RegExp(`date=${next}`));
  const nextDay = await apiGet<{ elements: DayElement[] }>(page, `${base}/maps/${water.id}/day?date=${next}`);
  for (const text of countsText(nextDay.elements)) await expect(counts).toContainText(text);
  await expect(page.getByRole("textbox", { name: "Notte del", exact: true })).toHaveValue(next);

  // A place for a 14 m boat of 4.5 m beam that night: exactly the berths the server's search finds.
  await page.getByLabel("Lunghezza (m)").fill("14");
  await page.getByLabel("Larghezza (m)").fill("4,5");
  await page.getByRole("form", { name: "Trova un posto" }).getByRole("button", { name: "Cerca" }).click();
  await expect(page).toHaveURL(/loa=1400/);
  const search = await page.request.post(`${base}/occupancies/search`, {
    headers: { "X-CSRF-Token": await csrf(page) },
    data: {
      purpose: "transit",
      vessel: { loa_cm: 1400, beam_cm: 450 },
      arrival: next,
      departure: new Date(tomorrow.getTime() + 86_400_000).toISOString().slice(0, 10),
      resource_types: ["berth"],
      max_segments: 0,
      limit: 2000,
    },
  });
  expect(search.status(), await search.text()).toBe(200);
  const found = (
    (await search.json()) as { solutions: { fit: { ok: boolean }; segments: { map_id: string; resource_id: string; code: string }[] }[] }
  ).solutions
    .filter((s) => s.fit.ok && s.segments.length === 1 && s.segments[0]!.map_id === water.id)
    .map((s) => s.segments[0]!.code)
    .sort();
  await expect(page.getByTestId("fit-result")).toContainText(found.length === 0 ? "Nessun posto libero" : `${found.length} post`);
  const lit = await map
    .locator("[data-place]:not(.hm-dim)")
    .evaluateAll((els) => els.map((e) => e.getAttribute("aria-label")!.split(",")[0]!).sort());
  expect(lit).toEqual(found);
  if (found.length > 0 && found.length <= 40) {
    // Each berth found is a button that opens its panel.
    await page.getByRole("group", { name: "I posti trovati" }).getByRole("button", { name: found[0], exact: true }).click();
    await expect(panel.getByRole("heading", { level: 2, name: found[0] })).toBeVisible();
    await expect(panel).toContainText("Libero");
  }
  await checkPage(page, "harbour-fit");

  // The table under the same filter holds the same berths.
  await page.locator(".mantine-SegmentedControl-root").getByText("Elenco", { exact: true }).click();
  const table = page.getByRole("table", { name: /^Posti della mappa/ });
  await expect(table.getByRole("row")).toHaveCount(found.length + 1);
  await checkPage(page, "harbour-list");
  await page.locator(".mantine-SegmentedControl-root").getByText("Mappa", { exact: true }).click();

  await page.getByRole("button", { name: "Togli filtro" }).click();
  await expect(map.locator("[data-place].hm-dim")).toHaveCount(0);
});

test("a block made at another desk shows on the open map without a reload", async ({ page, server }) => {
  await signIn(page, server.owner, server.password);
  await page.goto("/admin/demo/harbour");
  await expect(page.getByTestId("stream-status")).toHaveAttribute("data-status", "live");
  const me = await apiGet<{ marinas: { id: string; slug: string }[] }>(page, "/api/admin/v1/auth/me");
  const base = `/api/admin/v1/marinas/${me.marinas.find((m) => m.slug === "demo")!.id}`;
  const maps = await apiGet<{ items: { id: string }[] }>(page, `${base}/maps`);
  const day = await apiGet<{ date: string; elements: DayElement[] }>(page, `${base}/maps/${maps.items[0]!.id}/day`);
  const free = day.elements.find((e) => e.resource_type === "berth" && e.status === "free")!;
  const map = page.getByTestId("harbour-map");
  await expect(map.getByRole("button", { name: new RegExp(`^${free.code}, Libero`) })).toHaveCount(1);

  const res = await page.request.post(`${base}/blocks`, {
    headers: { "X-CSRF-Token": await csrf(page), "Idempotency-Key": crypto.randomUUID() },
    data: { target: { resource_type: "berth", resource_id: free.resource_id }, from: day.date, to: day.date, reason: "lavori" },
  });
  expect(res.status(), await res.text()).toBe(201);
  await expect(map.getByRole("button", { name: new RegExp(`^${free.code}, Bloccato`) })).toHaveCount(1);

  // The same berths as a table: the blocked one says so, and its row opens its panel.
  await page.locator(".mantine-SegmentedControl-root").getByText("Elenco", { exact: true }).click();
  await expect(page).toHaveURL(/view=list/);
  const table = page.getByRole("table", { name: /^Posti della mappa/ });
  await expect(table.getByRole("row")).toHaveCount(day.elements.filter((e) => e.resource_type === "berth").length + 1);
  const row = table.getByRole("row").filter({ has: page.getByRole("button", { name: `Apri ${free.code}`, exact: true }) });
  await expect(row).toContainText("Bloccato");
  await row.getByRole("button", { name: `Apri ${free.code}`, exact: true }).click();
  await expect(page.getByTestId("place-panel").getByRole("heading", { level: 2, name: free.code })).toBeVisible();
});

test("the other maps of the marina are drawn, and an unknown map falls back to the first", async ({ page, server }) => {
  await signIn(page, server.owner, server.password);
  await page.goto("/admin/demo/harbour?map=no-such-map");
  await expect(page.getByRole("heading", { level: 1, name: "Porto" })).toBeVisible();
  await expect(page.getByRole("combobox", { name: "Mappa" })).toHaveValue("Specchio acqueo");
  await page.getByRole("combobox", { name: "Mappa" }).click();
  await page.getByRole("option", { name: "Parcheggi e box" }).click();
  await expect(page).toHaveURL(/map=/);
  const map = page.getByTestId("harbour-map");
  await expect(map.locator("[data-place]").first()).toBeVisible();
  expect(await map.locator("[data-place]").count()).toBeGreaterThan(0);
  await checkPage(page, "harbour-parking");

  // The harbour's settings and groups, read only, as the API has them.
  await page.locator(".mantine-SegmentedControl-root").getByText("Impostazioni", { exact: true }).click();
  await expect(page).toHaveURL(/view=settings/);
  const me = await apiGet<{ marinas: { id: string; slug: string }[] }>(page, "/api/admin/v1/auth/me");
  const base = `/api/admin/v1/marinas/${me.marinas.find((m) => m.slug === "demo")!.id}`;
  const groups = await apiGet<{ items: { code: string }[] }>(page, `${base}/berth-groups`);
  const settings = page.getByTestId("harbour-settings");
  await expect(settings.getByRole("table", { name: "Gruppi di posti" }).getByRole("row")).toHaveCount(groups.items.length + 1);
  await expect(settings.getByRole("heading", { level: 2, name: "Impostazioni del porto" })).toBeVisible();
  await checkPage(page, "harbour-settings");
});
