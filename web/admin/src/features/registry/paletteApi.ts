// The command palette's search, apart from the registry's operations: the palette is in the shell,
// so what it imports travels in the console's first download.
import { call } from "@vorlo/shared/api/client";
import type { Scope } from "./api";

/** The first few customers and vessels that match what was typed, for the command palette. */
export async function searchRecords({ api, marinaId }: Scope, q: string, signal?: AbortSignal) {
  const [customers, vessels] = await Promise.all([
    call(
      api.GET("/api/admin/v1/marinas/{marinaId}/customers", {
        params: { path: { marinaId }, query: { q, limit: 6 } },
        signal,
      }),
    ),
    call(
      api.GET("/api/admin/v1/marinas/{marinaId}/vessels", {
        params: { path: { marinaId }, query: { q, limit: 6 } },
        signal,
      }),
    ),
  ]);
  return { customers: customers.items, vessels: vessels.items };
}
