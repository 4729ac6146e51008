// The harbour's settings and berth groups as the harbour master changes them: each write sends
// the version it showed (If-Match), a new group its idempotency key.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { harbourKeys } from "./api";

export type BerthGroup = Schemas["BerthGroup"];
export type HarborSettings = Schemas["HarborSettings"];

const base = "/api/admin/v1/marinas/{marinaId}";
export const groupKeys = { groups: (marinaId: string) => ["map", marinaId, "groups"] as const };

export function useBerthGroups(api: Api, marinaId: string) {
  return useQuery({
    queryKey: groupKeys.groups(marinaId),
    queryFn: () => call(api.GET(`${base}/berth-groups`, { params: { path: { marinaId } } })),
    staleTime: 5 * 60_000,
  });
}

export function useSaveBerthGroup(api: Api, marinaId: string) {
  const qc = useQueryClient();
  const key = useActionKey();
  return useMutation({
    mutationFn: (v: { group?: BerthGroup; body: Schemas["BerthGroupCreate"] }) =>
      v.group === undefined
        ? key.run((k) => call(api.POST(`${base}/berth-groups`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body: v.body })))
        : call(
            api.PATCH(`${base}/berth-groups/{groupId}`, {
              params: { path: { marinaId, groupId: v.group.id }, header: { "If-Match": ifMatch(v.group.version) } },
              body: v.body,
            }),
          ),
    onSuccess: () => void qc.invalidateQueries({ queryKey: groupKeys.groups(marinaId) }),
  });
}

export function useDeleteBerthGroup(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (g: BerthGroup) =>
      call(api.DELETE(`${base}/berth-groups/{groupId}`, { params: { path: { marinaId, groupId: g.id }, header: { "If-Match": ifMatch(g.version) } } })),
    onSuccess: () => void qc.invalidateQueries({ queryKey: groupKeys.groups(marinaId) }),
  });
}

export function useUpdateHarborSettings(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (v: { version: number; body: Schemas["HarborSettingsPatch"] }) =>
      call(api.PATCH(`${base}/harbor-settings`, { params: { path: { marinaId }, header: { "If-Match": ifMatch(v.version) } }, body: v.body })),
    onSuccess: (s) => qc.setQueryData(harbourKeys.settings(marinaId), s),
  });
}
