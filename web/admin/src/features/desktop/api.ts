// The desktop edition's own operations (answered on the computer's loopback only) and its
// peripherals bridge.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, type Api, type Schemas } from "@vorlo/shared/api/client";

export type DesktopStatus = Schemas["DesktopStatus"];
export type DesktopSettings = Schemas["DesktopSettings"];
export type LanStatus = Schemas["LanStatus"];
export type DesktopBackupList = Schemas["DesktopBackupList"];
export type PeripheralSettings = Schemas["PeripheralSettings"];
export type BridgeStatus = Schemas["BridgeStatus"];

export const keys = {
  status: ["desktop", "status"] as const,
  settings: ["desktop", "settings"] as const,
  lan: ["desktop", "lan"] as const,
  backups: ["desktop", "backups"] as const,
  peripherals: ["desktop", "peripherals"] as const,
  bridge: ["desktop", "bridge"] as const,
};

export function useDesktopStatus(api: Api) {
  return useQuery({ queryKey: keys.status, queryFn: () => call(api.GET("/api/desktop/v1/status")), retry: false });
}

export function useDesktopSettings(api: Api, enabled: boolean) {
  return useQuery({ queryKey: keys.settings, enabled, queryFn: () => call(api.GET("/api/desktop/v1/settings")) });
}

export function useUpdateDesktopSettings(api: Api) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (body: Schemas["DesktopSettingsPatch"]) => call(api.PATCH("/api/desktop/v1/settings", { body })),
    onSuccess: (s) => qc.setQueryData(keys.settings, s),
  });
}

export function useLan(api: Api, enabled: boolean) {
  return useQuery({ queryKey: keys.lan, enabled, queryFn: () => call(api.GET("/api/desktop/v1/lan")) });
}

export function useSetLan(api: Api) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (body: Schemas["LanUpdate"]) => call(api.PUT("/api/desktop/v1/lan", { body })),
    onSuccess: (s) => qc.setQueryData(keys.lan, s),
  });
}

export function useRotateLanCertificate(api: Api) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (all: boolean) => call(api.POST("/api/desktop/v1/lan/certificate", { body: { all } })),
    onSuccess: (s) => qc.setQueryData(keys.lan, s),
  });
}

export function useBackups(api: Api, enabled: boolean) {
  return useQuery({ queryKey: keys.backups, enabled, queryFn: () => call(api.GET("/api/desktop/v1/backups")) });
}

export function createBackup(api: Api, key: string) {
  return call(api.POST("/api/desktop/v1/backups", { params: { header: { "Idempotency-Key": key } }, body: {} }));
}

export function restoreBackup(api: Api, backupId: string) {
  return call(api.POST("/api/desktop/v1/backups/{backupId}/restore", { params: { path: { backupId } }, body: {} }));
}

const gzip = { bodySerializer: (b: unknown) => b as BodyInit, headers: { "Content-Type": "application/gzip" } };

export function uploadRestore(api: Api, archive: File) {
  return call(api.POST("/api/desktop/v1/restore-upload", { body: archive as never, ...gzip }));
}

export function firstRunRestore(api: Api, token: string, archive: File) {
  return call(
    api.POST("/api/desktop/v1/first-run/restore", {
      params: { header: { "Vorlo-First-Run-Token": token } },
      body: archive as never,
      ...gzip,
    }),
  );
}

export function firstRun(api: Api, body: Schemas["DesktopFirstRunRequest"]) {
  return call(api.POST("/api/desktop/v1/first-run", { body }));
}

export function pairRemote(api: Api, body: Schemas["DesktopRemotePairRequest"]) {
  return call(api.POST("/api/desktop/v1/remote/pair", { body }));
}

export function revealSecretKey(api: Api, password: string) {
  return call(api.POST("/api/desktop/v1/secret-key/reveal", { body: { password } }));
}

export function usePeripherals(api: Api, enabled: boolean) {
  return useQuery({ queryKey: keys.peripherals, enabled, queryFn: () => call(api.GET("/api/desktop/v1/peripherals")) });
}

export function useUpdatePeripherals(api: Api) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (body: PeripheralSettings) => call(api.PUT("/api/desktop/v1/peripherals", { body })),
    onSuccess: (s) => {
      qc.setQueryData(keys.peripherals, s);
      void qc.invalidateQueries({ queryKey: keys.bridge });
    },
  });
}

export function useBridgeStatus(api: Api, enabled: boolean) {
  return useQuery({ queryKey: keys.bridge, enabled, queryFn: () => call(api.GET("/api/bridge/v1/status")) });
}

export function testPeripheral(api: Api, device: string) {
  return call(api.POST("/api/bridge/v1/test", { body: { device } }));
}

/** The next code the scanner reads, or null when none came within `timeout` seconds. */
export async function nextScan(api: Api, timeout: number): Promise<string | null> {
  const r = await call(api.GET("/api/bridge/v1/scanner/next", { params: { query: { timeout } }, parseAs: "text" }));
  if (!r) return null;
  return (JSON.parse(r as string) as Schemas["BridgeScan"]).text;
}
