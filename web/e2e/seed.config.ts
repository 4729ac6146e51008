// Seeds the demo for the browser suite ahead of it: `make test` runs this beside the other
// suites (the seed takes minutes in a sanitizer build) into the cache the suite then reuses
// (VORLO_E2E_REUSE_SEED=1 and VORLO_E2E_SEED_CACHE, set by the build for both).
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "@playwright/test";

const here = fileURLToPath(new URL(".", import.meta.url));

export default defineConfig({
  testDir: "seed",
  globalSetup: "./support/global-setup.ts",
  workers: 1,
  retries: 0,
  timeout: 60_000,
  globalTimeout: 30 * 60_000,
  reporter: [["list"]],
  outputDir: resolve(here, "../../build/web/seed-results"),
});
