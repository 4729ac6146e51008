// The dry-storage operations: areas and their plans, scenarios and the optimiser, the movements
// worklist. Query keys begin with "storage", the live stream's family for the area.
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";
import type { ActionKey } from "@vorlo/shared/api/idempotency";

export type StorageArea = Schemas["StorageArea"];
export type StoragePlan = Schemas["StoragePlan"];
export type StoragePlanItem = Schemas["StoragePlanItem"];
export type StorageAccessEntry = Schemas["StorageAccessEntry"];
export type StorageScenario = Schemas["StorageScenario"];
export type StorageScenarioDetail = Schemas["StorageScenarioDetail"];
export type StorageIndicators = Schemas["StorageIndicators"];
export type StorageMovement = Schemas["StorageMovement"];
export type VesselBrief = Schemas["VesselBrief"];

const key = (marinaId: string, ...rest: unknown[]) => ["storage", marinaId, ...rest];

export function useStorageAreas(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "areas"),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/storage/areas", { params: { path: { marinaId } } })),
  });
}

/** The area's plan over a window of nights (the server's default window when none is given). */
export function useStoragePlan(api: Api, marinaId: string, areaId: string | undefined, window: { from?: string; to?: string } = {}) {
  return useQuery({
    queryKey: key(marinaId, "plan", areaId, window),
    enabled: areaId !== undefined,
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/storage/areas/{areaId}/plan", {
          params: { path: { marinaId, areaId: areaId as string }, query: { from: window.from, to: window.to } },
        }),
      ),
    placeholderData: keepPreviousData,
  });
}

export function useScenarios(api: Api, marinaId: string, areaId: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "scenarios", areaId),
    enabled: areaId !== undefined,
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/storage/scenarios", {
          params: { path: { marinaId }, query: { area_id: areaId, limit: 50 } },
        }),
      ),
  });
}

export function useScenario(api: Api, marinaId: string, scenarioId: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "scenario", scenarioId),
    enabled: scenarioId !== undefined,
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/storage/scenarios/{scenarioId}", {
          params: { path: { marinaId, scenarioId: scenarioId as string } },
        }),
      ),
  });
}

/** The scenario against the area as it stands (the server's comparison with "current"). */
export function useScenarioComparison(api: Api, marinaId: string, scenarioId: string | undefined, version: number | undefined) {
  return useQuery({
    queryKey: key(marinaId, "scenario", scenarioId, "compare", version),
    enabled: scenarioId !== undefined,
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/storage/scenarios/{scenarioId}/compare", {
          params: { path: { marinaId, scenarioId: scenarioId as string } },
        }),
      ),
  });
}

export function useCreateScenario(api: Api, marinaId: string, action: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (body: Schemas["StorageScenarioCreate"]) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/storage/scenarios", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: () => qc.invalidateQueries({ queryKey: key(marinaId, "scenarios") }),
  });
}

/** The scenario's next step: the optimiser's run, its application or its discarding. */
export function useScenarioStep(api: Api, marinaId: string, action: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async ({ step, scenario }: { step: "optimize" | "apply" | "discard"; scenario: StorageScenario }) => {
      const path = { marinaId, scenarioId: scenario.id };
      const version = ifMatch(scenario.version);
      if (step === "optimize") {
        return call(
          api.POST("/api/admin/v1/marinas/{marinaId}/storage/scenarios/{scenarioId}/optimize", {
            params: { path, header: { "If-Match": version } },
            body: {},
          }),
        );
      }
      if (step === "apply") {
        return action.run((k) =>
          call(
            api.POST("/api/admin/v1/marinas/{marinaId}/storage/scenarios/{scenarioId}/apply", {
              params: { path, header: { "If-Match": version, "Idempotency-Key": k } },
            }),
          ),
        );
      }
      return call(
        api.DELETE("/api/admin/v1/marinas/{marinaId}/storage/scenarios/{scenarioId}", {
          params: { path, header: { "If-Match": version } },
        }),
      );
    },
    onSuccess: (res, { step, scenario }) => {
      // The optimiser's answer carries its run, which a later read of the scenario does not.
      if (step === "optimize" && res !== undefined && "run" in res) qc.setQueryData(key(marinaId, "scenario", scenario.id), res);
    },
    onSettled: (_r, _e, { step, scenario }) =>
      step === "optimize"
        ? qc.invalidateQueries({ queryKey: key(marinaId), predicate: (q) => !(q.queryKey[2] === "scenario" && q.queryKey[3] === scenario.id && q.queryKey.length === 4) })
        : qc.invalidateQueries({ queryKey: key(marinaId) }),
  });
}

export function useMovements(api: Api, marinaId: string, f: { areaId?: string; day?: string; status?: Schemas["StorageMovementStatus"] }) {
  return useQuery({
    queryKey: key(marinaId, "movements", f),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/storage/movements", {
          params: { path: { marinaId }, query: { area_id: f.areaId, date: f.day, status: f.status } },
        }),
      ),
  });
}

export function useCompleteMovement(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (m: StorageMovement) =>
      call(
        api.POST("/api/admin/v1/marinas/{marinaId}/storage/movements/{movementId}/done", {
          params: { path: { marinaId, movementId: m.id }, header: { "If-Match": ifMatch(m.version) } },
        }),
      ),
    onSettled: () => qc.invalidateQueries({ queryKey: key(marinaId, "movements") }),
  });
}

