// The public booking operations, one hook per family, over the typed client.
import { useMutation, useQuery } from "@tanstack/react-query";
import { call, type Api, type Schemas } from "@vorlo/shared/api/client";

export type BookingConfig = Schemas["BookingConfig"];
export type Availability = Schemas["BookingAvailability"];
export type Quote = Schemas["BookingQuote"];
export type BookingView = Schemas["Booking"];
export type DetailsInput = Schemas["BookingDetailsInput"];
export type StatusView = Schemas["BookingStatusView"];
export type DocumentType = Schemas["BookingDocument"]["type"];
export type HullType = NonNullable<Schemas["BookingVesselInput"]["hull_type"]>;

export interface Search {
  arrival: string;
  departure: string;
  loa_cm: number;
  beam_cm: number;
  draft_cm?: number;
}

/** A hold the guest has made, kept in the tab so a reload or the provider's return finds it. */
export interface HeldBooking {
  booking_id: string;
  booking_token: string;
  hold_expires_at: string;
  reference: string;
}

const key = (slug: string) => `vorlo.booking.${slug}`;

export function loadHeld(slug: string): HeldBooking | undefined {
  try {
    const raw = sessionStorage.getItem(key(slug));
    return raw ? (JSON.parse(raw) as HeldBooking) : undefined;
  } catch {
    return undefined;
  }
}

export function saveHeld(slug: string, held: HeldBooking | undefined): void {
  try {
    if (held) sessionStorage.setItem(key(slug), JSON.stringify(held));
    else sessionStorage.removeItem(key(slug));
  } catch {
    // A tab without storage keeps the hold in memory only.
  }
}

export function useBookingConfig(api: Api, slug: string) {
  return useQuery({
    queryKey: ["booking-config", slug],
    enabled: slug !== "",
    queryFn: () => call(api.GET("/api/public/v1/{slug}/booking/config", { params: { path: { slug } } })),
    retry: false,
    staleTime: 5 * 60_000,
  });
}

export function useAvailability(api: Api, slug: string, search: Search | undefined) {
  return useQuery({
    queryKey: ["booking-availability", slug, search],
    enabled: search !== undefined,
    retry: false,
    queryFn: () =>
      call(
        api.GET("/api/public/v1/{slug}/booking/availability", {
          params: {
            path: { slug },
            query: {
              arrival: search!.arrival,
              departure: search!.departure,
              loa_cm: search!.loa_cm,
              beam_cm: search!.beam_cm,
              ...(search!.draft_cm ? { draft_cm: search!.draft_cm } : {}),
            },
          },
        }),
      ),
  });
}

function vesselOf(search: Search): Schemas["BookingVesselInput"] {
  return { loa_cm: search.loa_cm, beam_cm: search.beam_cm, ...(search.draft_cm ? { draft_cm: search.draft_cm } : {}) };
}

export function useQuote(api: Api, slug: string, search: Search | undefined, category: string | undefined) {
  return useQuery({
    queryKey: ["booking-quote", slug, search, category],
    enabled: search !== undefined && category !== undefined,
    retry: false,
    queryFn: () =>
      call(
        api.POST("/api/public/v1/{slug}/booking/quote", {
          params: { path: { slug } },
          body: { arrival: search!.arrival, departure: search!.departure, category: category!, vessel: vesselOf(search!) },
        }),
      ),
  });
}

export function useCreateBooking(api: Api, slug: string) {
  return useMutation({
    mutationFn: (v: { search: Search; category: string; locale: "it" | "en"; idempotencyKey: string; embedParent?: string }) =>
      call(
        api.POST("/api/public/v1/{slug}/bookings", {
          params: { path: { slug }, header: { "Idempotency-Key": v.idempotencyKey } },
          body: {
            arrival: v.search.arrival,
            category: v.category,
            departure: v.search.departure,
            ...(v.embedParent ? { embed_parent_origin: v.embedParent } : {}),
            locale: v.locale,
            vessel: vesselOf(v.search),
          },
        }),
      ),
  });
}

export function useBooking(api: Api, slug: string, held: HeldBooking | undefined) {
  return useQuery({
    queryKey: ["booking", slug, held?.booking_id],
    enabled: held !== undefined,
    retry: false,
    queryFn: () =>
      call(
        api.GET("/api/public/v1/{slug}/bookings/{bookingId}", {
          params: { path: { slug, bookingId: held!.booking_id }, header: { "Vorlo-Booking-Token": held!.booking_token } },
        }),
      ),
  });
}

export function useAbandonBooking(api: Api, slug: string) {
  return useMutation({
    mutationFn: (held: HeldBooking) =>
      call(
        api.DELETE("/api/public/v1/{slug}/bookings/{bookingId}", {
          params: { path: { slug, bookingId: held.booking_id }, header: { "Vorlo-Booking-Token": held.booking_token } },
        }),
      ),
  });
}

export function useSubmitDetails(api: Api, slug: string) {
  return useMutation({
    mutationFn: (v: { held: HeldBooking; body: DetailsInput }) =>
      call(
        api.PUT("/api/public/v1/{slug}/bookings/{bookingId}/details", {
          params: { path: { slug, bookingId: v.held.booking_id }, header: { "Vorlo-Booking-Token": v.held.booking_token } },
          body: v.body,
        }),
      ),
  });
}

export function useUploadDocument(api: Api, slug: string) {
  return useMutation({
    mutationFn: (v: { held: HeldBooking; type: DocumentType; file: File }) =>
      call(
        api.POST("/api/public/v1/{slug}/bookings/{bookingId}/documents", {
          params: {
            path: { slug, bookingId: v.held.booking_id },
            query: { type: v.type },
            header: { "Vorlo-Booking-Token": v.held.booking_token, "X-File-Name": encodeURIComponent(v.file.name) },
          },
          headers: { "Content-Type": v.file.type || "application/octet-stream" },
          body: v.file as unknown as string,
          bodySerializer: (b: unknown) => b as BodyInit,
        }),
      ),
  });
}

export function useStartPayment(api: Api, slug: string) {
  return useMutation({
    mutationFn: (v: { held: HeldBooking; idempotencyKey: string; returnTo?: string }) =>
      call(
        api.POST("/api/public/v1/{slug}/bookings/{bookingId}/pay", {
          params: {
            path: { slug, bookingId: v.held.booking_id },
            header: { "Vorlo-Booking-Token": v.held.booking_token, "Idempotency-Key": v.idempotencyKey },
          },
          body: v.returnTo ? { return_to: v.returnTo } : {},
        }),
      ),
  });
}

/** Statuses after which nothing changes without the desk: the page stops asking. */
export function settled(s: StatusView | undefined): boolean {
  if (!s) return false;
  return !s.verifying && s.status !== "pending_payment";
}

export function useBookingStatus(
  api: Api,
  slug: string,
  bookingId: string,
  tokens: { booking?: string; status?: string },
  intervalMs = 2000,
) {
  return useQuery({
    queryKey: ["booking-status", slug, bookingId],
    retry: 2,
    queryFn: () =>
      call(
        api.GET("/api/public/v1/{slug}/bookings/{bookingId}/status", {
          params: {
            path: { slug, bookingId },
            header: {
              ...(tokens.booking ? { "Vorlo-Booking-Token": tokens.booking } : {}),
              ...(tokens.status ? { "Vorlo-Status-Token": tokens.status } : {}),
            },
          },
        }),
      ),
    refetchInterval: (q) => (settled(q.state.data) || q.state.error ? false : intervalMs),
  });
}
