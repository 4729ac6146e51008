import { describe, expect, it, vi } from "vitest";
import { createApi, call } from "./client";
import { createApiFetch, readCookie, retryDelayMs } from "./fetch";
import { ApiProblem } from "./problem";

type Seen = { method: string; url: string; headers: Headers; body: string };

function recorder(answers: (() => Response)[]) {
  const seen: Seen[] = [];
  const fetch = vi.fn(async (r: Request) => {
    seen.push({ method: r.method, url: r.url, headers: r.headers, body: await r.text() });
    const next = answers.shift();
    if (!next) throw new Error("no more answers");
    return next();
  });
  return { seen, fetch };
}

const json = (status: number, body: unknown, headers: Record<string, string> = {}) => () =>
  new Response(JSON.stringify(body), {
    status,
    headers: { "Content-Type": status >= 400 ? "application/problem+json" : "application/json", ...headers },
  });

const problem = (status: number, type: string, extra: Record<string, unknown> = {}) =>
  json(status, { type, title: type, status, request_id: "req-1", ...extra });

describe("api fetch", () => {
  it("sends the CSRF cookie's token on unsafe requests only", async () => {
    const { seen, fetch } = recorder([json(200, {}), json(200, {}), json(200, {}), json(200, {})]);
    const api = createApi({ baseUrl: "http://h", fetch, cookies: () => "a=1; vorlo_csrf=tok%2Fen; b=2" });
    await api.GET("/api/admin/v1/auth/me");
    await api.PATCH("/api/admin/v1/auth/me", { body: { name: "x" } });
    await api.POST("/api/admin/v1/auth/logout", { body: {} });
    await api.DELETE("/api/admin/v1/organizations/{organizationId}/owners/{userId}", {
      params: { path: { organizationId: "o", userId: "u" } },
    });
    expect(seen.map((s) => [s.method, s.headers.get("X-CSRF-Token")])).toEqual([
      ["GET", null],
      ["PATCH", "tok/en"],
      ["POST", "tok/en"],
      ["DELETE", "tok/en"],
    ]);
  });

  it("sends no CSRF header without the cookie", async () => {
    const { seen, fetch } = recorder([json(200, {})]);
    await createApiFetch({ fetch, cookies: () => "vorlo_csrfx=1" })(new Request("http://h/x", { method: "POST" }));
    expect(seen[0]!.headers.has("X-CSRF-Token")).toBe(false);
  });

  it("waits out a 429 for Retry-After and sends the same request again", async () => {
    const sleeps: number[] = [];
    const { seen, fetch } = recorder([
      problem(429, "rate_limited", { retry_after_seconds: 9 }).bind(null),
      () => new Response(JSON.stringify({ type: "rate_limited", title: "t", status: 429 }), { status: 429, headers: { "Retry-After": "2" } }),
      json(201, { id: "m1" }),
    ]);
    const api = createApi({ baseUrl: "http://h", fetch, sleep: async (ms) => void sleeps.push(ms), cookies: () => "" });
    const data = await call(
      api.POST("/api/admin/v1/organizations/{organizationId}/marinas", {
        params: { path: { organizationId: "o" }, header: { "Idempotency-Key": "k-1" } },
        body: { name: "N", slug: "n" },
      }),
    );
    expect(data).toEqual({ id: "m1" });
    // The body's delay when there is no header, the header's otherwise.
    expect(sleeps).toEqual([9000, 2000]);
    expect(seen.map((s) => s.headers.get("Idempotency-Key"))).toEqual(["k-1", "k-1", "k-1"]);
    expect(new Set(seen.map((s) => s.body)).size).toBe(1);
  });

  it("gives up on a 429 after the retries or when the wait is too long, and shows the problem", async () => {
    const sleep = vi.fn(async () => {});
    const many = recorder([problem(429, "rate_limited"), problem(429, "rate_limited"), problem(429, "rate_limited")]);
    const f = createApiFetch({ fetch: many.fetch, sleep, maxRateLimitRetries: 2 });
    expect((await f(new Request("http://h/x"))).status).toBe(429);
    expect(many.seen).toHaveLength(3);

    const long = recorder([() => new Response("", { status: 429, headers: { "Retry-After": "3600" } })]);
    const g = createApiFetch({ fetch: long.fetch, sleep });
    expect((await g(new Request("http://h/x"))).status).toBe(429);
    expect(long.seen).toHaveLength(1);
  });

  it.each([
    ["a session request", "http://h/api/admin/v1/auth/me", 1],
    ["a marina request", "http://h/api/admin/v1/marinas/m/customers", 1],
    ["the sign-in itself", "http://h/api/admin/v1/auth/login", 0],
    ["a reset confirmation", "http://h/api/admin/v1/auth/password-reset/confirm", 0],
  ])("reports a 401 of %s as the end of the session", async (_name, url, calls) => {
    const onUnauthorized = vi.fn();
    const { fetch } = recorder([problem(401, "unauthorized")]);
    const res = await createApiFetch({ fetch, onUnauthorized })(new Request(url));
    expect(res.status).toBe(401);
    expect(onUnauthorized).toHaveBeenCalledTimes(calls);
  });

  it("turns problems and network failures into ApiProblem", async () => {
    const { fetch } = recorder([
      problem(422, "validation_failed", { errors: [{ field: "name", code: "required", message: "required" }, { bad: 1 }] }),
    ]);
    const api = createApi({ baseUrl: "http://h", fetch });
    const err = await call(api.GET("/api/admin/v1/auth/me")).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ApiProblem);
    expect((err as ApiProblem).problem).toMatchObject({
      type: "validation_failed",
      status: 422,
      request_id: "req-1",
      errors: [{ field: "name", code: "required", message: "required" }],
    });

    const down = createApi({ baseUrl: "http://h", fetch: async () => Promise.reject(new TypeError("Failed to fetch")) });
    const net = await call(down.GET("/api/admin/v1/auth/me")).catch((e: unknown) => e);
    expect((net as ApiProblem).problem).toMatchObject({ type: "network_error", status: 0 });
  });

  it("reads Retry-After as seconds or a date", () => {
    const now = Date.parse("2026-01-01T10:00:00Z");
    const at = (h: string) => new Response("", { status: 429, headers: { "Retry-After": h } });
    expect(retryDelayMs(at("5"), undefined, now)).toBe(5000);
    expect(retryDelayMs(at("Thu, 01 Jan 2026 10:00:30 GMT"), undefined, now)).toBe(30_000);
    expect(retryDelayMs(new Response("", { status: 429 }), { retry_after_seconds: 4 }, now)).toBe(4000);
    expect(retryDelayMs(new Response("", { status: 429 }), "junk", now)).toBe(1000);
  });

  it("reads one cookie among many", () => {
    expect(readCookie("x=1; vorlo_csrf=abc", "vorlo_csrf")).toBe("abc");
    expect(readCookie("vorlo_csrf_old=1", "vorlo_csrf")).toBeUndefined();
  });
});
