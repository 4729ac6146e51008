import { QueryClient } from "@tanstack/react-query";
import { describe, expect, it, vi } from "vitest";
import { EventStreamParser, coalescedInvalidation, invalidateFor, openLiveStream, type StreamEvent, type StreamStatus } from "./stream";

function body(chunks: string[]): ReadableStream<Uint8Array> {
  const enc = new TextEncoder();
  return new ReadableStream({
    start(c) {
      for (const ch of chunks) c.enqueue(enc.encode(ch));
      c.close();
    },
  });
}

describe("event stream parser", () => {
  it("reads events split anywhere across chunks, with ids, comments and retry", () => {
    const got: StreamEvent[] = [];
    const p = new EventStreamParser((e) => got.push(e));
    const text =
      'retry: 3000\n\n: ping\n\nid: 41\nevent: registry.changed\ndata: {"type":"customer.updated"}\n\n' +
      "id: 42\r\nevent: marina.changed\r\ndata: a\r\ndata: b\r\n\r\nevent: resync\ndata: {}\n\n";
    for (let i = 0; i < text.length; i += 7) p.feed(text.slice(i, i + 7));
    expect(got).toEqual([
      { id: "41", event: "registry.changed", data: '{"type":"customer.updated"}' },
      { id: "42", event: "marina.changed", data: "a\nb" },
      { id: undefined, event: "resync", data: "{}" },
    ]);
    expect(p.retryMs).toBe(3000);
    expect(p.lastEventId).toBe("42");
  });
});

describe("live stream", () => {
  it("reconnects after the stream ends, resuming from the last event id", async () => {
    const requests: Request[] = [];
    const answers = [
      () => new Response(body(["id: 7\nevent: registry.changed\ndata: {}\n\n"]), { status: 200 }),
      () => Promise.reject(new TypeError("network down")),
      () => new Response(body(["id: 8\nevent: yard.changed\ndata: {}\n\n"]), { status: 200 }),
    ];
    const events: string[] = [];
    const statuses: StreamStatus[] = [];
    const delays: number[] = [];
    let resolveDone: () => void;
    const done = new Promise<void>((r) => (resolveDone = r));
    const s = openLiveStream({
      marinaId: "m 1",
      baseUrl: "http://h",
      fetch: async (r) => {
        requests.push(r);
        const a = answers.shift();
        if (!a) {
          resolveDone();
          return new Promise<Response>(() => {});
        }
        return a();
      },
      onEvent: (e) => events.push(`${e.id}:${e.event}`),
      onStatus: (st) => statuses.push(st),
      backoff: (n) => n,
      sleep: async (ms) => void delays.push(ms),
    });
    await done;
    s.stop();
    expect(requests.map((r) => [new URL(r.url).search, r.headers.get("Last-Event-ID")])).toEqual([
      ["?marina_id=m%201", null],
      ["?marina_id=m%201", "7"],
      ["?marina_id=m%201", "7"],
      ["?marina_id=m%201", "8"],
    ]);
    expect(events).toEqual(["7:registry.changed", "8:yard.changed"]);
    expect(statuses).toEqual(["connecting", "live", "down", "connecting", "down", "connecting", "live", "down", "connecting"]);
    // The failure count restarts after a stream that opened.
    expect(delays).toEqual([1, 2, 1]);
  });

  it("marks stale the queries of the event's family, and everything on resync", () => {
    const qc = new QueryClient();
    const keys = [["registry", "customers"], ["customer", "c1"], ["yard"], ["me"], ["marina", "m1"], ["pricing"], ["occupancy", "day"], ["map", "m1"]];
    for (const k of keys) qc.setQueryData(k, 1);
    const stale = () => keys.filter((k) => qc.getQueryState(k)?.isInvalidated).map((k) => k[0]);
    invalidateFor(qc, { event: "registry.changed", data: "{}" });
    expect(stale()).toEqual(["registry", "customer"]);
    invalidateFor(qc, { event: "marina.changed", data: "{}" });
    expect(stale()).toEqual(["registry", "customer", "me", "marina"]);
    // An arrival changes the night on the map and the planner.
    invalidateFor(qc, { event: "presence.changed", data: "{}" });
    expect(stale()).toEqual(["registry", "customer", "me", "marina", "occupancy", "map"]);
    invalidateFor(qc, { event: "resync", data: "{}" });
    expect(stale()).toEqual(["registry", "customer", "yard", "me", "marina", "pricing", "occupancy", "map"]);
  });

  it("marks a contract's plan and transits stale when a payment or a boat's movement touches them", () => {
    const qc = new QueryClient();
    const keys = [["contract", "m1", "plan", "c1"], ["billing", "m1"], ["pricing"]];
    const stale = () => keys.filter((k) => qc.getQueryState(k)?.isInvalidated).map((k) => k[0]);
    for (const event of ["billing.changed", "presence.changed", "occupancy.changed"]) {
      for (const k of keys) qc.setQueryData(k, 1);
      invalidateFor(qc, { event, data: "{}" });
      expect(stale(), event).toContain("contract");
      expect(stale(), event).not.toContain("pricing");
    }
  });

  it("marks the rights pages and the charges stale when common charges are issued", () => {
    const qc = new QueryClient();
    const keys = [["rights", "m1", "run", "r1"], ["billing", "m1"], ["map", "m1"], ["registry"]];
    for (const k of keys) qc.setQueryData(k, 1);
    const stale = () => keys.filter((k) => qc.getQueryState(k)?.isInvalidated).map((k) => k[0]);
    invalidateFor(qc, { event: "common_charges.issued", data: "{}" });
    expect(stale()).toEqual(["rights", "billing"]);
    invalidateFor(qc, { event: "rights.changed", data: "{}" });
    expect(stale()).toEqual(["rights", "billing", "map"]);
  });
});

