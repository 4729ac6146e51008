import { resolve } from "node:path";
import { fileURLToPath as __toPath } from "node:url";
const __dirname = __toPath(new URL(".", import.meta.url));
import { availableParallelism } from "node:os";
import { defineConfig } from "@playwright/test";

const repo = resolve(__dirname, "../..");

export default defineConfig({
  testDir: "tests",
  globalSetup: "./support/global-setup.ts",
  // One worker per three cores, two to four: each runs its own vorlo and its own browser.
  workers: Math.max(2, Math.min(4, Math.floor(availableParallelism() / 3))),
  fullyParallel: false,
  // A walk that fails is run once more on a fresh server: the report names it "flaky" when the
  // second run passes, and a real fault fails both.
  retries: 1,
  timeout: 120_000,
  globalTimeout: 45 * 60_000,
  expect: { timeout: 10_000 },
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
    trace: "retain-on-failure",
    launchOptions: {
      executablePath: process.env.VORLO_CHROMIUM ?? "/usr/bin/chromium",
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
