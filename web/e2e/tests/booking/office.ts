// The demo's office at the admin API and the mails it sends, for the booking pages' walks.
import { expect, type APIRequestContext } from "@playwright/test";
import { mailText, signInByApi } from "../../support/pages";
import type { Server } from "../../support/server";

// The admin answers are read loosely: the walk checks the pages, the API has its own tests.
/* eslint-disable @typescript-eslint/no-explicit-any */
export interface Office {
  base: string;
  get: (path: string) => Promise<any>;
  post: (path: string, body: unknown, version?: number) => Promise<any>;
  put: (path: string, body: unknown, version: number) => Promise<any>;
  del: (path: string, version: number) => Promise<void>;
  patch: (path: string, body: unknown, version: number) => Promise<any>;
}
/* eslint-enable @typescript-eslint/no-explicit-any */

/** The demo's owner at the admin API, as the office that sends the mails. */
export async function office(request: APIRequestContext, server: Server): Promise<Office> {
  await signInByApi(request, server.owner, server.password);
  const me = await (await request.get("/api/admin/v1/auth/me")).json();
  const base = `/api/admin/v1/marinas/${me.marinas[0].id as string}`;
  const token = (await request.storageState()).cookies.find((c) => c.name === "vorlo_csrf")!.value;
  return {
    base,
    get: async (path) => {
      const res = await request.get(base + path);
      expect(res.status(), await res.text()).toBe(200);
      return res.json();
    },
    post: async (path, body, version) => {
      const res = await request.post(base + path, {
        data: body,
        headers: { "X-CSRF-Token": token, ...(version !== undefined ? { "If-Match": `"${version}"` } : {}) },
      });
      expect(res.status(), await res.text()).toBeLessThan(300);
      return res.json();
    },
    put: async (path, body, version) => {
      const res = await request.put(base + path, { data: body, headers: { "X-CSRF-Token": token, "If-Match": `"${version}"` } });
      expect(res.status(), await res.text()).toBeLessThan(300);
      return res.json();
    },
    patch: async (path, body, version) => {
      const res = await request.patch(base + path, { data: body, headers: { "X-CSRF-Token": token, "If-Match": `"${version}"` } });
      expect(res.status(), await res.text()).toBeLessThan(300);
      return res.json();
    },
    del: async (path, version) => {
      const res = await request.delete(base + path, { headers: { "X-CSRF-Token": token, "If-Match": `"${version}"` } });
      expect(res.status(), await res.text()).toBeLessThan(300);
    },
  };
}

/** The links of one purpose in the mails written since `seen` mails, newest last. */
export async function linksFromMail(server: Server, seen: number, re: RegExp, count = 1): Promise<string[]> {
  let found: string[] = [];
  await expect
    .poll(
      () => {
        found = [];
        for (const m of server.mails().slice(seen)) {
          for (const x of mailText(m).replace(/\r?\n/g, "").matchAll(re)) if (!found.includes(x[0])) found.push(x[0]);
        }
        return found.length;
      },
      { timeout: 90_000 },
    )
    .toBeGreaterThanOrEqual(count);
  return found;
}

