// The live stream of a marina's events (server-sent events over fetch, so that a reconnect
// can say where it stopped with Last-Event-ID), and the queries each event makes stale.
import type { QueryClient } from "@tanstack/react-query";

export interface StreamEvent {
  id?: string;
  event: string;
  data: string;
}

export interface StreamMessage {
  topic: string;
  type: string;
  marina_id: string;
  entity_ids: string[];
  [member: string]: unknown;
}

export type StreamStatus = "connecting" | "live" | "down";

/** Parses an event-stream body incrementally; feed it text, it calls back per event. */
export class EventStreamParser {
  private buffer = "";
  private data: string[] = [];
  private event = "";
  private id: string | undefined;
  lastEventId: string | undefined;
  retryMs: number | undefined;

  constructor(private readonly onEvent: (e: StreamEvent) => void) {}

  feed(chunk: string): void {
    this.buffer += chunk;
    for (;;) {
      const m = /\r\n|\r|\n/.exec(this.buffer);
      if (m === null) return;
      // A CR at the end may be the first half of a CRLF still on its way.
      if (m[0] === "\r" && m.index === this.buffer.length - 1) return;
      const line = this.buffer.slice(0, m.index);
      this.buffer = this.buffer.slice(m.index + m[0].length);
      this.line(line);
    }
  }

  private line(line: string): void {
    if (line === "") {
      if (this.id !== undefined) this.lastEventId = this.id;
      if (this.data.length > 0 || this.event !== "") {
        this.onEvent({ id: this.id, event: this.event || "message", data: this.data.join("\n") });
      }
      this.data = [];
      this.event = "";
      this.id = undefined;
      return;
    }
    if (line.startsWith(":")) return;
    const colon = line.indexOf(":");
    const field = colon < 0 ? line : line.slice(0, colon);
    let value = colon < 0 ? "" : line.slice(colon + 1);
    if (value.startsWith(" ")) value = value.slice(1);
    if (field === "data") this.data.push(value);
    else if (field === "event") this.event = value;
    else if (field === "id" && !value.includes("\0")) this.id = value;
    else if (field === "retry" && /^\d+$/.test(value)) this.retryMs = Number(value);
  }
}

/** Query key families an event topic makes stale, beyond the topic's own ("registry.changed" → "registry"). */
const EXTRA: Record<string, string[]> = {
  "marina.changed": ["me", "marina", "organizations"],
  "team.changed": ["members", "me"],
  // The registry's records are cached by kind; the office's work list is built from deadlines
  // and from billing's reminders, charges and failed payments.
  "registry.changed": ["customer", "vessel", "deadline", "worklist"],
  // An arrival or a contract's change moves what the map and the planner show that night, and
  // what a customer's record and their account say; a contract signed or renewed also changes
  // its documents and signature requests.
  "presence.changed": ["occupancy", "map", "contract"],
  "contract.changed": ["occupancy", "map", "customer", "billing", "documents"],
  "occupancy.changed": ["map", "contract"],
  // A payment settles instalments (the contract's plan shows them paid) and changes what the
  // cash desk shows, as a fiscal document's outcome does (a sale's document, a session's takings).
  "billing.changed": ["contract", "cash", "worklist"],
  "fiscal_document.changed": ["cash"],
  // A right's holders and mandates colour the map's rights lens; issued fees and common charges
  // are the holders' instalments and charges.
  "rights.changed": ["map"],
  "mandate.created": ["rights", "map"],
  "mandate.ended": ["rights", "map"],
  "mandate.revenue_accrued": ["rights"],
  "management_fee.issued": ["rights", "billing"],
  "common_charges.issued": ["rights", "billing"],
  // A rental hand-over bills and collects: the charges and payments move with it.
  "rental.changed": ["billing"],
  // Applying a storage scenario moves boats; a utility run writes charges; what sensors see
  // changes the map's lens.
  "storage.changed": ["occupancy", "map"],
  "utilities.changed": ["billing"],
  "sensor.changed": ["map"],
};

/** The query key families an event makes stale; undefined for a resync (events were missed): all. */
function familiesOf(e: StreamEvent): string[] | undefined {
  if (e.event === "resync") return undefined;
  return [e.event.split(".")[0] ?? e.event, ...(EXTRA[e.event] ?? [])];
}

