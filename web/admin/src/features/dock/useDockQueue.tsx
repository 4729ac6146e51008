// The dock's queue as the pages see it: take an action (sent at once when the network is there
// and nothing older is waiting, queued otherwise), the entries with their count, and the replay
// that runs when the browser comes back online.
import { useQueryClient } from "@tanstack/react-query";
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { Api } from "@vorlo/shared/api/client";
import { ApiProblem, networkProblem } from "@vorlo/shared/api/problem";
import { newKey } from "@vorlo/shared/api/idempotency";
import { sendAction } from "./api";
import { indexedDbStore, memoryStore, replay, type ActionLabel, type DockAction, type QueuedAction, type QueueStore } from "./queue";

export type TakeResult = { sent: true; answer: unknown } | { sent: false; queued: QueuedAction };

export interface DockQueue {
  entries: QueuedAction[];
  online: boolean;
  replaying: boolean;
  /** Sends the action, or queues it; a refusal by the server is thrown as an ApiProblem. */
  take(action: DockAction, label: ActionLabel): Promise<TakeResult>;
  dismiss(seq: number): Promise<void>;
  replayNow(): Promise<void>;
}

const Ctx = createContext<DockQueue | null>(null);

export function useDockQueue(): DockQueue {
  const q = useContext(Ctx);
  if (q === null) throw new Error("useDockQueue outside DockQueueProvider");
  return q;
}

function openStore(marinaId: string, userId: string): QueueStore {
  return typeof indexedDB === "undefined" ? memoryStore() : indexedDbStore(marinaId, userId);
}

export function DockQueueProvider({ api, marinaId, userId, children }: { api: Api; marinaId: string; userId: string; children: ReactNode }) {
  const qc = useQueryClient();
  const store = useMemo(() => openStore(marinaId, userId), [marinaId, userId]);
  const [entries, setEntries] = useState<QueuedAction[]>([]);
  const [online, setOnline] = useState(() => navigator.onLine);
  const [replaying, setReplaying] = useState(false);
  const running = useRef<Promise<void> | null>(null);

  const reload = useCallback(async () => setEntries(await store.all()), [store]);

  const touched = useCallback(() => {
    void qc.invalidateQueries({ queryKey: ["movements", marinaId] });
    void qc.invalidateQueries({ queryKey: ["presences", marinaId] });
    void qc.invalidateQueries({ queryKey: ["meter-readings", marinaId] });
    void qc.invalidateQueries({ queryKey: ["utility-meters", marinaId] });
  }, [qc, marinaId]);

  const replayNow = useCallback(() => {
    // One replay at a time: a second call waits for the one under way.
    running.current ??= (async () => {
      setReplaying(true);
      try {
        const result = await replay(store, (e) => sendAction(api, e).then(() => undefined));
        if (result.sent.length > 0 || result.refused.length > 0) touched();
      } finally {
        setReplaying(false);
        running.current = null;
        await reload();
      }
    })();
    return running.current;
  }, [api, store, reload, touched]);

  useEffect(() => {
    void reload().then(() => {
      if (navigator.onLine) void replayNow();
    });
    const up = () => {
      setOnline(true);
      void replayNow();
    };
    const down = () => setOnline(false);
    window.addEventListener("online", up);
    window.addEventListener("offline", down);
    return () => {
      window.removeEventListener("online", up);
      window.removeEventListener("offline", down);
    };
  }, [reload, replayNow]);

  const take = useCallback(
    async (action: DockAction, label: ActionLabel): Promise<TakeResult> => {
      const key = newKey();
      const queuedAt = new Date().toISOString();
      const enqueue = async () => {
        const queued = await store.add({ key, queuedAt, action, label });
        await reload();
        return { sent: false as const, queued };
      };
      // Something older still waiting goes first: this one joins the end of the queue.
      const waiting = (await store.all()).some((e) => !e.refused);
      if (!navigator.onLine || waiting) {
        const r = await enqueue();
        if (navigator.onLine) void replayNow();
        return r;
      }
      try {
        const answer = await sendAction(api, { action, key });
        touched();
        return { sent: true, answer };
      } catch (err) {
        const p = err instanceof ApiProblem ? err.problem : networkProblem(err);
        // The action never reached a verdict (no network, a server fault, a session that lapsed
        // and is paired again): it waits with its key, and is replayed as queued.
        if (p.status === 0 || p.status >= 500 || p.status === 401) return enqueue();
        throw err instanceof ApiProblem ? err : new ApiProblem(p);
      }
    },
    [api, store, reload, replayNow, touched],
  );

  const dismiss = useCallback(
    async (seq: number) => {
      await store.remove(seq);
      await reload();
    },
    [store, reload],
  );

  const value = useMemo(() => ({ entries, online, replaying, take, dismiss, replayNow }), [entries, online, replaying, take, dismiss, replayNow]);
  return <Ctx.Provider value={value}>{children}</Ctx.Provider>;
}
