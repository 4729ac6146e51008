// The harbour's reads: the marina's maps, one map's document, its day view and the placement
// search. Keys start with the live stream's families: "map" for documents and lists (the
// "map.changed" topic), "occupancy" for what lies on the water (the "occupancy.changed" topic).
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { call, type Api, type Schemas } from "@vorlo/shared/api/client";

export type MapSummary = Schemas["MapSummary"];
export type MapDocument = Schemas["MapDocument"];
export type Berth = Schemas["Berth"];
export type Structure = Schemas["Structure"];
export type DayView = Schemas["DayView"];
export type DayElement = Schemas["DayElement"];
export type HarborSettings = Schemas["HarborSettings"];

export const harbourKeys = {
  maps: (marinaId: string) => ["map", marinaId, "list"] as const,
  map: (marinaId: string, mapId: string) => ["map", marinaId, "document", mapId] as const,
  day: (marinaId: string, mapId: string, date: string) => ["occupancy", marinaId, "day", mapId, date] as const,
  fits: (marinaId: string, mapId: string, date: string, loaCm: number, beamCm: number) =>
    ["occupancy", marinaId, "fits", mapId, date, loaCm, beamCm] as const,
  settings: (marinaId: string) => ["map", marinaId, "settings"] as const,
};

export function useMaps(api: Api, marinaId: string) {
  return useQuery({
    queryKey: harbourKeys.maps(marinaId),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/maps", { params: { path: { marinaId } } })),
  });
}

export function useMapDocument(api: Api, marinaId: string, mapId: string | undefined) {
  return useQuery({
    queryKey: harbourKeys.map(marinaId, mapId ?? ""),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/maps/{mapId}", { params: { path: { marinaId, mapId: mapId ?? "" } } })),
    enabled: mapId !== undefined,
    staleTime: 5 * 60_000,
  });
}

export function useMapDay(api: Api, marinaId: string, mapId: string | undefined, date: string | undefined) {
  return useQuery({
    queryKey: harbourKeys.day(marinaId, mapId ?? "", date ?? ""),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/maps/{mapId}/day", {
          params: { path: { marinaId, mapId: mapId ?? "" }, query: { date } },
        }),
      ),
    enabled: mapId !== undefined && date !== undefined,
    // Another day keeps the picture of the last one until its own arrives: nothing jumps.
    placeholderData: keepPreviousData,
    // The stream marks this stale on "occupancy" events; arrivals, contracts and vessels change
    // it under other topics, which a slow poll of the open map catches up with.
    refetchInterval: 120_000,
  });
}

/** The most berths one search is asked for: more than any water map holds. */
export const SEARCH_LIMIT = 2000;

/**
 * The berths of a map where a boat of that length and beam can stay the night of `date`, as
 * the server's placement search finds them (one berth for the whole night, no chaining).
 */
export function useFittingBerths(
  api: Api,
  marinaId: string,
  mapId: string | undefined,
  date: string | undefined,
  size: { loaCm: number; beamCm: number } | undefined,
) {
  return useQuery({
    queryKey: harbourKeys.fits(marinaId, mapId ?? "", date ?? "", size?.loaCm ?? 0, size?.beamCm ?? 0),
    queryFn: async () => {
      const result = await call(
        api.POST("/api/admin/v1/marinas/{marinaId}/occupancies/search", {
          params: { path: { marinaId } },
          body: {
            purpose: "transit",
            vessel: { loa_cm: size?.loaCm ?? 0, beam_cm: size?.beamCm ?? 0 },
            arrival: date ?? "",
            departure: nextDay(date ?? ""),
            resource_types: ["berth"],
            max_segments: 0,
            limit: SEARCH_LIMIT,
          },
        }),
      );
      return fittingOnMap(result, mapId ?? "");
    },
    enabled: mapId !== undefined && date !== undefined && size !== undefined,
    placeholderData: keepPreviousData,
  });
}

/** The berth ids of a search's one-berth solutions that lie on the map. */
export function fittingOnMap(result: Schemas["OccupancySearchResult"], mapId: string): Set<string> {
  const ids = new Set<string>();
  for (const s of result.solutions) {
    const seg = s.segments.length === 1 ? s.segments[0] : undefined;
    if (seg !== undefined && seg.resource_type === "berth" && seg.map_id === mapId && s.fit.ok) ids.add(seg.resource_id);
  }
  return ids;
}

export function useHarborSettings(api: Api, marinaId: string) {
  return useQuery({
    queryKey: harbourKeys.settings(marinaId),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/harbor-settings", { params: { path: { marinaId } } })),
  });
}

/** The civil date after `date` (YYYY-MM-DD), across months and years. */
export function nextDay(date: string): string {
  return addDays(date, 1);
}

export function addDays(date: string, days: number): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (m === null) return date;
  const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]) + days));
  return d.toISOString().slice(0, 10);
}
