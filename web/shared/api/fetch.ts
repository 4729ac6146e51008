// The one fetch every API request goes through: CSRF header, waiting out rate limits, and
// sending the user to the sign-in page when the session has ended.
import { toProblem } from "./problem";

export const CSRF_COOKIE = "vorlo_csrf";
export const CSRF_HEADER = "X-CSRF-Token";

const SAFE = new Set(["GET", "HEAD", "OPTIONS"]);

export function readCookie(cookies: string, name: string): string | undefined {
  for (const part of cookies.split(";")) {
    const eq = part.indexOf("=");
    if (eq < 0) continue;
    if (part.slice(0, eq).trim() === name) return decodeURIComponent(part.slice(eq + 1).trim());
  }
  return undefined;
}

/** The delay a 429 asks for, in milliseconds: Retry-After (seconds or a date), else the body. */
export function retryDelayMs(res: Response, body: unknown, now: number): number {
  const header = res.headers.get("Retry-After");
  if (header !== null) {
    const secs = Number(header);
    if (Number.isFinite(secs) && secs >= 0) return secs * 1000;
    const date = Date.parse(header);
    if (!Number.isNaN(date)) return Math.max(0, date - now);
  }
  const p = toProblem(body, 429);
  if (typeof p.retry_after_seconds === "number") return p.retry_after_seconds * 1000;
  return 1000;
}

export interface ApiFetchOptions {
  /** The fetch underneath (tests pass their own). */
  fetch?: (input: Request) => Promise<Response>;
  /** Where the cookies are read from. */
  cookies?: () => string;
  /** Called once per 401 of a request that needed a session. */
  onUnauthorized?: (request: Request) => void;
  /** Called while a 429 is waited out, with the delay in ms. */
  onRateLimited?: (delayMs: number) => void;
  sleep?: (ms: number) => Promise<void>;
  now?: () => number;
  /** How many times a rate-limited request is sent again. */
  maxRateLimitRetries?: number;
  /** The longest wait for one retry; a longer Retry-After gives up and shows the problem. */
  maxRateLimitWaitMs?: number;
}

/** Requests whose 401 means "wrong credentials", not "session over". */
const SIGN_IN_PATHS = ["/api/admin/v1/auth/login", "/api/admin/v1/auth/password-reset/"];

export function createApiFetch(options: ApiFetchOptions = {}): (input: Request) => Promise<Response> {
  const base = options.fetch ?? ((r: Request) => globalThis.fetch(r));
  const cookies = options.cookies ?? (() => (typeof document === "undefined" ? "" : document.cookie));
  const sleep = options.sleep ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  const now = options.now ?? Date.now;
  const maxRetries = options.maxRateLimitRetries ?? 3;
  const maxWait = options.maxRateLimitWaitMs ?? 60_000;

  return async (input: Request) => {
    const request = input.clone();
    if (!SAFE.has(request.method.toUpperCase())) {
      const token = readCookie(cookies(), CSRF_COOKIE);
      if (token !== undefined && !request.headers.has(CSRF_HEADER)) request.headers.set(CSRF_HEADER, token);
    }
    for (let attempt = 0; ; attempt++) {
      const res = await base(request.clone());
      if (res.status === 429 && attempt < maxRetries) {
        const body: unknown = await res
          .clone()
          .json()
          .catch(() => undefined);
        const delay = retryDelayMs(res, body, now());
        if (delay <= maxWait) {
          options.onRateLimited?.(delay);
          await sleep(delay);
          continue;
        }
      }
      if (res.status === 401 && options.onUnauthorized) {
        const path = new URL(request.url, "http://x").pathname;
        if (!SIGN_IN_PATHS.some((p) => path.startsWith(p))) options.onUnauthorized(request);
      }
      return res;
    }
  };
}
