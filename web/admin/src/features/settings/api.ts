// The settings operations: the marina itself, its organisation and bank details, the members,
// the API keys, the paired devices and the outgoing webhook endpoints.
//
// Operations that answer with a secret (a new API key, a webhook signing secret, a pairing code)
// are plain functions, not mutations: their answer goes to the one dialog that shows it and is
// never kept in the query or mutation cache.
import { keepPreviousData, queryOptions, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";
import type { ActionKey } from "@vorlo/shared/api/idempotency";

export type Marina = Schemas["Marina"];
export type MarinaPatch = Schemas["MarinaPatch"];
export type Organization = Schemas["Organization"];
export type OrganizationPatch = Schemas["OrganizationPatch"];
export type ContractSettings = Schemas["ContractSettings"];
export type BankDetails = Schemas["BankDetails"];
export type Member = Schemas["Member"];
export type MemberCreate = Schemas["MemberCreate"];
export type Role = Schemas["Role"];
export type Permission = Schemas["Permission"];
export type ApiKey = Schemas["ApiKey"];
export type ApiKeyCreate = Schemas["ApiKeyCreate"];
export type ApiKeyCreated = Schemas["ApiKeyCreated"];
export type Device = Schemas["Device"];
export type PairingCode = Schemas["PairingCode"];
export type WebhookEndpoint = Schemas["WebhookEndpoint"];
export type WebhookEndpointCreate = Schemas["WebhookEndpointCreate"];
export type WebhookEndpointCreated = Schemas["WebhookEndpointCreated"];
export type WebhookDelivery = Schemas["WebhookDelivery"];
export type WebhookDeliveryStatus = Schemas["WebhookDeliveryStatus"];

const M = "/api/admin/v1/marinas/{marinaId}" as const;
const at = (marinaId: string) => ({ path: { marinaId } });

export const keys = {
  marina: (id: string) => ["marina", id] as const,
  organizations: () => ["organizations"] as const,
  contractSettings: (id: string) => ["contracts", id, "settings"] as const,
  members: (id: string) => ["members", id] as const,
  apiKeys: (id: string) => ["settings", id, "api-keys"] as const,
  devices: (id: string) => ["settings", id, "devices"] as const,
  webhooks: (id: string) => ["settings", id, "webhooks"] as const,
  deliveries: (id: string, endpointId: string) => ["settings", id, "webhooks", endpointId, "deliveries"] as const,
  eventTypes: () => ["event-types"] as const,
};

// The marina itself.

export const marinaQuery = (api: Api, marinaId: string) =>
  queryOptions({ queryKey: keys.marina(marinaId), queryFn: () => call(api.GET(M, { params: at(marinaId) })) });

export function useMarina(api: Api, marinaId: string) {
  return useQuery(marinaQuery(api, marinaId));
}

export function useUpdateMarina(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ version, patch }: { version: number; patch: MarinaPatch }) =>
      call(api.PATCH(M, { params: { ...at(marinaId), header: { "If-Match": ifMatch(version) } }, body: patch })),
    onSuccess: (m) => {
      qc.setQueryData(keys.marina(marinaId), m);
      void qc.invalidateQueries({ queryKey: ["me"] });
    },
  });
}

// The organisation: the legal name, VAT number and fiscal code that documents print.

export function useOrganizations(api: Api) {
  return useQuery({
    queryKey: keys.organizations(),
    queryFn: () => call(api.GET("/api/admin/v1/organizations")),
  });
}

export function useUpdateOrganization(api: Api) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ id, version, patch }: { id: string; version: number; patch: OrganizationPatch }) =>
      call(
        api.PATCH("/api/admin/v1/organizations/{organizationId}", {
          params: { path: { organizationId: id }, header: { "If-Match": ifMatch(version) } },
          body: patch,
        }),
      ),
    onSuccess: () => void qc.invalidateQueries({ queryKey: keys.organizations() }),
  });
}

// The bank details printed on documents live in the marina's contract settings.

export function useContractSettings(api: Api, marinaId: string) {
  return useQuery({
    queryKey: keys.contractSettings(marinaId),
    queryFn: () => call(api.GET(`${M}/contract-settings`, { params: at(marinaId) })),
  });
}

