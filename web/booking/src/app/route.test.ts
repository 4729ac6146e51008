import { describe, expect, it } from "vitest";
import { hashParams, routeOf } from "./route";

describe("routeOf", () => {
  it.each([
    ["/b/demo", { page: "book", slug: "demo" }],
    ["/b/demo/", { page: "book", slug: "demo" }],
    ["/b/demo/r/0b6c2f1e-8a61-4d3e-9d2a-1f4c3b2a1d00", { page: "return", slug: "demo", bookingId: "0b6c2f1e-8a61-4d3e-9d2a-1f4c3b2a1d00" }],
    ["/b/porto-est/m/renewal/abcDEF_12-x", { page: "link", slug: "porto-est", purpose: "renewal", token: "abcDEF_12-x" }],
    ["/b/demo/pay/tok123", { page: "pay", slug: "demo", token: "tok123", returned: false }],
    ["/b/demo/pay/tok123/return", { page: "pay", slug: "demo", token: "tok123", returned: true }],
    ["/b/demo/a", { page: "account", slug: "demo" }],
    ["/p/demo", { page: "profile", slug: "demo" }],
    ["/p/porto-est/", { page: "profile", slug: "porto-est" }],
    ["/p/demo/photos", { page: "unknown", slug: undefined }],
    ["/b/demo/nowhere/else", { page: "unknown", slug: "demo" }],
    ["/b/X!", { page: "unknown", slug: undefined }],
    ["/b/ab", { page: "unknown", slug: undefined }],
  ])("%s", (path, want) => {
    expect(routeOf(path)).toEqual(want);
  });
});

describe("hashParams", () => {
  it("reads the status token and the flags after #", () => {
    const p = hashParams("#cancelled=1&rt=https%3A%2F%2Fexample.test%2Fx&st=1700000000.abc");
    expect(p.get("st")).toBe("1700000000.abc");
    expect(p.get("cancelled")).toBe("1");
    expect(p.get("rt")).toBe("https://example.test/x");
    expect(hashParams("").get("st")).toBeNull();
  });
});
