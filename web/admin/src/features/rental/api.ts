// The rental operations: fleet, planner, bookings and the handover on the dock. One hook per
// operation family; every query key starts with "rental", which the live stream marks stale.
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";
import type { ActionKey } from "@vorlo/shared/api/idempotency";

export type RentalUnit = Schemas["RentalUnit"];
export type RentalSkipper = Schemas["RentalSkipper"];
export type RentalFormula = Schemas["RentalFormula"];
export type RentalExtra = Schemas["RentalExtra"];
export type RentalSettings = Schemas["RentalSettings"];
export type RentalPlanner = Schemas["RentalPlanner"];
export type PlannerRow = Schemas["RentalPlannerRow"];
export type PlannerSegment = Schemas["RentalPlannerSegment"];
export type RentalBooking = Schemas["RentalBooking"];
export type BookingStatus = Schemas["RentalBookingStatus"];
export type RentalDay = Schemas["RentalDay"];
export type DayEntry = Schemas["RentalDayEntry"];
export type Handover = Schemas["RentalHandover"];
export type Phase = Schemas["RentalPhase"];
export type SlotPoint = Schemas["RentalSlotPoint"];
export type QuoteOption = Schemas["RentalQuoteOption"];
export type CheckInInput = Schemas["RentalCheckInInput"];
export type CheckInPreview = Schemas["RentalCheckInPreview"];
export type Deposit = Schemas["RentalDeposit"];
export type Damage = Schemas["RentalDamage"];
export type FileKind = Schemas["RentalFileKind"];
export type Category = Schemas["RentalCategory"];

const key = (marinaId: string, ...rest: unknown[]) => ["rental", marinaId, ...rest];

function useInvalidate(marinaId: string) {
  const qc = useQueryClient();
  return () => {
    void qc.invalidateQueries({ queryKey: ["rental", marinaId] });
    void qc.invalidateQueries({ queryKey: ["billing", marinaId] });
  };
}

export function useRentalSettings(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "settings"),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/rental/settings", { params: { path: { marinaId } } })),
    staleTime: 60_000,
  });
}

export function useUnits(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "units"),
    queryFn: async () => {
      const all: RentalUnit[] = [];
      let cursor: string | undefined;
      // A fleet is a few dozen boats: the whole list, page after page.
      for (let i = 0; i < 20; i++) {
        const page = await call(api.GET("/api/admin/v1/marinas/{marinaId}/rental/units", { params: { path: { marinaId }, query: { cursor, limit: 200 } } }));
        all.push(...page.items);
        if (!page.next_cursor) break;
        cursor = page.next_cursor;
      }
      return all;
    },
  });
}

export function useUpdateUnit(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { unit: RentalUnit; patch: Schemas["RentalUnitPatch"] }) =>
      call(
        api.PATCH("/api/admin/v1/marinas/{marinaId}/rental/units/{rentalUnitId}", {
          params: { path: { marinaId, rentalUnitId: v.unit.id }, header: { "If-Match": ifMatch(v.unit.version) } },
          body: v.patch,
        }),
      ),
    onSettled: invalidate,
  });
}

export function useSkippers(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "skippers"),
    queryFn: async () => (await call(api.GET("/api/admin/v1/marinas/{marinaId}/rental/skippers", { params: { path: { marinaId }, query: { limit: 200 } } }))).items,
  });
}

export function useFormulas(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "formulas"),
    queryFn: async () => (await call(api.GET("/api/admin/v1/marinas/{marinaId}/rental/formulas", { params: { path: { marinaId } } }))).items,
    staleTime: 60_000,
  });
}

export function useExtras(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "extras"),
    queryFn: async () => (await call(api.GET("/api/admin/v1/marinas/{marinaId}/rental/extras", { params: { path: { marinaId } } }))).items,
    staleTime: 60_000,
  });
}

const M = "/api/admin/v1/marinas/{marinaId}" as const;

/** Saves the whole of the rental settings: what the form does not show goes back as it was read. */
export function usePutRentalSettings(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { version: number; body: Schemas["RentalSettingsInput"] }) =>
      call(api.PUT(`${M}/rental/settings`, { params: { path: { marinaId }, header: { "If-Match": ifMatch(v.version) } }, body: v.body })),
    onSettled: invalidate,
  });
}

export function useCreateUnit(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["RentalUnitInput"]) =>
      action.run((k) => call(api.POST(`${M}/rental/units`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSettled: invalidate,
  });
}

export function useCreateSkipper(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["RentalSkipperInput"]) =>
      action.run((k) => call(api.POST(`${M}/rental/skippers`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSettled: invalidate,
  });
}

