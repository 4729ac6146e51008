// The console's API client and query client; a 401 sends the user to sign in and back.
import { QueryClient } from "@tanstack/react-query";
import { createApi } from "@vorlo/shared/api/client";
import { isProblem } from "@vorlo/shared/api/problem";

let onUnauthorized: () => void = () => {};

export function setUnauthorizedHandler(f: () => void): void {
  onUnauthorized = f;
}

export const api = createApi({ onUnauthorized: () => onUnauthorized() });

export const queryClient = new QueryClient({
  defaultOptions: {
    queries: {
      staleTime: 30_000,
      retry: (count, err) => !isProblem(err) || (err.status >= 500 && count < 2) || (err.status === 0 && count < 2),
      refetchOnWindowFocus: false,
    },
  },
});