describe("the office work list", () => {
  it.each(["registry.changed", "billing.changed"])("goes stale on %s, which changes what it is built from", (event) => {
    const qc = new QueryClient();
    qc.setQueryData(["worklist", "list", "m1", {}], 1);
    qc.setQueryData(["pricing"], 1);
    invalidateFor(qc, { event, data: "{}" });
    expect(qc.getQueryState(["worklist", "list", "m1", {}])?.isInvalidated).toBe(true);
    expect(qc.getQueryState(["pricing"])?.isInvalidated).toBe(false);
  });

  it("marks a burst's families stale once, when the burst rests or at the latest after its longest wait", () => {
    vi.useFakeTimers();
    try {
      const qc = new QueryClient();
      const calls: string[] = [];
      qc.invalidateQueries = ((f?: { queryKey?: unknown[] }) => {
        calls.push(f?.queryKey?.[0] === undefined ? "*" : String(f.queryKey[0]));
        return Promise.resolve();
      }) as QueryClient["invalidateQueries"];
      const stale = coalescedInvalidation(qc, 100, 300);
      const ev = (event: string) => stale.onEvent({ event, data: "{}" });
      // A charter's events, 50 ms apart: nothing until they rest, then each family once.
      ev("contract.changed");
      vi.advanceTimersByTime(50);
      ev("occupancy.changed");
      vi.advanceTimersByTime(50);
      ev("contract.changed");
      expect(calls).toEqual([]);
      vi.advanceTimersByTime(100);
      expect(calls.sort()).toEqual(["billing", "contract", "customer", "documents", "map", "occupancy"]);
      // Events that never rest are flushed at the longest wait, then start a new burst.
      calls.length = 0;
      for (let t = 0; t < 400; t += 50) {
        ev("registry.changed");
        vi.advanceTimersByTime(50);
      }
      expect(calls.filter((c) => c === "registry")).toHaveLength(1);
      vi.advanceTimersByTime(100);
      expect(calls.filter((c) => c === "registry")).toHaveLength(2);
      // A resync in a burst marks everything, once.
      calls.length = 0;
      ev("yard.changed");
      ev("resync");
      vi.advanceTimersByTime(100);
      expect(calls).toEqual(["*"]);
      // Stopped, a pending burst is dropped.
      ev("yard.changed");
      stale.stop();
      vi.advanceTimersByTime(1000);
      expect(calls).toEqual(["*"]);
    } finally {
      vi.useRealTimers();
    }
  });
});

