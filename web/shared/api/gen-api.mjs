// Generates the API's TypeScript types from an openapi.yaml: npm run gen-api -- <path>.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const src = process.argv[2];
if (!src) {
  console.error("usage: npm run gen-api -- <path to openapi.yaml>");
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(here, "generated/schema.d.ts");
mkdirSync(dirname(out), { recursive: true });
const bin = resolve(here, "../../node_modules/.bin/openapi-typescript");
execFileSync(bin, [resolve(process.env.INIT_CWD ?? process.cwd(), src), "-o", out], { stdio: "inherit" });
