import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "jsdom",
    include: ["eslint-layers.test.ts", "shared/**/*.test.{ts,tsx}", "admin/src/**/*.test.{ts,tsx}", "booking/src/**/*.test.{ts,tsx}"],
    setupFiles: ["shared/test/setup.ts"],
    // The unit suite runs beside the C++ suites in `make test`: a rendered form's clicks and
    // waits get room on a loaded machine (5 s is vitest's default).
    testTimeout: 30_000,
  },
});
