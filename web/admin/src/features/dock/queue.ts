// The dock's offline queue: actions taken without a network wait here, in the order they were
// taken, and go out in that order once the network is back. Each keeps the Idempotency-Key it
// was given when it was taken, so an action the server received before the connection dropped
// runs once however often it is sent. A refusal stays in the queue, with the server's problem,
// until the dock hand has seen it and dismissed it: nothing queued is ever dropped silently.
import type { Schemas } from "@vorlo/shared/api/client";
import { ApiProblem, networkProblem, type ProblemDocument } from "@vorlo/shared/api/problem";

/** What a dock hand can do without a network; each names the operation it replays. */
export type DockAction =
  | { op: "presence"; marinaId: string; body: Schemas["PresenceCreate"] }
  | { op: "reading"; marinaId: string; body: Schemas["MeterReadingCreate"] }
  | { op: "presencePhoto"; marinaId: string; presenceId: string; photo: Blob }
  | { op: "checklist"; marinaId: string; bookingId: string; phase: Schemas["RentalPhase"]; body: Schemas["RentalChecklistInput"] }
  | { op: "handoverPhoto"; marinaId: string; bookingId: string; phase: Schemas["RentalPhase"]; photo: Blob };

/** The words the queue shows for an action (a vessel, a berth, a meter): kept beside it. */
export interface ActionLabel {
  what: string;
  where?: string;
}

export interface QueuedAction {
  seq: number;
  key: string;
  /** When the action was taken, RFC 3339 in UTC: sent as Vorlo-Offline-Queued-At. */
  queuedAt: string;
  action: DockAction;
  label: ActionLabel;
  /** The server's refusal on replay; the entry then waits for the user to dismiss it. */
  refused?: ProblemDocument;
}

export interface QueueStore {
  /** Every entry, oldest first. */
  all(): Promise<QueuedAction[]>;
  add(entry: Omit<QueuedAction, "seq">): Promise<QueuedAction>;
  put(entry: QueuedAction): Promise<void>;
  remove(seq: number): Promise<void>;
}

/** Sends one queued action with its key and queued-at time; throws an ApiProblem on failure. */
export type Sender = (entry: QueuedAction) => Promise<void>;

/**
 * A failure that says nothing about the action itself: no network, a server error, a rate
 * limit, a session that lapsed (the phone is paired again and the action still goes). The entry
 * stays pending and the replay stops there, so later actions keep their order.
 */
export function isTransient(p: ProblemDocument): boolean {
  return (
    p.status === 0 ||
    p.status >= 500 ||
    p.status === 429 ||
    p.status === 401 ||
    p.type === "csrf_failed" ||
    p.type === "idempotency_in_progress"
  );
}

export interface ReplayResult {
  sent: QueuedAction[];
  refused: QueuedAction[];
  /** True when a transient failure stopped the replay before the end of the queue. */
  stopped: boolean;
}

/**
 * Sends the pending entries one after the other, oldest first. A sent entry leaves the queue;
 * a refused one stays with its problem and the replay goes on with the next; a transient
 * failure stops the replay with that entry and the rest still pending.
 */
export async function replay(store: QueueStore, send: Sender): Promise<ReplayResult> {
  const result: ReplayResult = { sent: [], refused: [], stopped: false };
  for (const entry of await store.all()) {
    if (entry.refused) continue;
    try {
      await send(entry);
    } catch (err) {
      const p = err instanceof ApiProblem ? err.problem : networkProblem(err);
      if (isTransient(p)) {
        result.stopped = true;
        return result;
      }
      const refused = { ...entry, refused: p };
      await store.put(refused);
      result.refused.push(refused);
      continue;
    }
    await store.remove(entry.seq);
    result.sent.push(entry);
  }
  return result;
}

/** The queue in memory, for tests and for browsers without IndexedDB. */
export function memoryStore(): QueueStore {
  let next = 1;
  const rows = new Map<number, QueuedAction>();
  return {
    all: () => Promise.resolve([...rows.values()].sort((a, b) => a.seq - b.seq)),
    add: (e) => {
      const row = { ...e, seq: next++ };
      rows.set(row.seq, row);
      return Promise.resolve(row);
    },
    put: (e) => {
      rows.set(e.seq, e);
      return Promise.resolve();
    },
    remove: (seq) => {
      rows.delete(seq);
      return Promise.resolve();
    },
  };
}

const DB = "vorlo-dock";
const STORE = "queue";

function request<T>(r: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error ?? new Error("IndexedDB request failed"));
  });
}

/**
 * The queue in IndexedDB, one database per browser profile and one store per marina and user: a
 * phone paired again on another marina, or for another dock hand, never replays one's actions
 * as the other's.
 */
export function indexedDbStore(marinaId: string, userId: string): QueueStore {
  const name = `${STORE}-${marinaId}-${userId}`;
  let opened: Promise<IDBDatabase> | undefined;
  const db = () =>
    (opened ??= new Promise<IDBDatabase>((resolve, reject) => {
      const probe = indexedDB.open(DB);
      probe.onerror = () => reject(probe.error ?? new Error("IndexedDB unavailable"));
      probe.onsuccess = () => {
        const have = probe.result;
        if (have.objectStoreNames.contains(name)) return resolve(have);
        const version = have.version + 1;
        have.close();
        const up = indexedDB.open(DB, version);
        up.onupgradeneeded = () => {
          if (!up.result.objectStoreNames.contains(name)) up.result.createObjectStore(name, { keyPath: "seq", autoIncrement: true });
        };
        up.onsuccess = () => resolve(up.result);
        up.onerror = () => reject(up.error ?? new Error("IndexedDB upgrade failed"));
      };
    }));
  const tx = async (mode: IDBTransactionMode) => (await db()).transaction(name, mode).objectStore(name);
  return {
    all: async () => {
      const rows = await request((await tx("readonly")).getAll() as IDBRequest<QueuedAction[]>);
      return rows.sort((a, b) => a.seq - b.seq);
    },
    add: async (e) => {
      const seq = await request((await tx("readwrite")).add(e));
      return { ...e, seq: seq as number };
    },
    put: async (e) => {
      await request((await tx("readwrite")).put(e));
    },
    remove: async (seq) => {
      await request((await tx("readwrite")).delete(seq));
    },
  };
}
