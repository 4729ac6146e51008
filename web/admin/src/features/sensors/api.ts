// The sensor operations: devices, gateways and sources with their keys, a device's history, the
// watch (what sensors see against what occupancy expects), alerts and the settings. Query keys
// begin with "sensor", the live stream's family.
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";
import type { ActionKey } from "@vorlo/shared/api/idempotency";

export type SensorDevice = Schemas["SensorDevice"];
export type SensorGateway = Schemas["SensorGateway"];
export type SensorSource = Schemas["SensorSource"];
export type SensorMapEntry = Schemas["SensorMapEntry"];
export type SensorAlert = Schemas["SensorAlert"];
export type SensorHistory = Schemas["SensorHistory"];
export type SensorSettings = Schemas["SensorSettings"];
export type SensorAlertAction = Schemas["SensorAlertAction"];

const key = (marinaId: string, ...rest: unknown[]) => ["sensor", marinaId, ...rest];

export function useSensorMap(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "map"),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/sensors/map", { params: { path: { marinaId } } })),
  });
}

export function useAlerts(api: Api, marinaId: string, status: Schemas["SensorAlertStatusFilter"] | undefined, cursor: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "alerts", status, cursor),
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/sensors/alerts", { params: { path: { marinaId }, query: { status, cursor, limit: 50 } } })),
    placeholderData: keepPreviousData,
  });
}

export function useAlertAction(api: Api, marinaId: string, action: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ alert, body }: { alert: SensorAlert; body: Schemas["SensorAlertActionInput"] }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/sensors/alerts/{sensorAlertId}/actions", {
            params: { path: { marinaId, sensorAlertId: alert.id }, header: { "If-Match": ifMatch(alert.version), "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: () => {
      void qc.invalidateQueries({ queryKey: key(marinaId) });
      void qc.invalidateQueries({ queryKey: ["maintenance"] });
      void qc.invalidateQueries({ queryKey: ["occupancy"] });
    },
  });
}

export function useDevices(api: Api, marinaId: string, cursor: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "devices", cursor),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/sensors/devices", { params: { path: { marinaId }, query: { cursor, limit: 50 } } })),
    placeholderData: keepPreviousData,
  });
}

export function useGateways(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "gateways"),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/sensors/gateways", { params: { path: { marinaId } } })),
  });
}

export function useSources(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "sources"),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/sensors/sources", { params: { path: { marinaId } } })),
  });
}

export function usePollSource(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (s: SensorSource) =>
      call(api.POST("/api/admin/v1/marinas/{marinaId}/sensors/sources/{sensorSourceId}/poll", { params: { path: { marinaId, sensorSourceId: s.id } } })),
    onSettled: () => qc.invalidateQueries({ queryKey: key(marinaId, "sources") }),
  });
}

export function useDeviceHistory(api: Api, marinaId: string, deviceId: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "history", deviceId),
    enabled: deviceId !== undefined,
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/sensors/devices/{sensorDeviceId}/history", {
          params: { path: { marinaId, sensorDeviceId: deviceId as string }, query: { include_readings: true } },
        }),
      ),
  });
}

/** A key's rotation or revocation, of a device or a gateway. A rotation answers with the new key, once. */
export function useKeyStep(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async (a: { of: "device" | "gateway"; step: "rotate" | "revoke"; id: string; version: number }): Promise<string | undefined> => {
      const header = { "If-Match": ifMatch(a.version) };
      if (a.of === "device") {
        const path = { marinaId, sensorDeviceId: a.id };
        if (a.step === "rotate") {
          const r = await call(api.POST("/api/admin/v1/marinas/{marinaId}/sensors/devices/{sensorDeviceId}/rotate-key", { params: { path, header }, body: {} }));
          return r.key;
        }
        await call(api.POST("/api/admin/v1/marinas/{marinaId}/sensors/devices/{sensorDeviceId}/revoke-key", { params: { path, header }, body: {} }));
        return undefined;
      }
      const path = { marinaId, sensorGatewayId: a.id };
      if (a.step === "rotate") {
        const r = await call(api.POST("/api/admin/v1/marinas/{marinaId}/sensors/gateways/{sensorGatewayId}/rotate-key", { params: { path, header }, body: {} }));
        return r.key;
      }
      await call(api.POST("/api/admin/v1/marinas/{marinaId}/sensors/gateways/{sensorGatewayId}/revoke-key", { params: { path, header }, body: {} }));
      return undefined;
    },
    onSettled: () => qc.invalidateQueries({ queryKey: key(marinaId) }),
  });
}

export function useCreateGateway(api: Api, marinaId: string, action: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (body: Schemas["SensorGatewayInput"]) =>
      action.run((k) =>
        call(api.POST("/api/admin/v1/marinas/{marinaId}/sensors/gateways", { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body })),
      ),
    onSettled: () => qc.invalidateQueries({ queryKey: key(marinaId, "gateways") }),
  });
}

export function useSensorSettings(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "settings"),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/sensors/settings", { params: { path: { marinaId } } })),
  });
}

