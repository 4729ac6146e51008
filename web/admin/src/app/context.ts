import type { QueryClient } from "@tanstack/react-query";
import type { Api } from "@vorlo/shared/api/client";

export interface RouterContext {
  queryClient: QueryClient;
  api: Api;
}

/** Where sign-in sends the user back to: only a page of the console. */
export function safeRedirect(target: string | undefined): string | undefined {
  if (target === undefined || !target.startsWith("/admin/") || target.startsWith("//")) return undefined;
  if (/^\/admin\/(login|forgot-password|reset-password|enrol-totp)\b/.test(target)) return undefined;
  return target;
}

export function currentPath(): string {
  return window.location.pathname + window.location.search + window.location.hash;
}
