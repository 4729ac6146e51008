// The web benchmark: gzip JavaScript per entry of the built applications, and the time from
// navigation to an interactive console shell and to the signed-in home page, against a running
// vorlo with the demo seeded. Prints each figure with its budget; a measurement, not a test.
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
  console.log(`${name.padEnd(44)} ${value.padStart(12)}   budget ${budget.padEnd(10)} ${ok ? "ok" : "OVER"}`);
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
await browser.close();
console.log("");
line(`navigation → interactive sign-in (median of ${runs})`, `${median(shell).toFixed(0)} ms`, "1000 ms", median(shell) <= 1000);
line(`navigation → signed-in home (median of ${runs})`, `${median(home).toFixed(0)} ms`, "1000 ms", median(home) <= 1000);
