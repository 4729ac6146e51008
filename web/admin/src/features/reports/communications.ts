// The reads and actions of the campaigns to customers.
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";
import type { ActionKey } from "@vorlo/shared/api/idempotency";

export type Communication = Schemas["Communication"];
export type CommunicationInput = Schemas["CommunicationInput"];

const P = "/api/admin/v1/marinas/{marinaId}/communications" as const;
const ONE = "/api/admin/v1/marinas/{marinaId}/communications/{commCampaignId}" as const;

export function useCommunications(api: Api, marinaId: string) {
  return useQuery({
    queryKey: ["communications", marinaId],
    queryFn: () => call(api.GET(P, { params: { path: { marinaId }, query: { limit: 100 } } })),
  });
}

export function useCommunication(api: Api, marinaId: string, id: string | undefined) {
  return useQuery({
    queryKey: ["communications", marinaId, id],
    enabled: id !== undefined,
    queryFn: () => call(api.GET(ONE, { params: { path: { marinaId, commCampaignId: id! } } })),
    // While it goes out, its state and counts are read again until it has gone.
    refetchInterval: (q) => (goingOut(q.state.data) ? 3000 : false),
  });
}

export function usePreview(api: Api, marinaId: string, c: Communication | undefined) {
  return useQuery({
    queryKey: ["communications", marinaId, c?.id, "preview", c?.version],
    enabled: c !== undefined,
    queryFn: () =>
      call(api.POST(`${ONE}/preview`, { params: { path: { marinaId, commCampaignId: c!.id } }, body: {} })),
  });
}

export function useCreateCommunication(api: Api, marinaId: string, key: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (body: CommunicationInput) =>
      key.run((k) => call(api.POST(P, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSuccess: () => void qc.invalidateQueries({ queryKey: ["communications", marinaId] }),
  });
}

export function useSendCommunication(api: Api, marinaId: string, key: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (c: Communication) =>
      key.run((k) =>
        call(
          api.POST(`${ONE}/send`, {
            params: { path: { marinaId, commCampaignId: c.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(c.version) } },
            body: {},
          }),
        ),
      ),
    onSuccess: () => void qc.invalidateQueries({ queryKey: ["communications", marinaId] }),
  });
}

/** Whether a campaign is on its way out now: sending, or scheduled for a time already come. */
export function goingOut(c: Communication | undefined, now = Date.now()): boolean {
  if (c === undefined) return false;
  if (c.status === "sending") return true;
  return c.status === "scheduled" && c.scheduled_at !== undefined && Date.parse(c.scheduled_at) <= now;
}

export type CommRecipient = Schemas["CommRecipient"];
export type CommRecipientStatus = Schemas["CommRecipientStatus"];
export const RECIPIENT_STATUSES: readonly CommRecipientStatus[] = ["pending", "queued", "skipped_no_consent", "skipped_no_email", "failed"];

/** The campaign's messages: one per customer of its audience, with what became of it. */
export function useRecipients(api: Api, marinaId: string, c: Communication | undefined, status: CommRecipientStatus | undefined, cursor: string | undefined) {
  return useQuery({
    queryKey: ["communications", marinaId, c?.id, "recipients", c?.status, status, cursor],
    enabled: c !== undefined && c.status !== "draft",
    queryFn: () =>
      call(api.GET(`${ONE}/recipients`, { params: { path: { marinaId, commCampaignId: c!.id }, query: { status, cursor, limit: 50 } } })) as Promise<Schemas["CommRecipientPage"]>,
    placeholderData: keepPreviousData,
  });
}

/** The address of the campaign's messages as the server's CSV file, for a download link. */
export function recipientsCsvUrl(marinaId: string, id: string, status: CommRecipientStatus | undefined): string {
  const q = new URLSearchParams({ format: "csv" });
  if (status) q.set("status", status);
  return `/api/admin/v1/marinas/${marinaId}/communications/${id}/recipients?${q.toString()}`;
}

/** Schedules a draft for a moment to come, or cancels a draft or a scheduled campaign. */
export function useCommunicationStep(api: Api, marinaId: string, key: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (a: { c: Communication; step: "schedule"; at: string } | { c: Communication; step: "cancel" }) =>
      key.run((k) => {
        const params = { path: { marinaId, commCampaignId: a.c.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(a.c.version) } };
        return call(a.step === "schedule" ? api.POST(`${ONE}/schedule`, { params, body: { scheduled_at: a.at } }) : api.POST(`${ONE}/cancel`, { params, body: {} }));
      }),
    onSuccess: () => void qc.invalidateQueries({ queryKey: ["communications", marinaId] }),
  });
}

/** The instant a `datetime-local` value names in the browser's zone, as the API takes it; undefined when empty or malformed. */
export function instantOf(local: string): string | undefined {
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}$/.test(local)) return undefined;
  const d = new Date(local);
  return Number.isNaN(d.getTime()) ? undefined : d.toISOString();
}

export function useUpdateCommunication(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ c, body }: { c: Communication; body: Schemas["CommunicationPatch"] }) =>
      call(api.PATCH(ONE, { params: { path: { marinaId, commCampaignId: c.id }, header: { "If-Match": ifMatch(c.version) } }, body })),
    onSuccess: () => void qc.invalidateQueries({ queryKey: ["communications", marinaId] }),
  });
}