export function useSaveSensorSettings(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ version, body }: { version: number; body: Schemas["SensorSettingsInput"] }) =>
      call(api.PUT("/api/admin/v1/marinas/{marinaId}/sensors/settings", { params: { path: { marinaId }, header: { "If-Match": ifMatch(version) } }, body })),
    onSettled: () => qc.invalidateQueries({ queryKey: key(marinaId, "settings") }),
  });
}

/** A new device (answered with its first key, shown once) or a change of one. */
export function useSaveDevice(api: Api, marinaId: string, action: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async (
      a: { kind: "create"; body: Schemas["SensorDeviceInput"] } | { kind: "update"; device: SensorDevice; body: Schemas["SensorDevicePatch"] },
    ): Promise<{ device: SensorDevice; key?: string }> => {
      if (a.kind === "create") {
        return action.run((k) =>
          call(api.POST("/api/admin/v1/marinas/{marinaId}/sensors/devices", { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body: a.body })),
        );
      }
      const device = await call(
        api.PATCH("/api/admin/v1/marinas/{marinaId}/sensors/devices/{sensorDeviceId}", {
          params: { path: { marinaId, sensorDeviceId: a.device.id }, header: { "If-Match": ifMatch(a.device.version) } },
          body: a.body,
        }),
      );
      return { device };
    },
    onSettled: () => qc.invalidateQueries({ queryKey: key(marinaId) }),
  });
}

export function useUpdateGateway(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (a: { gateway: SensorGateway; body: Schemas["SensorGatewayPatch"] }) =>
      call(
        api.PATCH("/api/admin/v1/marinas/{marinaId}/sensors/gateways/{sensorGatewayId}", {
          params: { path: { marinaId, sensorGatewayId: a.gateway.id }, header: { "If-Match": ifMatch(a.gateway.version) } },
          body: a.body,
        }),
      ),
    onSettled: () => qc.invalidateQueries({ queryKey: key(marinaId, "gateways") }),
  });
}

export function useSaveSource(api: Api, marinaId: string, action: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (a: { kind: "create"; body: Schemas["SensorSourceInput"] } | { kind: "update"; source: SensorSource; body: Schemas["SensorSourcePatch"] }) =>
      a.kind === "create"
        ? action.run((k) =>
            call(api.POST("/api/admin/v1/marinas/{marinaId}/sensors/sources", { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body: a.body })),
          )
        : call(
            api.PATCH("/api/admin/v1/marinas/{marinaId}/sensors/sources/{sensorSourceId}", {
              params: { path: { marinaId, sensorSourceId: a.source.id }, header: { "If-Match": ifMatch(a.source.version) } },
              body: a.body,
            }),
          ),
    onSettled: () => qc.invalidateQueries({ queryKey: key(marinaId, "sources") }),
  });
}

/** Berths found by their code, for the place a device watches. */
export function useBerthSearch(api: Api, marinaId: string, q: string) {
  return useQuery({
    queryKey: ["sensor-berths", marinaId, q],
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/berths", { params: { path: { marinaId }, query: { q: q || undefined, limit: 20 } } })),
    placeholderData: keepPreviousData,
  });
}

/** A place a device can watch besides a berth: a linear dynamic area or a pedestal, from the marina's maps. */
export interface SensorPlace {
  type: "dynamic_area" | "pedestal";
  id: string;
  code: string;
  mapName: string;
  /** The area's length in centimetres; 0 for a pedestal. */
  lengthCm: number;
  /** A pedestal's socket codes. */
  sockets: string[];
}

export function useSensorPlaces(api: Api, marinaId: string, enabled: boolean) {
  return useQuery({
    // Outside the "sensor" family: the maps change seldom and not through the sensor events.
    queryKey: ["sensor-places", marinaId],
    enabled,
    staleTime: 60_000,
    queryFn: async (): Promise<SensorPlace[]> => {
      const maps = await call(api.GET("/api/admin/v1/marinas/{marinaId}/maps", { params: { path: { marinaId } } }));
      const docs = await Promise.all(maps.items.map((m) => call(api.GET("/api/admin/v1/marinas/{marinaId}/maps/{mapId}", { params: { path: { marinaId, mapId: m.id } } }))));
      const out: SensorPlace[] = [];
      for (const doc of docs) {
        const mapName = doc.name.it ?? doc.name.en ?? "";
        for (const a of doc.dynamic_areas ?? []) {
          if (a.id && a.kind === "linear" && a.active !== false) out.push({ type: "dynamic_area", id: a.id, code: a.code ?? "", mapName, lengthCm: (a.to_cm ?? 0) - (a.from_cm ?? 0), sockets: [] });
        }
        for (const p of doc.pedestals ?? []) if (p.id) out.push({ type: "pedestal", id: p.id, code: p.code ?? "", mapName, lengthCm: 0, sockets: (p.sockets ?? []).map((s) => s.code) });
      }
      return out.sort((x, y) => x.code.localeCompare(y.code));
    },
  });
}
