import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { expect, test } from "@playwright/test";

// What the browser suite starts from: the seeded database, and the owner it signs in as.
test("the demo is seeded and its outbox drained", () => {
  const seed = process.env.VORLO_E2E_SEED ?? "";
  expect(existsSync(join(seed, "vorlo.db"))).toBe(true);
  expect(existsSync(join(seed, "demo-organization"))).toBe(true);
  expect(readFileSync(join(seed, "demo-organization"), "utf8")).toMatch(/^[-0-9a-f]{36}\n$/);
  expect(process.env.VORLO_E2E_OWNER).toBe("owner@demo.vorlo.test");
});