export function useUpdateSkipper(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { id: string; version: number; patch: Schemas["RentalSkipperPatch"] }) =>
      call(api.PATCH(`${M}/rental/skippers/{rentalSkipperId}`, { params: { path: { marinaId, rentalSkipperId: v.id }, header: { "If-Match": ifMatch(v.version) } }, body: v.patch })),
    onSettled: invalidate,
  });
}

/** Replaces a skipper's weekly hours; the answer carries the skipper's new version. */
export function usePutSkipperHours(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { id: string; version: number; hours: Schemas["RentalSkipperHoursRow"][] }) =>
      call(api.PUT(`${M}/rental/skippers/{rentalSkipperId}/hours`, { params: { path: { marinaId, rentalSkipperId: v.id }, header: { "If-Match": ifMatch(v.version) } }, body: { hours: v.hours } })),
    onSettled: invalidate,
  });
}

export function useCreateFormula(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["RentalFormulaInput"]) =>
      action.run((k) => call(api.POST(`${M}/rental/formulas`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSettled: invalidate,
  });
}

export function useUpdateFormula(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { id: string; version: number; patch: Schemas["RentalFormulaPatch"] }) =>
      call(api.PATCH(`${M}/rental/formulas/{rentalFormulaId}`, { params: { path: { marinaId, rentalFormulaId: v.id }, header: { "If-Match": ifMatch(v.version) } }, body: v.patch })),
    onSettled: invalidate,
  });
}

export function useCreateExtra(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["RentalExtraInput"]) =>
      action.run((k) => call(api.POST(`${M}/rental/extras`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSettled: invalidate,
  });
}

export function useUpdateExtra(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { id: string; version: number; patch: Schemas["RentalExtraPatch"] }) =>
      call(api.PATCH(`${M}/rental/extras/{rentalExtraId}`, { params: { path: { marinaId, rentalExtraId: v.id }, header: { "If-Match": ifMatch(v.version) } }, body: v.patch })),
    onSettled: invalidate,
  });
}

/** Catalogue items found by code or name, for the unit's and the extra's item. */
export function useItemSearch(api: Api, marinaId: string, q: string) {
  return useQuery({
    queryKey: ["rental-item-search", marinaId, q],
    queryFn: async () => (await call(api.GET(`${M}/items`, { params: { path: { marinaId }, query: { q: q || undefined, active: true, limit: 30 } } }))).items,
    placeholderData: keepPreviousData,
  });
}

/** The marina's vessels found by name, for a new unit. */
export function useVesselSearch(api: Api, marinaId: string, q: string) {
  return useQuery({
    queryKey: ["rental-vessel-search", marinaId, q],
    queryFn: async () => (await call(api.GET(`${M}/vessels`, { params: { path: { marinaId }, query: { q: q || undefined, limit: 30 } } }))).items,
    placeholderData: keepPreviousData,
  });
}

export interface QuoteRequest {
  unit_id: string;
  start: SlotPoint;
  end: SlotPoint;
  with_skipper?: boolean;
  skipper_id?: string;
  extras?: Schemas["RentalExtraQty"][];
}

/** Every formula's answer for a unit and a range: the price of those that fit, the reason of the others. */
export function useQuote(api: Api, marinaId: string, q: QuoteRequest | undefined) {
  return useQuery({
    queryKey: key(marinaId, "quote", q),
    enabled: q !== undefined,
    queryFn: async () => (await call(api.POST("/api/admin/v1/marinas/{marinaId}/rental/quote", { params: { path: { marinaId } }, body: q! }))).items,
    placeholderData: keepPreviousData,
  });
}

export function usePlanner(api: Api, marinaId: string, from: string, to: string, view: "hours" | "days") {
  return useQuery({
    queryKey: key(marinaId, "planner", from, to, view),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/rental/planner", { params: { path: { marinaId }, query: { from, to, view } } })),
    placeholderData: keepPreviousData,
  });
}

export interface AvailabilityQuery {
  starts_on: string;
  start_slot: number;
  ends_on: string;
  end_slot: number;
  skipper?: boolean;
}

export function useAvailability(api: Api, marinaId: string, q: AvailabilityQuery | undefined) {
  return useQuery({
    queryKey: key(marinaId, "availability", q),
    enabled: q !== undefined,
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/rental/availability", { params: { path: { marinaId }, query: q! } })),
  });
}

export function useDay(api: Api, marinaId: string, date: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "day", date),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/rental/day", { params: { path: { marinaId }, query: { date } } })),
    refetchInterval: 60_000,
  });
}

export interface BookingFilters {
  from?: string;
  to?: string;
  status?: BookingStatus;
}

