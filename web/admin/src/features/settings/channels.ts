// The booking channels: the outside sites whose drivers the server carries, the marina's
// connection to each (switches, the mapping of the channel's categories to the marina's, the
// write-only credentials and webhook secret), a test of the credentials, a pull and push at once,
// and the reservations that came in through them. A connection is created with version 0.
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";

export type BookingChannel = Schemas["BookingChannel"];
export type BookingChannelUpdate = Schemas["BookingChannelUpdate"];
export type ChannelReservation = Schemas["ChannelReservation"];
export type ChannelReservationStatus = Schemas["ChannelReservationStatus"];
export const RESERVATION_STATUSES: readonly ChannelReservationStatus[] = ["received", "booked", "rejected", "cancelled"];

const key = (marinaId: string, ...rest: unknown[]) => ["settings", marinaId, "channels", ...rest];
const ONE = "/api/admin/v1/marinas/{marinaId}/booking-channels/{channelCode}" as const;

export function useBookingChannels(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/booking-channels", { params: { path: { marinaId } } })),
  });
}

export function useChannelReservations(api: Api, marinaId: string, f: { channel?: string; status?: ChannelReservationStatus; cursor?: string }) {
  return useQuery({
    queryKey: key(marinaId, "reservations", f.channel, f.status, f.cursor),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/channel-reservations", { params: { path: { marinaId }, query: { ...f, limit: 50 } } })),
    placeholderData: keepPreviousData,
  });
}

export function useSaveChannel(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ channel, body }: { channel: BookingChannel; body: BookingChannelUpdate }) =>
      call(api.PUT(ONE, { params: { path: { marinaId, channelCode: channel.code }, header: { "If-Match": ifMatch(channel.connection?.version ?? 0) } }, body })),
    onSettled: () => void qc.invalidateQueries({ queryKey: key(marinaId) }),
  });
}

/** A test of a connection's credentials, or a pull and push at once. */
export function useChannelStep(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async ({ channel, step }: { channel: BookingChannel; step: "test" | "sync" }) => {
      const params = { path: { marinaId, channelCode: channel.code } };
      return step === "test"
        ? ({ step, result: await call(api.POST(`${ONE}/test`, { params })) } as const)
        : ({ step, result: await call(api.POST(`${ONE}/sync`, { params })) } as const);
    },
    onSettled: () => void qc.invalidateQueries({ queryKey: key(marinaId) }),
  });
}

export interface ChannelValues {
  enabled: boolean;
  push_enabled: boolean;
  /** The channel's category code and the marina's, one pair a row. */
  categories: { external: string; marina: string }[];
  /** Whether the stored credentials are replaced by the rows below (always for a new connection). */
  replaceCredentials: boolean;
  credentials: { name: string; value: string }[];
  /** A new webhook secret; empty keeps the stored one. */
  webhookSecret: string;
}

export function channelValuesOf(c: BookingChannel): ChannelValues {
  const conn = c.connection;
  return {
    enabled: conn?.enabled ?? true,
    push_enabled: conn?.push_enabled ?? false,
    categories: Object.entries(conn?.category_map ?? {}).map(([external, marina]) => ({ external, marina })),
    replaceCredentials: conn === undefined || !conn.has_credentials,
    credentials: [],
    webhookSecret: "",
  };
}

/**
 * The connection a filled form saves: blank category rows dropped, the credentials only when they
 * are replaced (named rows with a value), the webhook secret only when one was typed. Push stays
 * off for a channel that cannot push.
 */
export function channelUpdateOf(v: ChannelValues, c: BookingChannel): BookingChannelUpdate {
  const map: Record<string, string> = {};
  for (const r of v.categories) if (r.external.trim() !== "" && r.marina.trim() !== "") map[r.external.trim()] = r.marina.trim();
  const creds: Record<string, string> = {};
  for (const r of v.credentials) if (r.name.trim() !== "" && r.value !== "") creds[r.name.trim()] = r.value;
  return {
    enabled: v.enabled,
    push_enabled: c.capabilities.push && v.push_enabled,
    category_map: map,
    ...(v.replaceCredentials ? { credentials: creds } : {}),
    ...(c.capabilities.webhook && v.webhookSecret !== "" ? { webhook_secret: v.webhookSecret } : {}),
  };
}

/** Switching a connection on or off keeps the rest of it as it is. */
export function switchedOf(c: BookingChannel, enabled: boolean): BookingChannelUpdate {
  return { enabled, push_enabled: c.connection?.push_enabled ?? false, category_map: c.connection?.category_map ?? {} };
}

/**
 * The marina's categories a channel category can match: those in use, by code and name, and any
 * code a saved mapping names that is no longer among them, so opening the form never loses it.
 */
export function categoryOptions(categories: readonly Schemas["BerthCategory"][], rows: readonly { marina: string }[], lang: string): { value: string; label: string }[] {
  const out = categories.filter((c) => !c.archived).map((c) => ({ value: c.code, label: `${c.code} · ${(lang === "en" ? c.name.en : undefined) ?? c.name.it}` }));
  for (const r of rows) if (r.marina !== "" && !out.some((o) => o.value === r.marina)) out.push({ value: r.marina, label: r.marina });
  return out;
}

/** The rows whose channel category repeats an earlier row's: a map keeps only one of them. */
export function repeatedCategories(rows: readonly { external: string }[]): number[] {
  const seen = new Set<string>();
  const out: number[] = [];
  rows.forEach((r, i) => {
    const k = r.external.trim();
    if (k === "") return;
    if (seen.has(k)) out.push(i);
    seen.add(k);
  });
  return out;
}

/** The marina's berth categories in use, for matching a booking channel's categories to them. */
export function useBerthCategoryChoices(api: Api, marinaId: string, enabled: boolean) {
  return useQuery({
    // Outside the settings keys: the categories belong to pricing and change seldom.
    queryKey: ["settings-berth-categories", marinaId],
    enabled,
    staleTime: 60_000,
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/berth-categories", { params: { path: { marinaId } } })),
  });
}
