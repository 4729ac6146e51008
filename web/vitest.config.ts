import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "jsdom",
    include: ["eslint-layers.test.ts", "shared/**/*.test.{ts,tsx}", "admin/src/**/*.test.{ts,tsx}", "booking/src/**/*.test.{ts,tsx}"],
    setupFiles: ["shared/test/setup.ts"],
  },
});