export function useUpdateBankDetails(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ version, bank }: { version: number; bank: BankDetails }) =>
      call(
        api.PUT(`${M}/contract-settings`, {
          params: { ...at(marinaId), header: { "If-Match": ifMatch(version) } },
          body: { bank_details: bank },
        }),
      ),
    onSuccess: (s) => qc.setQueryData(keys.contractSettings(marinaId), s),
  });
}

// Members.

export function useMembers(api: Api, marinaId: string) {
  return useQuery({
    queryKey: keys.members(marinaId),
    queryFn: () => call(api.GET(`${M}/members`, { params: at(marinaId) })),
  });
}

export function addMember(api: Api, marinaId: string, key: string, body: MemberCreate) {
  return call(api.POST(`${M}/members`, { params: { ...at(marinaId), header: { "Idempotency-Key": key } }, body }));
}

export function useChangeRole(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ userId, role }: { userId: string; role: Role }) =>
      call(api.PATCH(`${M}/members/{userId}`, { params: { path: { marinaId, userId } }, body: { role } })),
    onSettled: () => qc.invalidateQueries({ queryKey: keys.members(marinaId) }),
  });
}

export function useRemoveMember(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (userId: string) => call(api.DELETE(`${M}/members/{userId}`, { params: { path: { marinaId, userId } } })),
    onSettled: () => qc.invalidateQueries({ queryKey: keys.members(marinaId) }),
  });
}

export function useSendPasswordReset(api: Api, marinaId: string) {
  return useMutation({
    mutationFn: (userId: string) =>
      call(api.POST(`${M}/members/{userId}/password-reset`, { params: { path: { marinaId, userId } } })),
  });
}

// API keys.

export function useApiKeys(api: Api, marinaId: string) {
  return useQuery({
    queryKey: keys.apiKeys(marinaId),
    queryFn: () => call(api.GET(`${M}/api-keys`, { params: at(marinaId) })),
  });
}

export function createApiKey(api: Api, marinaId: string, key: string, body: ApiKeyCreate): Promise<ApiKeyCreated> {
  return call(api.POST(`${M}/api-keys`, { params: { ...at(marinaId), header: { "Idempotency-Key": key } }, body }));
}

export function useRevokeApiKey(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (apiKeyId: string) => call(api.DELETE(`${M}/api-keys/{apiKeyId}`, { params: { path: { marinaId, apiKeyId } } })),
    onSettled: () => qc.invalidateQueries({ queryKey: keys.apiKeys(marinaId) }),
  });
}

// Paired devices.

export function useDevices(api: Api, marinaId: string) {
  return useQuery({
    queryKey: keys.devices(marinaId),
    queryFn: () => call(api.GET(`${M}/devices`, { params: at(marinaId) })),
  });
}

export function createPairingCode(api: Api, marinaId: string, key: string): Promise<PairingCode> {
  return call(
    api.POST(`${M}/devices/pairing-codes`, { params: { ...at(marinaId), header: { "Idempotency-Key": key } }, body: {} }),
  );
}

export function useRevokeDevice(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (deviceId: string) => call(api.DELETE(`${M}/devices/{deviceId}`, { params: { path: { marinaId, deviceId } } })),
    onSettled: () => qc.invalidateQueries({ queryKey: keys.devices(marinaId) }),
  });
}

// Outgoing webhook endpoints.

export function useEventTypes(api: Api) {
  return useQuery({
    queryKey: keys.eventTypes(),
    queryFn: () => call(api.GET("/api/admin/v1/event-types")),
    staleTime: 10 * 60_000,
  });
}

export function useWebhookEndpoints(api: Api, marinaId: string) {
  return useQuery({
    queryKey: keys.webhooks(marinaId),
    queryFn: () => call(api.GET(`${M}/webhook-endpoints`, { params: at(marinaId) })),
  });
}

export function createWebhookEndpoint(
  api: Api,
  marinaId: string,
  key: string,
  body: WebhookEndpointCreate,
): Promise<WebhookEndpointCreated> {
  return call(api.POST(`${M}/webhook-endpoints`, { params: { ...at(marinaId), header: { "Idempotency-Key": key } }, body }));
}

