// The operations the dock uses: pairing the phone, the day's movements and presences, the
// meters and their readings, and the replay of a queued action with its offline headers.
import { queryOptions, useQuery } from "@tanstack/react-query";
import { call, type Api, type Schemas } from "@vorlo/shared/api/client";
import type { QueuedAction } from "./queue";

export type Movements = Schemas["Movements"];
export type Movement = Schemas["Movement"];
export type Presence = Schemas["Presence"];
export type UtilityMeter = Schemas["UtilityMeter"];
export type MeterReading = Schemas["MeterReading"];
export type RentalBooking = Schemas["RentalBooking"];
export type RentalHandover = Schemas["RentalHandover"];
export type RentalPhase = Schemas["RentalPhase"];
export type PairSessionResult = Schemas["PairSessionResult"];

export const keys = {
  movements: (marinaId: string) => ["movements", marinaId] as const,
  presences: (marinaId: string, date: string) => ["presences", marinaId, date] as const,
  meters: (marinaId: string, q: string) => ["utility-meters", marinaId, "dock", q] as const,
  readings: (marinaId: string) => ["meter-readings", marinaId, "dock"] as const,
  rentals: (marinaId: string, date: string) => ["rental-bookings", marinaId, "dock", date] as const,
  handover: (marinaId: string, bookingId: string, phase: string) => ["rental-handover", marinaId, bookingId, phase] as const,
};

export const movementsQuery = (api: Api, marinaId: string) =>
  queryOptions({
    queryKey: keys.movements(marinaId),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/movements", { params: { path: { marinaId } } })),
  });

export function useMovements(api: Api, marinaId: string) {
  return useQuery(movementsQuery(api, marinaId));
}

export function usePresences(api: Api, marinaId: string, date: string | undefined) {
  return useQuery({
    queryKey: keys.presences(marinaId, date ?? ""),
    enabled: date !== undefined,
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/presences", {
          params: { path: { marinaId }, query: { date: date!, limit: 100 } },
        }),
      ),
  });
}

export function useMeters(api: Api, marinaId: string, q: string) {
  return useQuery({
    queryKey: keys.meters(marinaId, q),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/utility-meters", {
          params: { path: { marinaId }, query: { active: true, limit: 30, ...(q ? { q } : {}) } },
        }),
      ),
  });
}

export function useRecentReadings(api: Api, marinaId: string) {
  return useQuery({
    queryKey: keys.readings(marinaId),
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/meter-readings", { params: { path: { marinaId }, query: { limit: 20 } } })),
  });
}

export function useTodayRentals(api: Api, marinaId: string, date: string | undefined) {
  return useQuery({
    queryKey: keys.rentals(marinaId, date ?? ""),
    enabled: date !== undefined,
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/rental/bookings", {
          params: { path: { marinaId }, query: { from: date!, to: date!, limit: 100 } },
        }),
      ),
  });
}

export function useHandover(api: Api, marinaId: string, bookingId: string, phase: RentalPhase) {
  return useQuery({
    queryKey: keys.handover(marinaId, bookingId, phase),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/rental/bookings/{rentalBookingId}/handovers/{phase}", {
          params: { path: { marinaId, rentalBookingId: bookingId, phase } },
        }),
      ),
  });
}

export function pairSession(api: Api, body: Schemas["PairSessionRequest"]) {
  return call(api.POST("/api/device/v1/pair-session", { body }));
}

export function verifySessionTotp(api: Api, body: Schemas["DeviceSessionTotpRequest"]) {
  return call(api.POST("/api/device/v1/pair-session/totp", { body }));
}

/**
 * Sends one dock action. `queuedAt` is set for a replay from the queue and left out when the
 * action goes out as it is taken; the Idempotency-Key is the action's own either way.
 */
export async function sendAction(api: Api, entry: Pick<QueuedAction, "action" | "key"> & { queuedAt?: string }): Promise<unknown> {
  const header = { "Idempotency-Key": entry.key, ...(entry.queuedAt ? { "Vorlo-Offline-Queued-At": entry.queuedAt } : {}) };
  const a = entry.action;
  switch (a.op) {
    case "presence":
      return call(api.POST("/api/admin/v1/marinas/{marinaId}/presences", { params: { path: { marinaId: a.marinaId }, header }, body: a.body }));
    case "reading":
      return call(api.POST("/api/admin/v1/marinas/{marinaId}/meter-readings", { params: { path: { marinaId: a.marinaId }, header }, body: a.body }));
    case "presencePhoto":
      return call(
        api.POST("/api/admin/v1/marinas/{marinaId}/presences/{presenceId}/photo", {
          params: { path: { marinaId: a.marinaId, presenceId: a.presenceId }, header },
          body: a.photo as never,
          bodySerializer: (b: unknown) => b as BodyInit,
          headers: { "Content-Type": a.photo.type === "image/png" ? "image/png" : "image/jpeg" },
        }),
      );
    case "checklist":
      return call(
        api.PUT("/api/admin/v1/marinas/{marinaId}/rental/bookings/{rentalBookingId}/handovers/{phase}/checklist", {
          params: { path: { marinaId: a.marinaId, rentalBookingId: a.bookingId, phase: a.phase }, header },
          body: { ...a.body, client_ref: entry.key },
        }),
      );
    case "handoverPhoto":
      return call(
        api.POST("/api/admin/v1/marinas/{marinaId}/rental/bookings/{rentalBookingId}/handovers/{phase}/photos", {
          params: { path: { marinaId: a.marinaId, rentalBookingId: a.bookingId, phase: a.phase }, query: { kind: "boat", client_ref: entry.key }, header },
          body: a.photo as never,
          bodySerializer: (b: unknown) => b as BodyInit,
          headers: { "Content-Type": a.photo.type === "image/png" ? "image/png" : "image/jpeg" },
        }),
      );
  }
}
