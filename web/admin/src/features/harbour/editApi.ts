// The harbour master's writes: a map's whole document saved with If-Match, the dry-run
// validation, the generators' preview, new and removed maps, their order, and the concession.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { harbourKeys } from "./api";
import type { MapDraft } from "./editing";

export type GenerateResult = Schemas["GenerateResult"];
export type Concession = Schemas["Concession"];
export type Obligation = Schemas["ConcessionObligation"];

const base = "/api/admin/v1/marinas/{marinaId}";

export function useSaveMap(api: Api, marinaId: string, mapId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (v: { version: number; draft: MapDraft }) =>
      call(
        api.PUT(`${base}/maps/{mapId}`, {
          params: { path: { marinaId, mapId }, header: { "If-Match": ifMatch(v.version) } },
          body: v.draft,
        }),
      ),
    onSuccess: (r) => {
      qc.setQueryData(harbourKeys.map(marinaId, mapId), r.document);
      void qc.invalidateQueries({ queryKey: harbourKeys.maps(marinaId) });
      void qc.invalidateQueries({ queryKey: ["occupancy", marinaId] });
    },
  });
}

export function useValidateMap(api: Api, marinaId: string, mapId: string) {
  return useMutation({
    mutationFn: (draft: MapDraft) =>
      call(api.POST(`${base}/maps/{mapId}/validate`, { params: { path: { marinaId, mapId } }, body: draft })),
  });
}

export function useGenerate(api: Api, marinaId: string, mapId: string) {
  return useMutation({
    mutationFn: (v: { generator: Record<string, unknown>; draft: MapDraft }) =>
      call(
        api.POST(`${base}/maps/{mapId}/generate`, {
          params: { path: { marinaId, mapId } },
          body: { generator: v.generator, document: v.draft },
        }),
      ),
  });
}

export function useCreateMap(api: Api, marinaId: string) {
  const qc = useQueryClient();
  const key = useActionKey();
  return useMutation({
    mutationFn: (body: Schemas["MapCreate"]) =>
      key.run((k) => call(api.POST(`${base}/maps`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSuccess: () => void qc.invalidateQueries({ queryKey: harbourKeys.maps(marinaId) }),
  });
}

export function useDeleteMap(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (v: { mapId: string; version: number }) =>
      call(
        api.DELETE(`${base}/maps/{mapId}`, {
          params: { path: { marinaId, mapId: v.mapId }, header: { "If-Match": ifMatch(v.version) } },
        }),
      ),
    onSuccess: () => void qc.invalidateQueries({ queryKey: harbourKeys.maps(marinaId) }),
  });
}

export function useReorderMaps(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (mapIds: string[]) => call(api.POST(`${base}/maps/reorder`, { params: { path: { marinaId } }, body: { map_ids: mapIds } })),
    onSuccess: () => void qc.invalidateQueries({ queryKey: harbourKeys.maps(marinaId) }),
  });
}

const concessionKeys = {
  concession: (marinaId: string) => ["map", marinaId, "concession"] as const,
  obligations: (marinaId: string) => ["map", marinaId, "concession", "obligations"] as const,
};

export function useConcession(api: Api, marinaId: string) {
  return useQuery({
    queryKey: concessionKeys.concession(marinaId),
    queryFn: () => call(api.GET(`${base}/concession`, { params: { path: { marinaId } } })),
  });
}

export function useObligations(api: Api, marinaId: string) {
  return useQuery({
    queryKey: concessionKeys.obligations(marinaId),
    queryFn: () => call(api.GET(`${base}/concession/obligations`, { params: { path: { marinaId } } })),
  });
}

export function useMarkObligationDone(api: Api, marinaId: string) {
  const qc = useQueryClient();
  const key = useActionKey();
  return useMutation({
    mutationFn: (v: { obligation: Obligation; doneOn: string }) =>
      key.run((k) =>
        call(
          api.POST(`${base}/concession/obligations/{obligationId}/done`, {
            params: {
              path: { marinaId, obligationId: v.obligation.id },
              header: { "Idempotency-Key": k, "If-Match": ifMatch(v.obligation.version) },
            },
            body: { done_on: v.doneOn },
          }),
        ),
      ),
    onSuccess: () => void qc.invalidateQueries({ queryKey: concessionKeys.obligations(marinaId) }),
  });
}

export function useCreateObligation(api: Api, marinaId: string) {
  const qc = useQueryClient();
  const key = useActionKey();
  return useMutation({
    mutationFn: (body: Schemas["ConcessionObligationInput"]) =>
      key.run((k) =>
        call(api.POST(`${base}/concession/obligations`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body })),
      ),
    onSuccess: () => void qc.invalidateQueries({ queryKey: concessionKeys.obligations(marinaId) }),
  });
}

export function useDeleteObligation(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (o: Obligation) =>
      call(
        api.DELETE(`${base}/concession/obligations/{obligationId}`, {
          params: { path: { marinaId, obligationId: o.id }, header: { "If-Match": ifMatch(o.version) } },
        }),
      ),
    onSuccess: () => void qc.invalidateQueries({ queryKey: concessionKeys.obligations(marinaId) }),
  });
}

export function useImportMap(api: Api, marinaId: string) {
  const qc = useQueryClient();
  const key = useActionKey();
  return useMutation({
    mutationFn: (body: Schemas["MapExport"]) =>
      key.run((k) => call(api.POST(`${base}/maps/import`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSuccess: () => void qc.invalidateQueries({ queryKey: harbourKeys.maps(marinaId) }),
  });
}
