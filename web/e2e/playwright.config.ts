import { resolve } from "node:path";
import { fileURLToPath as __toPath } from "node:url";
const __dirname = __toPath(new URL(".", import.meta.url));
import { existsSync } from "node:fs";
import { availableParallelism } from "node:os";
import { defineConfig } from "@playwright/test";

const repo = resolve(__dirname, "../..");
const cores = availableParallelism();
// Debian's headless shell of chromium where it is installed: the same engine without the
// browser around it, about a third less CPU a walk; else the browser itself.
const chromium = process.env.VORLO_CHROMIUM ?? ["/usr/bin/chromium-headless-shell", "/usr/bin/chromium"].find((p) => existsSync(p)) ?? "/usr/bin/chromium";

export default defineConfig({
  testDir: "tests",
  globalSetup: "./support/global-setup.ts",
  // One worker per three cores, two to four: each runs its own vorlo and its own browser.
  workers: Math.max(2, Math.min(4, Math.floor(cores / 3))),
  fullyParallel: false,
  // A walk that fails is run once more on a fresh server: the report names it "flaky" when the
  // second run passes, and a real fault fails both.
  retries: 1,
  timeout: 120_000,
  globalTimeout: 45 * 60_000,
  // On a machine of two or four cores each worker's browser and sanitised server share what
  // little there is: a page drawn in 3 s alone can take 12 s there.
  expect: { timeout: cores <= 4 ? 20_000 : 10_000 },
  reporter: [["list"]],
  outputDir: resolve(repo, "build/web/test-results"),
  use: {
    browserName: "chromium",
    headless: true,
    viewport: { width: 1440, height: 900 },
    locale: "it-IT",
    timezoneId: "Europe/Rome",
    // Without transitions a page is checked as it stands, never half faded in.
    reducedMotion: "reduce",
    // A walk is traced on its retry only: recording every step costs a first run about a third
    // of its time, and a real fault fails the retry as well. VORLO_E2E_TRACE=on traces all.
    // An action that waits longer than this names its step in the failure, instead of the walk
    // running into its own timeout.
    actionTimeout: 45_000,
    navigationTimeout: 45_000,
    trace: process.env.VORLO_E2E_TRACE === "on" ? "retain-on-failure" : "on-first-retry",
    launchOptions: {
      executablePath: chromium,
      args: [
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    },
  },
});
