// The web benchmark: gzip JavaScript per entry of the built applications; the time from
// navigation to an interactive console shell and to the signed-in home page; and, on the demo
// marina's pages, the time from a page's data arriving to the page drawn with it (the water map,
// the planner of a year, the customer list of 50), the frame rate while the map is panned and
// zoomed and while the planner scrolls. Against a running vorlo with the demo seeded. Prints each
// figure with its budget; a measurement, not a test.
//
//   VORLO_URL=http://127.0.0.1:8080 VORLO_EMAIL=owner@demo.vorlo.test VORLO_PASSWORD=… \
//   VORLO_WEB_OUT=web/dist node bench/web/web-bench.mjs
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../..");
const require = createRequire(join(repo, "web/package.json"));
const { chromium } = require("@playwright/test");

const out = resolve(process.env.VORLO_WEB_OUT ?? join(repo, "web/dist"));
const url = process.env.VORLO_URL ?? "http://127.0.0.1:8080";
const email = process.env.VORLO_EMAIL ?? "owner@demo.vorlo.test";
const password = process.env.VORLO_PASSWORD;
const runs = Number(process.env.VORLO_BENCH_RUNS ?? 5);

const kB = (n) => `${(n / 1024).toFixed(1)} kB`;

/** The JavaScript an entry's index.html loads before any page chunk: its module and preloads. */
function entryJs(app) {
  const html = readFileSync(join(out, app, "index.html"), "utf8");
  const srcs = [...html.matchAll(/<(?:script[^>]*\bsrc|link[^>]*rel="modulepreload"[^>]*\bhref)="([^"]+\.js)"/g)].map((m) => m[1]);
  let raw = 0;
  let gz = 0;
  for (const src of new Set(srcs)) {
    const file = join(out, app, src.replace(/^\/(admin|b)\//, ""));
    const bytes = readFileSync(file);
    raw += bytes.length;
    gz += gzipSync(bytes, { level: 9 }).length;
  }
  return { files: new Set(srcs).size, raw, gz };
}

function line(name, value, budget, ok) {
  console.log(`${name.padEnd(54)} ${value.padStart(12)}   budget ${budget.padEnd(10)} ${ok ? "ok" : "OVER"}`);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

console.log(`web benchmark: ${out} against ${url}\n`);
const admin = entryJs("admin");
const booking = entryJs("booking");
line(`console shell JS (${admin.files} files, ${kB(admin.raw)} raw)`, kB(admin.gz), "200 kB", admin.gz <= 200 * 1024);
line(`booking page JS (${booking.files} files, ${kB(booking.raw)} raw)`, kB(booking.gz), "120 kB", booking.gz <= 120 * 1024);

if (!password) {
  console.log("\nVORLO_PASSWORD not set: timings skipped");
  process.exit(0);
}

const browser = await chromium.launch({
  executablePath: process.env.VORLO_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
const shell = [];
const home = [];
for (let i = 0; i < runs; i++) {
  // A fresh context each run: a first visit, nothing cached, no service worker.
  const ctx = await browser.newContext({ baseURL: url, viewport: { width: 1440, height: 900 }, serviceWorkers: "block" });
  const page = await ctx.newPage();
  await page.goto("/admin/login");
  await page.getByRole("button").first().waitFor();
  shell.push(await page.evaluate(() => performance.now()));
  const res = await ctx.request.post("/api/admin/v1/auth/login", { data: { email, password } });
  if (res.status() !== 200) throw new Error(`sign-in failed: ${res.status()} ${await res.text()}`);
  const page2 = await ctx.newPage();
  await page2.goto("/admin/");
  await page2.locator("h1").first().waitFor();
  await page2.getByTestId("stream-status").waitFor();
  home.push(await page2.evaluate(() => performance.now()));
  await ctx.close();
}

/**
 * Milliseconds from the last response whose address matches `data` to the first frame in which
 * the page holds at least `min` elements matching `selector`.
 */
async function afterData(page, path, data, selector, min) {
  await page.goto(path);
  const at = await page.waitForFunction(
    ([sel, n]) => (document.querySelectorAll(sel).length >= n ? performance.now() : 0),
    [selector, min],
    { polling: "raf", timeout: 60_000 },
  );
  const readyAt = await at.jsonValue();
  const arrived = await page.evaluate(
    (re) => Math.max(0, ...performance.getEntriesByType("resource").filter((e) => new RegExp(re).test(e.name)).map((e) => e.responseEnd)),
    data.source,
  );
  return readyAt - arrived;
}

/** Frames a second and the longest frame while `act` runs, counted by the page's own frames. */
async function frames(page, act) {
  await page.evaluate(() => {
    const w = window;
    w.__frames = [];
    const tick = (t) => {
      w.__frames.push(t);
      if (w.__counting) requestAnimationFrame(tick);
    };
    w.__counting = true;
    requestAnimationFrame(tick);
  });
  await act();
  const ts = await page.evaluate(() => {
    window.__counting = false;
    return window.__frames;
  });
  const gaps = ts.slice(1).map((t, i) => t - ts[i]);
  const span = ts[ts.length - 1] - ts[0];
  return { fps: (gaps.length * 1000) / span, worst: Math.max(...gaps) };
}

const signed = await browser.newContext({ baseURL: url, viewport: { width: 1440, height: 900 }, serviceWorkers: "block" });
{
  const res = await signed.request.post("/api/admin/v1/auth/login", { data: { email, password } });
  if (res.status() !== 200) throw new Error(`sign-in failed: ${res.status()} ${await res.text()}`);
}
const mapTimes = [];
const plannerTimes = [];
const listTimes = [];
let berths = 0;
for (let i = 0; i < runs; i++) {
  const page = await signed.newPage();
  // The water map: its document and its night, then every berth drawn.
  mapTimes.push(
    await afterData(page, "/admin/demo/harbour", /\/maps\/[^/]+(\/day)?(\?|$)/, "[data-testid=harbour-map] [data-place]", 300),
  );
  berths = await page.locator("[data-testid=harbour-map] [data-place]").count();
  // The planner of a year: its occupancy, then the grid's rows.
  plannerTimes.push(
    await afterData(page, "/admin/demo/occupancy?nights=365", /\/occupancy\?/, "[role=grid] [role=row]", 10),
  );
  // The customer list: its first page of 50, then its rows.
  listTimes.push(
    await afterData(page, "/admin/demo/registry", /\/customers\?/, "table tbody tr", 20),
  );
  await page.close();
}
const page = await signed.newPage();
await page.goto("/admin/demo/harbour");
const map = page.getByTestId("harbour-map");
await map.locator("[data-place]").nth(300).waitFor();
const box = await map.boundingBox();
const cx = box.x + box.width / 2;
const cy = box.y + box.height / 2;
const pan = await frames(page, async () => {
  for (let k = 0; k < 3; k++) {
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    await page.mouse.move(cx + 300, cy + 150, { steps: 40 });
    await page.mouse.move(cx, cy, { steps: 40 });
    await page.mouse.up();
  }
});
const zoom = await frames(page, async () => {
  await page.mouse.move(cx, cy);
  for (let k = 0; k < 20; k++) await page.mouse.wheel(0, k < 10 ? -120 : 120);
});
await page.goto("/admin/demo/occupancy?nights=365");
const scroller = page.getByTestId("planner-scroller");
await page.locator("[role=grid] [role=row]").nth(10).waitFor();
const scroll = await frames(page, async () => {
  for (let k = 0; k < 60; k++) {
    await scroller.evaluate((el, d) => el.scrollBy(d, d / 3), k < 30 ? 120 : -120);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  }
});
await browser.close();
console.log("");
line(`navigation → interactive sign-in (median of ${runs})`, `${median(shell).toFixed(0)} ms`, "1000 ms", median(shell) <= 1000);
line(`navigation → signed-in home (median of ${runs})`, `${median(home).toFixed(0)} ms`, "1000 ms", median(home) <= 1000);
line(`water map of ${berths} berths, data → drawn`, `${median(mapTimes).toFixed(0)} ms`, "1000 ms", median(mapTimes) <= 1000);
line("planner of 365 nights, data → drawn", `${median(plannerTimes).toFixed(0)} ms`, "1000 ms", median(plannerTimes) <= 1000);
line("customer list of 50, data → drawn", `${median(listTimes).toFixed(0)} ms`, "1000 ms", median(listTimes) <= 1000);
line(`map pan, frames a second (longest ${pan.worst.toFixed(0)} ms)`, pan.fps.toFixed(0), "60", pan.fps >= 55);
line(`map zoom, frames a second (longest ${zoom.worst.toFixed(0)} ms)`, zoom.fps.toFixed(0), "60", zoom.fps >= 55);
line(`planner scroll, frames a second (longest ${scroll.worst.toFixed(0)} ms)`, scroll.fps.toFixed(0), "60", scroll.fps >= 55);