export function rotateWebhookSecret(api: Api, marinaId: string, endpointId: string) {
  return call(api.POST(`${M}/webhook-endpoints/{endpointId}/rotate-secret`, { params: { path: { marinaId, endpointId } } }));
}

export function useUpdateWebhookEndpoint(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ endpoint, patch }: { endpoint: WebhookEndpoint; patch: Schemas["WebhookEndpointPatch"] }) =>
      call(
        api.PATCH(`${M}/webhook-endpoints/{endpointId}`, {
          params: { path: { marinaId, endpointId: endpoint.id }, header: { "If-Match": ifMatch(endpoint.version) } },
          body: patch,
        }),
      ),
    onSettled: () => qc.invalidateQueries({ queryKey: keys.webhooks(marinaId) }),
  });
}

export function useDeleteWebhookEndpoint(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (endpointId: string) =>
      call(api.DELETE(`${M}/webhook-endpoints/{endpointId}`, { params: { path: { marinaId, endpointId } } })),
    onSettled: () => qc.invalidateQueries({ queryKey: keys.webhooks(marinaId) }),
  });
}

export function testWebhookEndpoint(api: Api, marinaId: string, endpointId: string, key: string) {
  return call(
    api.POST(`${M}/webhook-endpoints/{endpointId}/test`, {
      params: { path: { marinaId, endpointId }, header: { "Idempotency-Key": key } },
    }),
  );
}

export function redeliverWebhook(api: Api, marinaId: string, endpointId: string, deliveryId: string, key: string) {
  return call(
    api.POST(`${M}/webhook-endpoints/{endpointId}/deliveries/{deliveryId}/redeliver`, {
      params: { path: { marinaId, endpointId, deliveryId }, header: { "Idempotency-Key": key } },
    }),
  );
}

export function useWebhookDeliveries(
  api: Api,
  marinaId: string,
  endpointId: string | undefined,
  cursor: string | undefined,
  status: WebhookDeliveryStatus | undefined,
) {
  return useQuery({
    queryKey: [...keys.deliveries(marinaId, endpointId ?? ""), { cursor, status }],
    enabled: endpointId !== undefined,
    placeholderData: keepPreviousData,
    queryFn: () =>
      call(
        api.GET(`${M}/webhook-endpoints/{endpointId}/deliveries`, {
          params: { path: { marinaId, endpointId: endpointId ?? "" }, query: { cursor, status, limit: 25 } },
        }),
      ),
  });
}

// Online booking: the rules, payment and look of the public booking pages, and the share of each
// berth group that online guests may book.

export type OnlineSettings = Schemas["OnlineBookingSettings"];
export type OnlineSettingsInput = Schemas["OnlineBookingSettingsInput"];
export type OnlineQuota = Schemas["OnlineQuota"];
export type OnlineQuotaSet = Schemas["OnlineQuotaSet"];

export const onlineKeys = {
  settings: (id: string) => ["online-booking", id, "settings"] as const,
  quotas: (id: string) => ["online-booking", id, "quotas"] as const,
};

export function useOnlineSettings(api: Api, marinaId: string) {
  return useQuery({
    queryKey: onlineKeys.settings(marinaId),
    queryFn: () => call(api.GET(`${M}/online-booking/settings`, { params: at(marinaId) })),
  });
}

export function useUpdateOnlineSettings(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ version, body }: { version: number; body: OnlineSettingsInput }) =>
      call(
        api.PUT(`${M}/online-booking/settings`, {
          params: { ...at(marinaId), header: { "If-Match": ifMatch(version) } },
          body,
        }),
      ),
    onSuccess: (s) => qc.setQueryData(onlineKeys.settings(marinaId), s),
  });
}

export function useOnlineQuotas(api: Api, marinaId: string) {
  return useQuery({
    queryKey: onlineKeys.quotas(marinaId),
    queryFn: () => call(api.GET(`${M}/online-booking/quotas`, { params: at(marinaId) })),
  });
}

export function useUpdateOnlineQuotas(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (items: OnlineQuotaSet[]) =>
      call(api.PUT(`${M}/online-booking/quotas`, { params: at(marinaId), body: { items } })),
    onSuccess: (q) => qc.setQueryData(onlineKeys.quotas(marinaId), q),
  });
}

