// The operations of the customer portal: the link by e-mail, the session it opens, and what the
// session shows (bookings, vessels, documents) or starts (paying the balance).
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, type Api, type paths, type Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";

export type AccountBookingSummary = Schemas["AccountBookingSummary"];
export type AccountBooking = Schemas["AccountBooking"];

const KEY = (slug: string) => `vorlo.portal.${slug}`;

/** The session token kept for this tab and marina (the mail's link opens it once). */
export function storedSession(slug: string): string | null {
  try {
    return sessionStorage.getItem(KEY(slug));
  } catch {
    return null;
  }
}

export function keepSession(slug: string, token: string | null): void {
  try {
    if (token) sessionStorage.setItem(KEY(slug), token);
    else sessionStorage.removeItem(KEY(slug));
  } catch {
    // A browser without storage keeps the session in memory only.
  }
}

export function useRequestLink(api: Api, slug: string) {
  return useMutation({
    mutationFn: (v: { email: string; locale: "it" | "en" }) =>
      call(api.POST("/api/public/v1/{slug}/account/login", { params: { path: { slug } }, body: v })),
  });
}

export function useOpenSession(api: Api, slug: string) {
  return useMutation({
    mutationFn: (token: string) => call(api.POST("/api/public/v1/{slug}/account/session", { params: { path: { slug } }, body: { token } })),
  });
}

export function useCloseSession(api: Api, slug: string, session: string) {
  return useMutation({
    mutationFn: () =>
      call(api.DELETE("/api/public/v1/{slug}/account/session", { params: { path: { slug }, header: { "Vorlo-Customer-Session": session } } })),
  });
}

export function useAccountBookings(api: Api, slug: string, session: string) {
  return useQuery({
    queryKey: ["account-bookings", slug, session],
    retry: false,
    queryFn: () =>
      call(api.GET("/api/public/v1/{slug}/account/bookings", { params: { path: { slug }, header: { "Vorlo-Customer-Session": session } } })),
  });
}

export function useAccountVessels(api: Api, slug: string, session: string) {
  return useQuery({
    queryKey: ["account-vessels", slug, session],
    retry: false,
    queryFn: () =>
      call(api.GET("/api/public/v1/{slug}/account/vessels", { params: { path: { slug }, header: { "Vorlo-Customer-Session": session } } })),
  });
}

export function useAccountBooking(api: Api, slug: string, session: string, contractId: string | null) {
  return useQuery({
    queryKey: ["account-booking", slug, session, contractId],
    enabled: contractId !== null,
    retry: false,
    queryFn: () =>
      call(
        api.GET("/api/public/v1/{slug}/account/bookings/{contractId}", {
          params: { path: { slug, contractId: contractId! }, header: { "Vorlo-Customer-Session": session } },
        }),
      ),
  });
}

export function useDocumentUrl(api: Api, slug: string, session: string) {
  return useMutation({
    mutationFn: (documentId: string) =>
      call(
        api.GET("/api/public/v1/{slug}/account/documents/{documentId}/url", {
          params: { path: { slug, documentId }, header: { "Vorlo-Customer-Session": session } },
        }),
      ),
  });
}

export function usePayBalance(api: Api, slug: string, session: string, contractId: string) {
  const key = useActionKey();
  return useMutation({
    mutationFn: () =>
      key.run((k) =>
        call(
          api.POST("/api/public/v1/{slug}/account/bookings/{contractId}/pay-balance", {
            params: { path: { slug, contractId }, header: { "Vorlo-Customer-Session": session, "Idempotency-Key": k } },
            body: {},
          }),
        ),
      ),
  });
}

export type DateChange = { arrival: string; departure: string };

export function usePreviewDateChange(api: Api, slug: string, session: string, contractId: string) {
  return useMutation({
    mutationFn: (v: DateChange) =>
      call(
        api.POST("/api/public/v1/{slug}/account/bookings/{contractId}/change-dates/preview", {
          params: { path: { slug, contractId }, header: { "Vorlo-Customer-Session": session } },
          body: v,
        }),
      ),
  });
}

export function useChangeDates(api: Api, slug: string, session: string, contractId: string) {
  const key = useActionKey();
  const client = useQueryClient();
  return useMutation({
    // The total the customer saw in the preview goes along: a price changed meanwhile is refused.
    mutationFn: (v: DateChange & { expected: number }) =>
      key.run((k) =>
        call(
          api.POST("/api/public/v1/{slug}/account/bookings/{contractId}/change-dates", {
            params: { path: { slug, contractId }, header: { "Vorlo-Customer-Session": session, "Idempotency-Key": k } },
            body: { arrival: v.arrival, departure: v.departure, expected_total_cents: v.expected },
          }),
        ),
      ),
    onSuccess: () => client.invalidateQueries({ queryKey: ["account-booking"] }).then(() => client.invalidateQueries({ queryKey: ["account-bookings"] })),
  });
}

export function useCancellationPreview(api: Api, slug: string, session: string, contractId: string, enabled: boolean) {
  return useQuery({
    queryKey: ["account-cancellation", slug, session, contractId],
    enabled,
    retry: false,
    queryFn: () =>
      call(
        api.GET("/api/public/v1/{slug}/account/bookings/{contractId}/cancellation", {
          params: { path: { slug, contractId }, header: { "Vorlo-Customer-Session": session } },
        }),
      ),
  });
}

export function useCancelBooking(api: Api, slug: string, session: string, contractId: string) {
  const key = useActionKey();
  const client = useQueryClient();
  return useMutation({
    // The refund the customer saw goes along: one that changed meanwhile is refused.
    mutationFn: (expected: number) =>
      key.run((k) =>
        call(
          api.POST("/api/public/v1/{slug}/account/bookings/{contractId}/cancel", {
            params: { path: { slug, contractId }, header: { "Vorlo-Customer-Session": session, "Idempotency-Key": k } },
            body: { expected_refund_cents: expected },
          }),
        ),
      ),
    onSettled: () =>
      Promise.all([
        client.invalidateQueries({ queryKey: ["account-cancellation"] }),
        client.invalidateQueries({ queryKey: ["account-booking"] }),
        client.invalidateQueries({ queryKey: ["account-bookings"] }),
      ]),
  });
}

export type AccountDocumentType = NonNullable<
  paths["/api/public/v1/{slug}/account/bookings/{contractId}/documents"]["post"]["parameters"]["query"]
>["type"];

export function useUploadAccountDocument(api: Api, slug: string, session: string, contractId: string) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (v: { type: AccountDocumentType; file: File }) =>
      call(
        api.POST("/api/public/v1/{slug}/account/bookings/{contractId}/documents", {
          params: {
            path: { slug, contractId },
            query: { type: v.type },
            header: { "Vorlo-Customer-Session": session, "X-File-Name": encodeURIComponent(v.file.name) },
          },
          headers: { "Content-Type": v.file.type || "application/octet-stream" },
          body: v.file as unknown as string,
          bodySerializer: (b: unknown) => b as BodyInit,
        }),
      ),
    onSuccess: () => client.invalidateQueries({ queryKey: ["account-booking"] }),
  });
}