function invalidateFamilies(client: QueryClient, families: Set<string> | undefined): void {
  if (families === undefined) {
    void client.invalidateQueries();
    return;
  }
  for (const family of families) void client.invalidateQueries({ queryKey: [family] });
}

/** Marks stale the queries an event touches; a resync (events were missed) marks all. */
export function invalidateFor(client: QueryClient, e: StreamEvent): void {
  const families = familiesOf(e);
  invalidateFamilies(client, families && new Set(families));
}

/**
 * Marks stale what a burst of events touches once the burst rests (quiet for `quietMs`, and at
 * the latest `maxWaitMs` after its first event). One write sends several events at once — a
 * charter its contract, its nights and its charges — and marking stale per event would refetch
 * a page's queries once an event, each refetch cancelling the one before it on the server's
 * time.
 */
export function coalescedInvalidation(client: QueryClient, quietMs = 150, maxWaitMs = 1000): { onEvent: (e: StreamEvent) => void; stop: () => void } {
  let pending = new Set<string>();
  let all = false;
  let first = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const flush = () => {
    timer = undefined;
    const families = all ? undefined : pending;
    pending = new Set();
    all = false;
    invalidateFamilies(client, families);
  };
  return {
    onEvent: (e) => {
      const families = familiesOf(e);
      if (families === undefined) all = true;
      else for (const f of families) pending.add(f);
      const now = Date.now();
      if (timer === undefined) first = now;
      else clearTimeout(timer);
      timer = setTimeout(flush, Math.max(0, Math.min(quietMs, first + maxWaitMs - now)));
    },
    stop: () => {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
    },
  };
}

export interface LiveStreamOptions {
  marinaId: string;
  fetch: (input: Request) => Promise<Response>;
  onEvent: (e: StreamEvent) => void;
  onStatus: (s: StreamStatus) => void;
  baseUrl?: string;
  /** Delay before the n-th reconnect (n from 1); defaults to the server's retry, growing to 30 s. */
  backoff?: (attempt: number, serverRetryMs: number | undefined) => number;
  sleep?: (ms: number, signal: AbortSignal) => Promise<void>;
}

function abortableSleep(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    const t = setTimeout(resolve, ms);
    signal.addEventListener("abort", () => {
      clearTimeout(t);
      resolve();
    });
  });
}

/** Keeps a stream open until stop(): reconnects after any end, resuming from the last event. */
export function openLiveStream(o: LiveStreamOptions): { stop: () => void; lastEventId: () => string | undefined } {
  const ctl = new AbortController();
  const sleep = o.sleep ?? abortableSleep;
  const backoff =
    o.backoff ?? ((n: number, server: number | undefined) => Math.min(30_000, (server ?? 3000) * 2 ** Math.min(n - 1, 4)));
  let lastId: string | undefined;
  let serverRetry: number | undefined;

  const run = async () => {
    let failures = 0;
    while (!ctl.signal.aborted) {
      o.onStatus("connecting");
      const url = `${o.baseUrl ?? ""}/api/admin/v1/stream?marina_id=${encodeURIComponent(o.marinaId)}`;
      const headers = new Headers({ Accept: "text/event-stream" });
      if (lastId !== undefined) headers.set("Last-Event-ID", lastId);
      try {
        const base = typeof location === "undefined" ? "http://localhost" : location.href;
        const res = await o.fetch(new Request(new URL(url, base), { headers, signal: ctl.signal, cache: "no-store" }));
        if (!res.ok || res.body === null) throw new Error(`stream: HTTP ${res.status}`);
        const parser = new EventStreamParser((e) => {
          if (e.id !== undefined) lastId = e.id;
          o.onEvent(e);
        });
        const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
        o.onStatus("live");
        failures = 0;
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          parser.feed(value);
          serverRetry = parser.retryMs ?? serverRetry;
        }
      } catch {
        // Ended or failed: reconnect below.
      }
      if (ctl.signal.aborted) return;
      o.onStatus("down");
      failures++;
      await sleep(backoff(failures, serverRetry), ctl.signal);
    }
  };
  void run();
  return { stop: () => ctl.abort(), lastEventId: () => lastId };
}