export type BookingText = Schemas["BookingText"];
export type BookingTextKind = Schemas["BookingTextKind"];

export function useBookingTexts(api: Api, marinaId: string) {
  return useQuery({
    queryKey: ["online-booking", marinaId, "texts"] as const,
    queryFn: () => call(api.GET(`${M}/online-booking/texts`, { params: at(marinaId) })),
  });
}

export function usePublishBookingText(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ key, body }: { key: string; body: Schemas["BookingTextPublish"] }) =>
      call(api.POST(`${M}/online-booking/texts`, { params: { ...at(marinaId), header: { "Idempotency-Key": key } }, body })),
    onSettled: () => qc.invalidateQueries({ queryKey: ["online-booking", marinaId, "texts"] }),
  });
}

// The organisation's marinas and owners.

export function useOrgMarinas(api: Api, organizationId: string) {
  return useQuery({
    queryKey: [...keys.organizations(), organizationId, "marinas"],
    queryFn: () => call(api.GET("/api/admin/v1/organizations/{organizationId}/marinas", { params: { path: { organizationId } } })),
  });
}

export function useCreateMarina(api: Api, organizationId: string, action: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (body: Schemas["MarinaCreate"]) =>
      action.run((key) => call(api.POST("/api/admin/v1/organizations/{organizationId}/marinas", { params: { path: { organizationId }, header: { "Idempotency-Key": key } }, body }))),
    onSettled: () => {
      void qc.invalidateQueries({ queryKey: keys.organizations() });
      void qc.invalidateQueries({ queryKey: ["me"] });
    },
  });
}

export function useArchiveMarina(api: Api) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (marinaId: string) => call(api.POST(`${M}/archive`, { params: at(marinaId) })),
    onSettled: () => {
      void qc.invalidateQueries({ queryKey: keys.organizations() });
      void qc.invalidateQueries({ queryKey: ["me"] });
    },
  });
}

export function useOrgOwners(api: Api, organizationId: string) {
  return useQuery({
    queryKey: [...keys.organizations(), organizationId, "owners"],
    queryFn: () => call(api.GET("/api/admin/v1/organizations/{organizationId}/owners", { params: { path: { organizationId } } })),
  });
}

export function useOwnerStep(api: Api, organizationId: string, action: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (a: { kind: "add"; body: MemberCreate } | { kind: "remove"; userId: string }) =>
      a.kind === "add"
        ? action.run((key) => call(api.POST("/api/admin/v1/organizations/{organizationId}/owners", { params: { path: { organizationId }, header: { "Idempotency-Key": key } }, body: a.body })))
        : call(api.DELETE("/api/admin/v1/organizations/{organizationId}/owners/{userId}", { params: { path: { organizationId, userId: a.userId } } })),
    onSettled: () => qc.invalidateQueries({ queryKey: [...keys.organizations(), organizationId, "owners"] }),
  });
}

// The desk list of online bookings: review, approve, reject, send the payment link, verify a document.

export type OnlineBookingSummary = Schemas["OnlineBookingSummary"];
export type OnlineBookingDetail = Schemas["OnlineBookingDetail"];

export function useOnlineBookings(api: Api, marinaId: string, f: { status?: Schemas["OnlineBookingStatus"]; cursor?: string }) {
  return useQuery({
    queryKey: ["online-bookings", marinaId, f],
    queryFn: () => call(api.GET(`${M}/online-bookings`, { params: { path: { marinaId }, query: { status: f.status, cursor: f.cursor, limit: 50 } } })),
    placeholderData: keepPreviousData,
  });
}

export function useOnlineBooking(api: Api, marinaId: string, contractId: string | undefined) {
  return useQuery({
    queryKey: ["online-bookings", marinaId, "one", contractId],
    enabled: contractId !== undefined,
    queryFn: () => call(api.GET(`${M}/online-bookings/{contractId}`, { params: { path: { marinaId, contractId: contractId as string } } })),
  });
}

export type OnlineStep =
  | { step: "approve"; booking: OnlineBookingDetail }
  | { step: "paymentLink"; booking: OnlineBookingDetail }
  | { step: "reject"; booking: OnlineBookingDetail; reason: string; notify: boolean }
  | { step: "verify"; booking: OnlineBookingDetail; documentId: string; verified: boolean };

