// The operations behind the links mailed to customers.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, type Api, type Schemas } from "@vorlo/shared/api/client";

export type PublicLink = Schemas["PublicLink"];
export type Deposit = Schemas["PublicDeposit"];
export type QuoteAccept = Schemas["PublicQuoteAccept"];
export type LinkDocumentType = NonNullable<NonNullable<import("@vorlo/shared/api/client").paths["/api/public/v1/{slug}/links/{token}/documents"]["post"]["parameters"]["query"]>["type"]>;

export function useLink(api: Api, slug: string, token: string) {
  return useQuery({
    queryKey: ["public-link", slug, token],
    retry: false,
    queryFn: () => call(api.GET("/api/public/v1/{slug}/links/{token}", { params: { path: { slug, token } } })),
  });
}

export function documentHref(slug: string, token: string): string {
  return `/api/public/v1/${encodeURIComponent(slug)}/links/${encodeURIComponent(token)}/document`;
}

export function useLinkActions(api: Api, slug: string, token: string) {
  const path = { slug, token };
  const client = useQueryClient();
  return {
    acceptQuote: useMutation({
      mutationFn: (v: { optionId: string; customer?: QuoteAccept["customer"]; vessel?: QuoteAccept["vessel"] }) =>
        call(
          api.POST("/api/public/v1/{slug}/links/{token}/quote/accept", {
            params: { path },
            body: { option_id: v.optionId, ...(v.customer ? { customer: v.customer } : {}), ...(v.vessel ? { vessel: v.vessel } : {}) },
          }),
        ),
    }),
    acceptRenewal: useMutation({
      mutationFn: (plan: "standard" | "early_payment" | undefined) =>
        call(api.POST("/api/public/v1/{slug}/links/{token}/renewal/accept", { params: { path }, body: plan ? { plan } : {} })),
    }),
    declineRenewal: useMutation({
      mutationFn: (reason: string) =>
        call(api.POST("/api/public/v1/{slug}/links/{token}/renewal/decline", { params: { path }, body: reason ? { reason } : {} })),
    }),
    requestOtp: useMutation({
      mutationFn: () =>
        call(api.POST("/api/public/v1/{slug}/links/{token}/signature/otp", { params: { path }, body: { identity_confirmed: true } })),
    }),
    verifyOtp: useMutation({
      mutationFn: (code: string) =>
        call(api.POST("/api/public/v1/{slug}/links/{token}/signature/verify", { params: { path }, body: { code } })),
    }),
    declineSignature: useMutation({
      mutationFn: (reason: string) =>
        call(api.POST("/api/public/v1/{slug}/links/{token}/signature/decline", { params: { path }, body: reason ? { reason } : {} })),
    }),
    acceptYardQuote: useMutation({
      mutationFn: () =>
        call(api.POST("/api/public/v1/{slug}/links/{token}/yard-quote/accept", { params: { path }, body: { accept_conditions: true } })),
    }),
    unsubscribe: useMutation({
      mutationFn: () =>
        call(
          api.POST("/api/public/v1/{slug}/links/{token}/unsubscribe", {
            params: { path },
            body: {},
            headers: { "Content-Type": "application/x-www-form-urlencoded" },
            bodySerializer: () => "confirm=1",
          }),
        ),
    }),
    upload: useMutation({
      // A new document may complete what the quote asks for: the link's view says again.
      onSuccess: () => client.invalidateQueries({ queryKey: ["public-link", slug, token] }),
      mutationFn: (v: { type: LinkDocumentType; file: File; expiresOn?: string }) =>
        call(
          api.POST("/api/public/v1/{slug}/links/{token}/documents", {
            params: {
              path,
              query: { type: v.type, ...(v.expiresOn ? { expires_on: v.expiresOn } : {}) },
              header: { "X-File-Name": encodeURIComponent(v.file.name) },
            },
            headers: { "Content-Type": v.file.type || "application/octet-stream" },
            body: v.file as unknown as string,
            bodySerializer: (b: unknown) => b as BodyInit,
          }),
        ),
    }),
  };
}

/** The largest file the link takes, and the kinds of file. */
export const MAX_UPLOAD_BYTES = 15 * 1024 * 1024;
export const UPLOAD_TYPES = "application/pdf,image/jpeg,image/png";
