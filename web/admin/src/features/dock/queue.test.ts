import { describe, expect, it } from "vitest";
import { ApiProblem, type ProblemDocument } from "@vorlo/shared/api/problem";
import { memoryStore, replay, type QueuedAction } from "./queue";

const problem = (status: number, type: string): ProblemDocument => ({ status, type, title: type });

async function queueOf(n: number) {
  const store = memoryStore();
  for (let i = 0; i < n; i++) {
    await store.add({
      key: `k${i}`,
      queuedAt: "2026-06-01T08:00:00Z",
      label: { what: `boat ${i}` },
      action: { op: "presence", marinaId: "m", body: { vessel_id: `v${i}`, event: "arrived" } },
    });
  }
  return store;
}

describe("replay", () => {
  // Each case: what the server answers to the entries in order, and what must remain.
  const cases: { name: string; answers: (ProblemDocument | null)[]; sent: string[]; refused: string[]; pending: string[]; stopped: boolean }[] = [
    { name: "all go through in order", answers: [null, null, null], sent: ["k0", "k1", "k2"], refused: [], pending: [], stopped: false },
    {
      name: "a refusal is kept and the rest still go",
      answers: [null, problem(409, "allocation_changed"), null],
      sent: ["k0", "k2"],
      refused: ["k1"],
      pending: [],
      stopped: false,
    },
    {
      name: "the network dropping again stops the replay, order kept",
      answers: [null, problem(0, "network_error"), null],
      sent: ["k0"],
      refused: [],
      pending: ["k1", "k2"],
      stopped: true,
    },
    { name: "a server error is not a refusal", answers: [problem(503, "unavailable")], sent: [], refused: [], pending: ["k0", "k1", "k2"], stopped: true },
    { name: "a lapsed session keeps the queue for after pairing again", answers: [null, problem(401, "unauthorized")], sent: ["k0"], refused: [], pending: ["k1", "k2"], stopped: true },
    { name: "a rate limit is waited out later", answers: [problem(429, "rate_limited")], sent: [], refused: [], pending: ["k0", "k1", "k2"], stopped: true },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const store = await queueOf(3);
      const seen: string[] = [];
      const result = await replay(store, (e: QueuedAction) => {
        seen.push(e.key);
        const a = c.answers[seen.length - 1];
        return a ? Promise.reject(new ApiProblem(a)) : Promise.resolve();
      });
      expect(result.sent.map((e) => e.key)).toEqual(c.sent);
      expect(result.refused.map((e) => e.key)).toEqual(c.refused);
      expect(result.stopped).toBe(c.stopped);
      const left = await store.all();
      expect(left.filter((e) => e.refused).map((e) => e.key)).toEqual(c.refused);
      expect(left.filter((e) => !e.refused).map((e) => e.key)).toEqual(c.pending);
    });
  }

  it("does not send a refused entry again", async () => {
    const store = await queueOf(2);
    await replay(store, (e) => (e.key === "k0" ? Promise.reject(new ApiProblem(problem(409, "invalid_transition"))) : Promise.resolve()));
    const again: string[] = [];
    await replay(store, (e) => {
      again.push(e.key);
      return Promise.resolve();
    });
    expect(again).toEqual([]);
    const [kept] = await store.all();
    expect(kept?.refused?.type).toBe("invalid_transition");
  });

  it("keeps an entry whose sender throws something that is not a problem", async () => {
    const store = await queueOf(1);
    const result = await replay(store, () => Promise.reject(new TypeError("Failed to fetch")));
    expect(result.stopped).toBe(true);
    expect(await store.all()).toHaveLength(1);
  });
});