export type StorageContract = Schemas["StorageContract"];

export function useStorageContract(api: Api, marinaId: string, contractId: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "contract", contractId),
    enabled: contractId !== undefined,
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/storage/contracts/{contractId}", {
          params: { path: { marinaId, contractId: contractId as string } },
        }),
      ),
  });
}

export function useUpdateStorageContract(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ contractId, version, body }: { contractId: string; version: number; body: Schemas["StorageContractPatch"] }) =>
      call(
        api.PATCH("/api/admin/v1/marinas/{marinaId}/storage/contracts/{contractId}", {
          params: { path: { marinaId, contractId }, header: { "If-Match": ifMatch(version) } },
          body,
        }),
      ),
    onSettled: () => qc.invalidateQueries({ queryKey: key(marinaId) }),
  });
}

type LayoutItem = Schemas["StorageLayoutItemInput"];

/**
 * The changes of a draft by hand: positions saved (an item without x and y goes back to the
 * tray), a boat from elsewhere added to the tray, a tray boat removed. Each answers the fresh
 * detail, which replaces the open one.
 */
export function useScenarioEdit(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (
      change:
        | { kind: "save"; scenario: StorageScenario; items: LayoutItem[] }
        | { kind: "add"; scenario: StorageScenario; allocationId: string }
        | { kind: "remove"; scenario: StorageScenario; allocationId: string },
    ) => {
      const header = { "If-Match": ifMatch(change.scenario.version) };
      const path = { marinaId, scenarioId: change.scenario.id };
      if (change.kind === "save") {
        return call(api.PUT("/api/admin/v1/marinas/{marinaId}/storage/scenarios/{scenarioId}/items", { params: { path, header }, body: { items: change.items } }));
      }
      if (change.kind === "add") {
        return call(api.POST("/api/admin/v1/marinas/{marinaId}/storage/scenarios/{scenarioId}/items", { params: { path, header }, body: { allocation_id: change.allocationId } }));
      }
      return call(
        api.DELETE("/api/admin/v1/marinas/{marinaId}/storage/scenarios/{scenarioId}/items/{allocationId}", {
          params: { path: { ...path, allocationId: change.allocationId }, header },
        }),
      );
    },
    onSuccess: (res, change) => qc.setQueryData(key(marinaId, "scenario", change.scenario.id), res),
    onSettled: (_r, _e, change) =>
      qc.invalidateQueries({ queryKey: key(marinaId), predicate: (q) => !(q.queryKey[2] === "scenario" && q.queryKey[3] === change.scenario.id && q.queryKey.length === 4) }),
  });
}

/** The boats standing elsewhere ashore that a draft may take in. */
export function useTrayCandidates(api: Api, marinaId: string, scenarioId: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "scenario", scenarioId, "tray"),
    enabled: scenarioId !== undefined,
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/storage/scenarios/{scenarioId}/tray-candidates", {
          params: { path: { marinaId, scenarioId: scenarioId as string } },
        }),
      ),
  });
}

export function useCreateStorageContract(api: Api, marinaId: string, action: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (body: Schemas["StorageContractCreate"]) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/storage/contracts", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: () => {
      void qc.invalidateQueries({ queryKey: key(marinaId) });
      for (const family of ["contract", "occupancy", "map", "billing", "customer"]) void qc.invalidateQueries({ queryKey: [family] });
    },
  });
}

/** The vessels of a customer, for the new contract's boat. */
export function useCustomerVessels(api: Api, marinaId: string, customerId: string | undefined) {
  return useQuery({
    queryKey: ["storage-vessels", marinaId, customerId],
    enabled: customerId !== undefined,
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/vessels", { params: { path: { marinaId }, query: { customer_id: customerId, limit: 50 } } })),
  });
}

/** The marina's active service items, for the services a storage contract adds to its price. */
export function useServiceItems(api: Api, marinaId: string) {
  return useQuery({
    queryKey: ["storage-items", marinaId],
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/items", { params: { path: { marinaId }, query: { type: "service", active: true, limit: 100 } } })),
  });
}

export interface LandPlace {
  id: string;
  code: string;
  kind: "cradle" | "trailer_spot";
  mapName: string;
}

/** The marina's active cradles and trailer spots, from the land resources drawn on its maps. */
export function useLandPlaces(api: Api, marinaId: string, enabled: boolean) {
  return useQuery({
    // Outside the "storage" family: the maps change seldom and not through the storage events.
    queryKey: ["storage-land", marinaId],
    enabled,
    staleTime: 60_000,
    queryFn: async (): Promise<LandPlace[]> => {
      const maps = await call(api.GET("/api/admin/v1/marinas/{marinaId}/maps", { params: { path: { marinaId } } }));
      const docs = await Promise.all(maps.items.map((m) => call(api.GET("/api/admin/v1/marinas/{marinaId}/maps/{mapId}", { params: { path: { marinaId, mapId: m.id } } }))));
      const out: LandPlace[] = [];
      for (const doc of docs) {
        const mapName = doc.name.it ?? doc.name.en ?? "";
        for (const l of doc.land_resources ?? [])
          if (l.id && l.active && (l.kind === "cradle" || l.kind === "trailer_spot")) out.push({ id: l.id, code: l.code, kind: l.kind, mapName });
      }
      return out.sort((x, y) => x.code.localeCompare(y.code));
    },
  });
}
