// One Idempotency-Key per user action: the same key however often the action is retried
// (double click, a retry after a network failure), a fresh one once it has gone through or the
// server has refused it (a corrected form is another request and needs its own key).
import { useMemo } from "react";
import { ApiProblem } from "./problem";

export function newKey(): string {
  return crypto.randomUUID();
}

function keepsKey(err: unknown): boolean {
  if (!(err instanceof ApiProblem)) return true;
  const { status, type } = err.problem;
  return status === 0 || status >= 500 || status === 429 || type === "idempotency_in_progress";
}

export class ActionKey {
  private current: string | undefined;

  /** The key of the action under way, made on first use. */
  get(): string {
    this.current ??= newKey();
    return this.current;
  }

  /** Ends the action: the next one gets a new key. */
  done(): void {
    this.current = undefined;
  }

  /** Runs one attempt of the action with its key. */
  async run<R>(attempt: (key: string) => Promise<R>): Promise<R> {
    try {
      const result = await attempt(this.get());
      this.done();
      return result;
    } catch (err) {
      if (!keepsKey(err)) this.done();
      throw err;
    }
  }
}

/** The key holder of one user action of a component (a form, a button). */
export function useActionKey(): ActionKey {
  return useMemo(() => new ActionKey(), []);
}