export const CONTRACT_KINDS = ["mooring", "transit", "storage", "charter"] as const;
export const CONTRACT_TERMS = ["annual", "seasonal", "monthly", "period"] as const;

/** The audience as the compose form holds it: empty lists and fields select nobody out. */
export interface AudienceValues {
  /** Berth groups whose berths' customers count. */
  groups: string[];
  /** Map structures whose berths' customers count. */
  structures: string[];
  /** Customers picked by hand. */
  customer_ids: string[];
  contract_kinds: string[];
  terms: string[];
  holders: boolean;
  present_from: string;
  present_to: string;
  with_deadlines_within_days: number | string;
}

export function audienceValuesOf(a: Schemas["CommAudience"] | undefined): AudienceValues {
  return {
    groups: a?.groups ?? [],
    structures: a?.structures ?? [],
    customer_ids: a?.customer_ids ?? [],
    contract_kinds: a?.contract_kinds ?? [],
    terms: a?.terms ?? [],
    holders: a?.holders ?? false,
    present_from: a?.present_from ?? "",
    present_to: a?.present_to ?? "",
    with_deadlines_within_days: a?.with_deadlines_within_days ?? "",
  };
}

/**
 * The audience rule a form sends, members left out when empty and hand-picked customers once
 * each. The members the form does not show (berths picked on a map) are kept from the draft as
 * they were.
 */
export function audienceOf(v: AudienceValues, kept?: Schemas["CommAudience"]): Schemas["CommAudience"] {
  const days = v.with_deadlines_within_days === "" ? undefined : Number(v.with_deadlines_within_days);
  const customers = [...new Set(v.customer_ids)];
  const out: Schemas["CommAudience"] = {
    ...(v.groups.length > 0 ? { groups: v.groups } : {}),
    ...(v.structures.length > 0 ? { structures: v.structures } : {}),
    ...(customers.length > 0 ? { customer_ids: customers } : {}),
    ...(kept?.resource_ids?.length ? { resource_ids: kept.resource_ids } : {}),
    ...(kept?.map_id ? { map_id: kept.map_id } : {}),
  };
  if (v.contract_kinds.length > 0) out.contract_kinds = v.contract_kinds as Schemas["ContractKind"][];
  if (v.terms.length > 0) out.terms = v.terms as Schemas["ContractTerm"][];
  if (v.holders) out.holders = true;
  if (v.present_from !== "") out.present_from = v.present_from;
  if (v.present_to !== "") out.present_to = v.present_to;
  if (days !== undefined && Number.isFinite(days)) out.with_deadlines_within_days = Math.round(days);
  return out;
}

export interface AudienceChoice {
  value: string;
  label: string;
  /** A structure's kind ("pier", "quay"…), for naming it when it has no name of its own. */
  kind?: string;
}

/**
 * What an audience can be made of besides its rules: the marina's berth groups, and the structures
 * drawn on its maps that berths lie along (the fingers and channels are left out: a pier counts
 * the berths of its fingers).
 */
export function useAudienceChoices(api: Api, marinaId: string, enabled: boolean) {
  return useQuery({
    // Outside the "communications" family: groups and maps change seldom and not through its events.
    queryKey: ["comms-audience-choices", marinaId],
    enabled,
    staleTime: 60_000,
    queryFn: async (): Promise<{ groups: AudienceChoice[]; structures: AudienceChoice[] }> => {
      const [groups, maps] = await Promise.all([
        call(api.GET("/api/admin/v1/marinas/{marinaId}/berth-groups", { params: { path: { marinaId } } })),
        call(api.GET("/api/admin/v1/marinas/{marinaId}/maps", { params: { path: { marinaId } } })),
      ]);
      const docs = await Promise.all(maps.items.filter((m) => m.kind === "water").map((m) => call(api.GET("/api/admin/v1/marinas/{marinaId}/maps/{mapId}", { params: { path: { marinaId, mapId: m.id } } }))));
      const structures: AudienceChoice[] = [];
      for (const doc of docs)
        for (const s of doc.structures ?? [])
          if (s.id && s.kind !== "finger" && s.kind !== "channel") {
            structures.push({ value: s.id, label: s.name ? `${s.code} · ${s.name}` : s.code, kind: s.name ? undefined : s.kind });
          }
      return {
        groups: groups.items.map((g) => ({ value: g.id, label: `${g.code} · ${g.name.it ?? g.name.en ?? g.code}` })),
        structures: structures.sort((x, y) => x.label.localeCompare(y.label, undefined, { numeric: true })),
      };
    },
  });
}

/** The names of hand-picked customers, read one by one (an audience holds few of them). */
export function useCustomerNames(api: Api, marinaId: string, ids: readonly string[]) {
  return useQuery({
    queryKey: ["comms-customer-names", marinaId, [...ids].sort()],
    enabled: ids.length > 0,
    staleTime: 60_000,
    queryFn: async (): Promise<Record<string, string>> => {
      const out: Record<string, string> = {};
      await Promise.all(
        ids.slice(0, 100).map(async (id) => {
          const c = await call(api.GET("/api/admin/v1/marinas/{marinaId}/customers/{customerId}", { params: { path: { marinaId, customerId: id } } }));
          out[id] = c.display_name;
        }),
      );
      return out;
    },
  });
}