export function useBookings(api: Api, marinaId: string, f: BookingFilters, cursor: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "bookings", f, cursor),
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/rental/bookings", { params: { path: { marinaId }, query: { ...f, cursor, limit: 50 } } })),
    placeholderData: keepPreviousData,
  });
}

export function useBooking(api: Api, marinaId: string, bookingId: string) {
  return useQuery({
    queryKey: key(marinaId, "booking", bookingId),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/rental/bookings/{rentalBookingId}", { params: { path: { marinaId, rentalBookingId: bookingId } } })),
  });
}

export function useCreateBooking(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["RentalBookingInput"]) =>
      action.run((k) =>
        call(api.POST("/api/admin/v1/marinas/{marinaId}/rental/bookings", { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body })),
      ),
    onSettled: invalidate,
  });
}

export function useUpdateBooking(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { booking: RentalBooking; patch: Schemas["RentalBookingPatch"] }) =>
      call(
        api.PATCH("/api/admin/v1/marinas/{marinaId}/rental/bookings/{rentalBookingId}", {
          params: { path: { marinaId, rentalBookingId: v.booking.id }, header: { "If-Match": ifMatch(v.booking.version) } },
          body: v.patch,
        }),
      ),
    onSettled: invalidate,
  });
}

export function useTransition(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { booking: RentalBooking; action: "confirm" | "cancel" | "no_show"; reason?: string }) =>
      call(
        api.POST("/api/admin/v1/marinas/{marinaId}/rental/bookings/{rentalBookingId}/transition", {
          params: { path: { marinaId, rentalBookingId: v.booking.id }, header: { "If-Match": ifMatch(v.booking.version) } },
          body: { action: v.action, reason: v.reason },
        }),
      ),
    onSettled: invalidate,
  });
}

export function useHandover(api: Api, marinaId: string, bookingId: string, phase: Phase, enabled = true) {
  return useQuery({
    queryKey: key(marinaId, "handover", bookingId, phase),
    enabled,
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/rental/bookings/{rentalBookingId}/handovers/{phase}", {
          params: { path: { marinaId, rentalBookingId: bookingId, phase } },
        }),
      ),
  });
}

export function useSaveChecklist(api: Api, marinaId: string, bookingId: string, phase: Phase) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    // Each save carries its own client reference, so a replay of the same save is recognised.
    mutationFn: (body: Omit<Schemas["RentalChecklistInput"], "client_ref" | "device_at">) =>
      call(
        api.PUT("/api/admin/v1/marinas/{marinaId}/rental/bookings/{rentalBookingId}/handovers/{phase}/checklist", {
          params: { path: { marinaId, rentalBookingId: bookingId, phase } },
          body: { ...body, client_ref: crypto.randomUUID(), device_at: new Date().toISOString() },
        }),
      ),
    onSettled: invalidate,
  });
}

export function useUploadPhoto(api: Api, marinaId: string, bookingId: string, phase: Phase) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { file: Blob; kind: FileKind; damageId?: string }) => {
      const ref = crypto.randomUUID();
      return call(
        api.POST("/api/admin/v1/marinas/{marinaId}/rental/bookings/{rentalBookingId}/handovers/{phase}/photos", {
          params: {
            path: { marinaId, rentalBookingId: bookingId, phase },
            query: { kind: v.kind, damage_id: v.damageId, client_ref: ref },
            header: { "Idempotency-Key": ref },
          },
          body: v.file as unknown as string,
          bodySerializer: (b: unknown) => b as Blob,
          headers: { "Content-Type": v.file.type === "image/png" ? "image/png" : "image/jpeg" },
        }),
      );
    },
    onSettled: invalidate,
  });
}

export function usePutIdentity(api: Api, marinaId: string, bookingId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["RentalIdentityInput"]) =>
      call(api.PUT("/api/admin/v1/marinas/{marinaId}/rental/bookings/{rentalBookingId}/identity", { params: { path: { marinaId, rentalBookingId: bookingId } }, body })),
    onSettled: invalidate,
  });
}

