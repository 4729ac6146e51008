// Lint of the web workspace. The layers rule keeps imports one way: shared ← features ←
// routes/app, and no feature reaches into another feature.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";
import { layers } from "./eslint-layers.js";

export default tseslint.config(
  { ignores: ["**/node_modules/**", "**/dist/**", "shared/api/generated/**", "**/routeTree.gen.ts", "booking/public/**", "test-results/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{js,mjs}", "**/*.config.ts", "e2e/**/*.ts", "bench/**/*.ts"],
    languageOptions: { globals: { process: "readonly", console: "readonly", Buffer: "readonly", URL: "readonly" } },
    // Playwright's fixtures take an empty pattern when they use no other fixture.
    rules: { "no-empty-pattern": "off" },
  },
  {
    files: ["**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks, vorlo: { rules: { layers } } },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "vorlo/layers": "error",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
  // Playwright's fixtures hand over with a function named `use`, which is no React hook.
  { files: ["e2e/**/*.ts", "bench/**/*"], rules: { "react-hooks/rules-of-hooks": "off" } },
);
