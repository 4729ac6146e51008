// Seeds the demo marina once per run into a data directory every test file copies. With
// VORLO_E2E_REUSE_SEED=1 a seed made earlier by the same version is reused (the seed takes
// minutes in a sanitizer build).
import { spawnSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const repo = resolve(fileURLToPath(new URL(".", import.meta.url)), "../../..");

function seed(bin: string, data: string): { password: string; owner: string } {
  const password = `Pw-${randomBytes(9).toString("base64url")}-e2e`;
  const r = spawnSync(bin, ["seed", "demo", "--password-stdin"], {
    input: `${password}\n`,
    encoding: "utf8",
    env: { ...process.env, VORLO_DEV: "true", VORLO_DATA_DIR: data, VORLO_LOG_LEVEL: "warn" },
    timeout: 900_000,
  });
  if (r.status !== 0) throw new Error(`vorlo seed demo failed (${r.status ?? r.signal}):\n${r.stdout}\n${r.stderr}`);
  // The owner's address from the summary when it names one, else the demo's known mailbox.
  const owner = /owner[^\n]*?([\w.+-]+@[\w.-]+\.\w+)/i.exec(r.stdout)?.[1] ?? "owner@demo.vorlo.test";
  return { password, owner };
}

export default function globalSetup(): void {
  const bin = process.env.VORLO_BIN;
  if (!bin) throw new Error("VORLO_BIN must name the vorlo executable");
  const base = mkdtempSync(join(tmpdir(), "vorlo-e2e-"));
  const data = join(base, "seed");
  let who: { password: string; owner: string };
  if (process.env.VORLO_E2E_REUSE_SEED === "1") {
    // Keyed by the executable's version and schema (a rebuild that changes only the web
    // applications keeps the seed).
    const version = spawnSync(bin, ["version"], { encoding: "utf8" }).stdout.trim();
    const cache = join(repo, "build/web/seed-cache", createHash("sha256").update(version).digest("hex").slice(0, 16));
    if (!existsSync(join(cache, "who.json"))) {
      rmSync(cache, { recursive: true, force: true });
      mkdirSync(cache, { recursive: true });
      const made = seed(bin, join(cache, "data"));
      writeFileSync(join(cache, "who.json"), JSON.stringify(made));
    }
    cpSync(join(cache, "data"), data, { recursive: true });
    who = JSON.parse(readFileSync(join(cache, "who.json"), "utf8")) as typeof who;
  } else {
    who = seed(bin, data);
  }
  process.env.VORLO_E2E_BASE = base;
  process.env.VORLO_E2E_SEED = data;
  process.env.VORLO_E2E_PASSWORD = who.password;
  process.env.VORLO_E2E_OWNER = who.owner;
}
