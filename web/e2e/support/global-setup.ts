// Seeds the demo marina once per run into a data directory every test file copies. With
// VORLO_E2E_REUSE_SEED=1 a seed made earlier by the same version is reused (the seed takes
// minutes in a sanitizer build), from VORLO_E2E_SEED_CACHE when set, else the build tree.
import { spawn, spawnSync } from "node:child_process";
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
  const mails = [...r.stdout.matchAll(/[\w.+-]+@[\w-]+(?:\.[\w-]+)+/g)].map((m) => m[0]);
  const onOwnerLine = /^[^\n]*\bowner\b[^\n@]*?:\s*([\w.+-]+@[\w-]+(?:\.[\w-]+)+)/im.exec(r.stdout)?.[1];
  const owner = mails.find((m) => m.startsWith("owner@")) ?? onOwnerLine ?? "owner@demo.vorlo.test";
  return { password, owner };
}

/**
 * The demo the C++ suite seeded for this run (VORLO_E2E_SEEDED: its data directory, with the
 * key file a development server reads, and the owner's password), copied instead of seeding
 * another; undefined when there is none.
 */
function seededAhead(data: string): { password: string; owner: string } | undefined {
  const from = process.env.VORLO_E2E_SEEDED;
  if (!from || !existsSync(join(from, "ready"))) return undefined;
  cpSync(join(from, "data"), data, { recursive: true });
  return { password: readFileSync(join(from, "password"), "utf8").trim(), owner: "owner@demo.vorlo.test" };
}

/**
 * Serves the seeded directory once until its outbox has gone out (the events of the seed reach
 * the live stream) and its mail queue is empty (the seed queues a few thousand messages, which
 * go 50 at a time), so that a test's own change or mail is not queued behind them.
 */
async function drainOutbox(bin: string, data: string, who: { password: string; owner: string }): Promise<void> {
  const port = 20000 + Math.floor(Math.random() * 20000);
  const url = `http://127.0.0.1:${port}`;
  const child = spawn(bin, ["serve"], {
    env: { ...process.env, VORLO_DEV: "true", VORLO_DATA_DIR: data, VORLO_ADDR: `127.0.0.1:${port}`, VORLO_LOG_LEVEL: "info" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  // Each message the queue hands on logs a line that names it.
  let lastMail = Date.now();
  const watch = (d: Buffer) => {
    if (d.toString().includes("email ")) lastMail = Date.now();
  };
  child.stdout?.on("data", watch);
  child.stderr?.on("data", watch);
  try {
    for (let i = 0; ; i++) {
      if (i > 300) throw new Error("vorlo serve did not start to drain the outbox");
      if (await fetch(`${url}/api/admin/v1/meta`).then((r) => r.ok, () => false)) break;
      await new Promise((r) => setTimeout(r, 200));
    }
    const login = await fetch(`${url}/api/admin/v1/auth/login`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email: who.owner, password: who.password }),
    });
    const cookie = (login.headers.getSetCookie?.() ?? []).map((c) => c.split(";")[0]).join("; ");
    const me = (await login.json()) as { marinas: { id: string }[] };
    const ctl = new AbortController();
    const res = await fetch(`${url}/api/admin/v1/stream?marina_id=${me.marinas[0]!.id}`, { headers: { cookie }, signal: ctl.signal });
    const reader = res.body!.getReader();
    let last = Date.now();
    const deadline = Date.now() + 600_000;
    const pump = (async () => {
      for (;;) {
        const { done } = await reader.read();
        if (done) return;
        last = Date.now();
      }
    })().catch(() => undefined);
    // The queue is looked at every 5 seconds: three quiet looks mean it is empty.
    while ((Date.now() - last < 4000 || Date.now() - lastMail < 16_000) && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 500));
    }
    ctl.abort();
    await pump;
  } finally {
    await new Promise<void>((resolve) => {
      if (child.exitCode !== null) return resolve();
      child.once("exit", () => resolve());
      child.kill("SIGTERM");
    });
  }
}

/** Seeds (or reuses) the demo; the function it returns removes this run's copies. */
export default async function globalSetup(): Promise<() => void> {
  const bin = process.env.VORLO_BIN;
  if (!bin) throw new Error("VORLO_BIN must name the vorlo executable");
  const base = mkdtempSync(join(tmpdir(), "vorlo-e2e-"));
  const data = join(base, "seed");
  let who: { password: string; owner: string };
  if (process.env.VORLO_E2E_REUSE_SEED === "1") {
    // Keyed by the executable's version and schema (a rebuild that changes only the web
    // applications keeps the seed).
    const version = spawnSync(bin, ["version"], { encoding: "utf8" }).stdout.trim();
    const cache = join(process.env.VORLO_E2E_SEED_CACHE ?? join(repo, "build/web/seed-cache"), createHash("sha256").update(version).digest("hex").slice(0, 16));
    if (!existsSync(join(cache, "who.json"))) {
      rmSync(cache, { recursive: true, force: true });
      mkdirSync(cache, { recursive: true });
      const made = seededAhead(join(cache, "data")) ?? seed(bin, join(cache, "data"));
      await drainOutbox(bin, join(cache, "data"), made);
      writeFileSync(join(cache, "drained"), "");
      writeFileSync(join(cache, "who.json"), JSON.stringify(made));
    }
    if (!existsSync(join(cache, "drained"))) {
      await drainOutbox(bin, join(cache, "data"), JSON.parse(readFileSync(join(cache, "who.json"), "utf8")) as { password: string; owner: string });
      writeFileSync(join(cache, "drained"), "");
    }
    cpSync(join(cache, "data"), data, { recursive: true });
    who = JSON.parse(readFileSync(join(cache, "who.json"), "utf8")) as typeof who;
  } else {
    who = seededAhead(data) ?? seed(bin, data);
    await drainOutbox(bin, data, who);
  }
  process.env.VORLO_E2E_BASE = base;
  process.env.VORLO_E2E_SEED = data;
  process.env.VORLO_E2E_PASSWORD = who.password;
  process.env.VORLO_E2E_OWNER = who.owner;
  return () => rmSync(base, { recursive: true, force: true });
}
