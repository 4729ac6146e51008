// The occupancy area's hooks over the API: the maps and their berths, the planner's allocations,
// one allocation's detail, placement checks, moves, swaps, undo, search, blocks and the day's
// movements. Every key starts with "occupancy" so the live stream's occupancy events refresh them.
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";
import type { ActionKey } from "@vorlo/shared/api/idempotency";

export type MapAllocation = Schemas["MapAllocation"];
export type AllocationDetail = Schemas["AllocationDetail"];
export type PlacementCheck = Schemas["PlacementCheck"];
export type MoveResult = Schemas["MoveResult"];
export type OccupancySolution = Schemas["OccupancySolution"];
export type MapDocument = Schemas["MapDocument"];
export type Movements = Schemas["Movements"];

export function useMaps(api: Api, marinaId: string) {
  return useQuery({
    queryKey: ["occupancy", marinaId, "maps"],
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/maps", { params: { path: { marinaId } } })),
    staleTime: 5 * 60_000,
  });
}

export function useMap(api: Api, marinaId: string, mapId: string | undefined) {
  return useQuery({
    queryKey: ["occupancy", marinaId, "map", mapId],
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/maps/{mapId}", { params: { path: { marinaId, mapId: mapId! } } })),
    enabled: mapId !== undefined,
    staleTime: 5 * 60_000,
  });
}

export function useMarinaZone(api: Api, marinaId: string) {
  return useQuery({
    queryKey: ["marina", marinaId],
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}", { params: { path: { marinaId } } })),
    select: (m) => m.timezone,
  });
}

export function useMapOccupancy(api: Api, marinaId: string, mapId: string | undefined, from: string, to: string) {
  return useQuery({
    queryKey: ["occupancy", marinaId, "grid", mapId, from, to],
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/maps/{mapId}/occupancy", {
          params: { path: { marinaId, mapId: mapId! }, query: { from, to } },
        }),
      ),
    enabled: mapId !== undefined,
    placeholderData: keepPreviousData,
  });
}

export function useAllocation(api: Api, marinaId: string, allocationId: string | undefined) {
  return useQuery({
    queryKey: ["occupancy", marinaId, "allocation", allocationId],
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/allocations/{allocationId}", { params: { path: { marinaId, allocationId: allocationId! } } })),
    enabled: allocationId !== undefined,
  });
}

export function checkPlacement(api: Api, marinaId: string, body: Schemas["PlacementCheckRequest"]) {
  return call(api.POST("/api/admin/v1/marinas/{marinaId}/occupancies/check", { params: { path: { marinaId } }, body }));
}

export function searchOccupancy(api: Api, marinaId: string, body: Schemas["OccupancySearchRequest"]) {
  return call(api.POST("/api/admin/v1/marinas/{marinaId}/occupancies/search", { params: { path: { marinaId } }, body }));
}

/** Marks the planner's data stale after a write: the grid, the open detail, the day's movements. */
function useRefresh(marinaId: string) {
  const qc = useQueryClient();
  return () => qc.invalidateQueries({ queryKey: ["occupancy", marinaId] });
}

export function useMoveAllocation(api: Api, marinaId: string, key: ActionKey) {
  const refresh = useRefresh(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["MoveRequest"]) =>
      key.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/occupancies/move", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: refresh,
  });
}

export function useSwapAllocations(api: Api, marinaId: string, key: ActionKey) {
  const refresh = useRefresh(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["SwapRequest"]) =>
      key.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/occupancies/swap", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: refresh,
  });
}

export function useUndoMove(api: Api, marinaId: string, key: ActionKey) {
  const refresh = useRefresh(marinaId);
  return useMutation({
    mutationFn: (undoId: string) =>
      key.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/move-undo/{undoId}", {
            params: { path: { marinaId, undoId }, header: { "Idempotency-Key": k } },
          }),
        ),
      ),
    onSettled: refresh,
  });
}

export function useCreateBlock(api: Api, marinaId: string, key: ActionKey) {
  const refresh = useRefresh(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["BlockCreate"]) =>
      key.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/blocks", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: refresh,
  });
}

export function useMovements(api: Api, marinaId: string, mapId: string | undefined, date: string) {
  return useQuery({
    queryKey: ["occupancy", marinaId, "movements", mapId, date],
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/movements", { params: { path: { marinaId }, query: { date, map_id: mapId } } })),
    enabled: mapId !== undefined,
  });
}

