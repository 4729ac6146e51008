import { defineConfig } from "vitest/config";

// The files that render (*.test.tsx) run in jsdom; the others test plain logic and run in node,
// which spares each of them a window of its own: building one costs about a second a file, as
// much as all the tests together.
const roots = ["shared/**/", "admin/src/**/", "booking/src/**/"];

export default defineConfig({
  test: {
    // The unit suite runs beside the C++ suites in `make test`: a rendered form's clicks and
    // waits get room on a loaded machine (5 s is vitest's default).
    testTimeout: 30_000,
    projects: [
      {
        extends: true,
        test: { name: "logic", environment: "node", include: ["eslint-layers.test.ts", ...roots.map((r) => `${r}*.test.ts`)] },
      },
      {
        extends: true,
        test: { name: "dom", environment: "jsdom", include: roots.map((r) => `${r}*.test.tsx`), setupFiles: ["shared/test/setup.ts"] },
      },
    ],
  },
});