export function useOnlineBookingStep(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async (a: OnlineStep): Promise<unknown> => {
      if (a.step === "verify") return call(api.POST(`${M}/documents/{documentId}/verify`, { params: { path: { marinaId, documentId: a.documentId } }, body: { verified: a.verified } }));
      const params = { path: { marinaId, contractId: a.booking.contract_id }, header: { "If-Match": ifMatch(a.booking.version) } };
      if (a.step === "reject") return call(api.POST(`${M}/online-bookings/{contractId}/reject`, { params, body: { reason: a.reason, notify: a.notify } }));
      if (a.step === "approve") return call(api.POST(`${M}/online-bookings/{contractId}/approve`, { params }));
      return call(api.POST(`${M}/online-bookings/{contractId}/payment-link`, { params }));
    },
    onSettled: () => {
      void qc.invalidateQueries({ queryKey: ["online-bookings", marinaId] });
      for (const family of ["occupancy", "map", "contract", "billing"]) void qc.invalidateQueries({ queryKey: [family] });
    },
  });
}

// The marina's public profile: what /p/<slug> shows.

export type MarinaProfile = Schemas["MarinaProfile"];
export type MarinaProfileInput = Schemas["MarinaProfileInput"];

const PROFILE_INPUT_KEYS = [
  "access_images", "access_notes", "address", "berths_total_override", "depth_entrance_cm", "depth_max_cm", "depth_min_cm", "depth_quay_cm",
  "description", "dock_hours", "email", "entrance_lat_e7", "entrance_lon_e7", "hours_note", "lights", "locales", "map_id", "max_loa_cm",
  "occupancy_categories", "office_hours", "phone", "photos", "poi", "seabed", "services", "shelter", "show_map", "show_occupancy",
  "show_prices", "transit_berths_override", "vhf_channels", "website",
] as const satisfies readonly (keyof MarinaProfileInput)[];

/** The profile as the editor writes it back: every field it stores, none it only reports. */
export function profileInput(p: MarinaProfile): MarinaProfileInput {
  const out: Record<string, unknown> = {};
  for (const k of PROFILE_INPUT_KEYS) if (p[k] !== undefined) out[k] = p[k];
  return out as MarinaProfileInput;
}

const profileKey = (marinaId: string) => ["marina", marinaId, "profile"] as const;

export function useProfile(api: Api, marinaId: string) {
  return useQuery({ queryKey: profileKey(marinaId), queryFn: () => call(api.GET(`${M}/profile`, { params: at(marinaId) })) });
}

export function useProfileStep(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async (a: { step: "save"; version: number; input: MarinaProfileInput } | { step: "publish" | "unpublish"; version: number } | { step: "deletePhoto"; version: number; fileId: string }): Promise<MarinaProfile> => {
      const header = { "If-Match": ifMatch(a.version) };
      if (a.step === "save") return call(api.PUT(`${M}/profile`, { params: { ...at(marinaId), header }, body: a.input }));
      if (a.step === "deletePhoto") return call(api.DELETE(`${M}/profile/photos/{fileId}`, { params: { path: { marinaId, fileId: a.fileId }, header } }));
      if (a.step === "publish") return call(api.POST(`${M}/profile/publish`, { params: { ...at(marinaId), header }, body: {} }));
      return call(api.POST(`${M}/profile/unpublish`, { params: { ...at(marinaId), header }, body: {} }));
    },
    onSuccess: (p) => qc.setQueryData(profileKey(marinaId), p),
    onSettled: () => qc.invalidateQueries({ queryKey: profileKey(marinaId) }),
  });
}

/** Uploads a photo file; the profile takes it in with the next save of its photo list. */
export async function uploadProfilePhoto(api: Api, marinaId: string, action: ActionKey, file: File) {
  return action.run((k) =>
    call(
      api.POST(`${M}/profile/photos`, {
        params: { path: { marinaId }, header: { "Idempotency-Key": k } },
        body: file as never,
        bodySerializer: (b: unknown) => b as BodyInit,
        headers: { "Content-Type": file.type },
      }),
    ),
  );
}