export function useDeleteBlock(api: Api, marinaId: string) {
  const refresh = useRefresh(marinaId);
  return useMutation({
    mutationFn: (b: { id: string; version: number }) =>
      call(
        api.DELETE("/api/admin/v1/marinas/{marinaId}/blocks/{allocationId}", {
          params: { path: { marinaId, allocationId: b.id }, header: { "If-Match": ifMatch(b.version) } },
        }),
      ),
    onSettled: refresh,
  });
}

export type Closure = Schemas["Closure"];
export type CompactionProposal = Schemas["CompactionProposal"];

/** The closures of the marina that overlap the nights shown. */
export function useClosures(api: Api, marinaId: string, from: string, to: string) {
  return useQuery({
    queryKey: ["occupancy", marinaId, "closures", from, to],
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/closures", { params: { path: { marinaId }, query: { from, to } } })),
    placeholderData: keepPreviousData,
  });
}

export function useCreateClosure(api: Api, marinaId: string, key: ActionKey) {
  const refresh = useRefresh(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["ClosureCreate"]) =>
      key.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/closures", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: refresh,
  });
}

export function useDeleteClosure(api: Api, marinaId: string) {
  const refresh = useRefresh(marinaId);
  return useMutation({
    mutationFn: (c: { id: string; version: number }) =>
      call(
        api.DELETE("/api/admin/v1/marinas/{marinaId}/closures/{closureId}", {
          params: { path: { marinaId, closureId: c.id }, header: { "If-Match": ifMatch(c.version) } },
        }),
      ),
    onSettled: refresh,
  });
}

/** Asks where the vessels of a linear area would lie packed towards its start; nothing is written. */
export function useProposeCompaction(api: Api, marinaId: string) {
  return useMutation({
    mutationFn: (v: { areaId: string; from: string; to: string }) =>
      call(
        api.POST("/api/admin/v1/marinas/{marinaId}/dynamic-areas/{areaId}/compact", {
          params: { path: { marinaId, areaId: v.areaId } },
          body: { from: v.from, to: v.to },
        }),
      ),
  });
}

export function useSaveAreaLayout(api: Api, marinaId: string, key: ActionKey) {
  const refresh = useRefresh(marinaId);
  return useMutation({
    mutationFn: (v: { areaId: string; body: Schemas["AreaLayoutSave"] }) =>
      key.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/dynamic-areas/{areaId}/layout", {
            params: { path: { marinaId, areaId: v.areaId }, header: { "Idempotency-Key": k } },
            body: v.body,
          }),
        ),
      ),
    onSettled: refresh,
  });
}

export type Release = Schemas["Release"];

/** Gives nights of a contract stay back for resale while its holder is away. */
export function useCreateRelease(api: Api, marinaId: string, key: ActionKey) {
  const refresh = useRefresh(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["ReleaseCreate"]) =>
      key.run((k) =>
        call(api.POST("/api/admin/v1/marinas/{marinaId}/releases", { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body })),
      ),
    // The stay and the grid refresh behind the answer; the desk does not wait for them.
    onSettled: () => void refresh(),
  });
}

/** Takes a whole release back (the holder returns): the nights not resold go back to the stay. */
export function useRevokeRelease(api: Api, marinaId: string, key: ActionKey) {
  const refresh = useRefresh(marinaId);
  return useMutation({
    mutationFn: (r: { id: string; version: number }) =>
      key.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/releases/{releaseId}/revoke", {
            params: { path: { marinaId, releaseId: r.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(r.version) } },
          }),
        ),
      ),
    // The stay and the grid refresh behind the answer; the desk does not wait for them.
    onSettled: () => void refresh(),
  });
}

export type OccupancySettings = Schemas["OccupancySettings"];

export function useOccupancySettings(api: Api, marinaId: string, enabled: boolean) {
  return useQuery({
    queryKey: ["occupancy", marinaId, "settings"],
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/occupancy-settings", { params: { path: { marinaId } } })),
    enabled,
  });
}

export function useUpdateOccupancySettings(api: Api, marinaId: string) {
  const refresh = useRefresh(marinaId);
  return useMutation({
    mutationFn: (v: { version: number; body: Schemas["OccupancySettingsUpdate"] }) =>
      call(
        api.PUT("/api/admin/v1/marinas/{marinaId}/occupancy-settings", {
          params: { path: { marinaId }, header: { "If-Match": ifMatch(v.version) } },
          body: v.body,
        }),
      ),
    onSettled: () => void refresh(),
  });
}
