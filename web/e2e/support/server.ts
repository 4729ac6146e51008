// A vorlo of the test file's own: a copy of the seeded data directory, a free loopback port,
// the file mail transport into a directory the test reads.
import { spawn, type ChildProcess } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { test as base } from "@playwright/test";

export interface Server {
  url: string;
  mailDir: string;
  owner: string;
  password: string;
  stop: () => Promise<void>;
  /** The mails written so far, newest last. */
  mails: () => string[];
}

const setpriv = "/usr/bin/setpriv";

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const addr = s.address();
      const port = typeof addr === "object" && addr ? addr.port : 0;
      s.close(() => resolve(port));
    });
  });
}

async function waitReady(url: string, child: ChildProcess, log: () => string): Promise<void> {
  const deadline = Date.now() + 60_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`vorlo serve exited (${child.exitCode}):\n${log()}`);
    try {
      const res = await fetch(`${url}/api/admin/v1/meta`);
      if (res.ok) return;
    } catch {
      // Not listening yet.
    }
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`vorlo serve did not answer:\n${log()}`);
}

export async function startServer(extraEnv: Record<string, string> = {}): Promise<Server> {
  const bin = process.env.VORLO_BIN!;
  const baseDir = process.env.VORLO_E2E_BASE!;
  const dir = mkdtempSync(join(baseDir, "run-"));
  const data = join(dir, "data");
  cpSync(process.env.VORLO_E2E_SEED!, data, { recursive: true });
  const mailDir = join(dir, "mail");
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  let output = "";
  // Through setpriv where there is one, so that the server ends with the worker that started
  // it: a worker killed mid-test (a timeout) would otherwise leave its server running.
  const [cmd, args] = existsSync(setpriv) ? [setpriv, ["--pdeathsig", "TERM", "--", bin, "serve"]] : [bin, ["serve"]];
  const child = spawn(cmd, args, {
    env: {
      ...process.env,
      VORLO_DEV: "true",
      VORLO_DATA_DIR: data,
      VORLO_ADDR: `127.0.0.1:${port}`,
      VORLO_BASE_URL: url,
      VORLO_MAIL_DIR: mailDir,
      VORLO_LOGIN_ATTEMPTS_PER_MINUTE: "1000",
      VORLO_LOG_LEVEL: "warn",
      ...extraEnv,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  child.stdout?.on("data", (d: Buffer) => (output += d.toString()));
  child.stderr?.on("data", (d: Buffer) => (output += d.toString()));
  // The server's copy of the seed is a few hundred megabytes: it goes with the server.
  const stop = () =>
    new Promise<void>((resolve) => {
      if (child.exitCode !== null) return resolve();
      const kill = setTimeout(() => child.kill("SIGKILL"), 10_000);
      child.once("exit", () => {
        clearTimeout(kill);
        resolve();
      });
      child.kill("SIGTERM");
    }).then(() => rmSync(dir, { recursive: true, force: true }));
  try {
    await waitReady(url, child, () => output);
  } catch (err) {
    await stop();
    throw err;
  }
  return {
    url,
    mailDir,
    owner: process.env.VORLO_E2E_OWNER!,
    password: process.env.VORLO_E2E_PASSWORD!,
    stop,
    mails: () => {
      let names: string[] = [];
      try {
        names = readdirSync(mailDir).filter((n) => n.endsWith(".eml")).sort();
      } catch {
        return [];
      }
      return names.map((n) => readFileSync(join(mailDir, n), "utf8"));
    },
  };
}

/**
 * The test of a file with that file's server: started for its first test, stopped after its
 * last (a failing test included). `baseURL` points at it. The extra environment may be
 * computed first (the address of a test double the server is to call, say).
 */
export function fileTest(extraEnv: Record<string, string> | (() => Promise<Record<string, string>>) = {}) {
  let server: Promise<Server> | undefined;
  const t = base.extend<{ server: Server }>({
    server: async ({}, use) => {
      server ??= (typeof extraEnv === "function" ? extraEnv() : Promise.resolve(extraEnv)).then(startServer);
      await use(await server);
    },
    baseURL: async ({ server: s }, use) => {
      await use(s.url);
    },
  });
  t.afterAll(async () => {
    const s = server;
    server = undefined;
    await (await s?.catch(() => undefined))?.stop();
  });
  return t;
}