export function useSignContract(api: Api, marinaId: string, bookingId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["RentalSignInput"]) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/rental/bookings/{rentalBookingId}/contract/sign", {
            params: { path: { marinaId, rentalBookingId: bookingId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export function useStartDeposit(api: Api, marinaId: string, bookingId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["RentalDepositInput"]) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/rental/bookings/{rentalBookingId}/deposit", {
            params: { path: { marinaId, rentalBookingId: bookingId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export function useCheckOut(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { booking: RentalBooking; note?: string }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/rental/bookings/{rentalBookingId}/check-out", {
            params: { path: { marinaId, rentalBookingId: v.booking.id }, header: { "If-Match": ifMatch(v.booking.version), "Idempotency-Key": k } },
            body: { note: v.note },
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export function useCreateDamage(api: Api, marinaId: string, bookingId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["RentalDamageInput"]) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/rental/bookings/{rentalBookingId}/damages", {
            params: { path: { marinaId, rentalBookingId: bookingId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export function useUpdateDamage(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { damage: Damage; patch: Schemas["RentalDamagePatch"] }) =>
      call(
        api.PATCH("/api/admin/v1/marinas/{marinaId}/rental/damages/{rentalDamageId}", {
          params: { path: { marinaId, rentalDamageId: v.damage.id }, header: { "If-Match": ifMatch(v.damage.version) } },
          body: v.patch,
        }),
      ),
    onSettled: invalidate,
  });
}

export function useDeleteDamage(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (d: Damage) =>
      call(
        api.DELETE("/api/admin/v1/marinas/{marinaId}/rental/damages/{rentalDamageId}", {
          params: { path: { marinaId, rentalDamageId: d.id }, header: { "If-Match": ifMatch(d.version) } },
        }),
      ),
    onSettled: invalidate,
  });
}

/** The figures of a check-in before it is made; `also` names what else changes them (the damages added). */
export function usePreviewCheckIn(api: Api, marinaId: string, bookingId: string, input: CheckInInput, enabled: boolean, also: unknown) {
  return useQuery({
    queryKey: key(marinaId, "checkin-preview", bookingId, input, also),
    enabled,
    queryFn: () =>
      call(
        api.POST("/api/admin/v1/marinas/{marinaId}/rental/bookings/{rentalBookingId}/check-in/preview", {
          params: { path: { marinaId, rentalBookingId: bookingId } },
          body: input,
        }),
      ),
    placeholderData: keepPreviousData,
    retry: false,
  });
}

export function useCheckIn(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { booking: RentalBooking; input: CheckInInput }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/rental/bookings/{rentalBookingId}/check-in", {
            params: { path: { marinaId, rentalBookingId: v.booking.id }, header: { "If-Match": ifMatch(v.booking.version), "Idempotency-Key": k } },
            body: v.input,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export function useCloseBooking(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (b: RentalBooking) =>
      call(
        api.POST("/api/admin/v1/marinas/{marinaId}/rental/bookings/{rentalBookingId}/close", {
          params: { path: { marinaId, rentalBookingId: b.id }, header: { "If-Match": ifMatch(b.version) } },
          body: {},
        }),
      ),
    onSettled: invalidate,
  });
}

export function useQuickCash(api: Api, marinaId: string, bookingId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["RentalQuickCashInput"]) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/rental/bookings/{rentalBookingId}/quick-cash", {
            params: { path: { marinaId, rentalBookingId: bookingId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

/** The address of a booking's PDF: the server answers it with a short-lived signed link. */
export function pdfUrl(marinaId: string, bookingId: string, doc: "contract" | Phase): string {
  const base = `/api/admin/v1/marinas/${marinaId}/rental/bookings/${bookingId}`;
  return doc === "contract" ? `${base}/contract/pdf` : `${base}/handovers/${doc}/pdf`;
}

export function useCreateBlock(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["RentalBlockInput"]) =>
      action.run((k) =>
        call(api.POST("/api/admin/v1/marinas/{marinaId}/rental/blocks", { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body })),
      ),
    onSettled: invalidate,
  });
}

export function useBlocks(api: Api, marinaId: string, from: string, to: string, enabled: boolean) {
  return useQuery({
    queryKey: key(marinaId, "blocks", from, to),
    enabled,
    queryFn: async () => (await call(api.GET("/api/admin/v1/marinas/{marinaId}/rental/blocks", { params: { path: { marinaId }, query: { from, to } } }))).items,
  });
}

export function useUpdateBlock(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { block: Schemas["RentalBlock"]; patch: Schemas["RentalBlockPatch"] }) =>
      call(
        api.PATCH("/api/admin/v1/marinas/{marinaId}/rental/blocks/{rentalBlockId}", {
          params: { path: { marinaId, rentalBlockId: v.block.id }, header: { "If-Match": ifMatch(v.block.version) } },
          body: v.patch,
        }),
      ),
    onSettled: invalidate,
  });
}

export function useDeleteBlock(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (b: Schemas["RentalBlock"]) =>
      call(
        api.DELETE("/api/admin/v1/marinas/{marinaId}/rental/blocks/{rentalBlockId}", {
          params: { path: { marinaId, rentalBlockId: b.id }, header: { "If-Match": ifMatch(b.version) } },
        }),
      ),
    onSettled: invalidate,
  });
}
