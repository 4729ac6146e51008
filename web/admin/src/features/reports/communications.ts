// The reads and actions of the campaigns to customers.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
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
