import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
// @ts-expect-error: plain JavaScript module of the lint configuration
import { layerOf, violation } from "./eslint-layers.js";

const at = (p: string) => layerOf(resolve(__dirname, p));

describe("import layers", () => {
  it.each([
    ["shared/ui/x.tsx", "shared/api/client.ts", null],
    ["shared/ui/x.tsx", "admin/src/app/api.ts", "shared code"],
    ["admin/src/features/yard/A.tsx", "admin/src/features/yard/b.ts", null],
    ["admin/src/features/yard/A.tsx", "admin/src/features/billing/b.ts", "feature \"yard\" imports feature \"billing\""],
    ["admin/src/features/yard/A.tsx", "admin/src/app/areas.ts", "routes or the app shell"],
    ["admin/src/features/yard/A.tsx", "shared/format/money.ts", null],
    ["admin/src/routes/x.tsx", "admin/src/features/yard/A.tsx", null],
    ["admin/src/app/Shell.tsx", "booking/src/slug.ts", "another application"],
  ])("%s → %s", (from, to, want) => {
    const why = violation(at(from), at(to));
    if (want === null) expect(why).toBeNull();
    else expect(why).toContain(want);
  });
});
