// The upkeep operations: equipment, maintenance plans and tasks with their files, and the
// utilities meters, readings, consumptions and charging run. Query keys begin with the live
// stream's families, "maintenance" and "utilities".
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";
import type { ActionKey } from "@vorlo/shared/api/idempotency";

export type MaintenanceTask = Schemas["MaintenanceTask"];
export type Equipment = Schemas["Equipment"];
export type MaintenancePlan = Schemas["MaintenancePlan"];
export type UtilityMeter = Schemas["UtilityMeter"];
export type MeterReading = Schemas["MeterReading"];
export type UtilityConsumption = Schemas["UtilityConsumption"];
export type UtilityChargeRunResult = Schemas["UtilityChargeRunResult"];

const PAGE = 50;
const m = (marinaId: string, ...rest: unknown[]) => ["maintenance", marinaId, ...rest];
const u = (marinaId: string, ...rest: unknown[]) => ["utilities", marinaId, ...rest];

export function useTasks(api: Api, marinaId: string, f: { status?: Schemas["MaintenanceTaskStatus"]; cursor?: string; limit?: number }) {
  return useQuery({
    queryKey: m(marinaId, "tasks", f),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/maintenance/tasks", {
          params: { path: { marinaId }, query: { status: f.status, cursor: f.cursor, limit: f.limit ?? PAGE } },
        }),
      ),
    placeholderData: keepPreviousData,
  });
}

export function useTask(api: Api, marinaId: string, taskId: string | undefined) {
  return useQuery({
    queryKey: m(marinaId, "task", taskId),
    enabled: taskId !== undefined,
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/maintenance/tasks/{taskId}", {
          params: { path: { marinaId, taskId: taskId as string } },
        }),
      ),
  });
}

export function useCreateTask(api: Api, marinaId: string, action: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (body: Schemas["MaintenanceTaskCreate"]) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/maintenance/tasks", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: () => qc.invalidateQueries({ queryKey: m(marinaId) }),
  });
}

export type TaskStep =
  | { step: "schedule"; body: Schemas["MaintenanceScheduleInput"] }
  | { step: "start" }
  | { step: "complete"; body: Schemas["MaintenanceCompleteInput"] }
  | { step: "release"; body: Schemas["MaintenanceReleaseInput"] }
  | { step: "cancel"; body: Schemas["MaintenanceCancelInput"] };

/** A task's next state: scheduled, started, completed, released or cancelled. */
export function useTaskStep(api: Api, marinaId: string, action: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ task, s }: { task: MaintenanceTask; s: TaskStep }) => {
      const path = { marinaId, taskId: task.id };
      const header = { "If-Match": ifMatch(task.version) };
      switch (s.step) {
        case "schedule":
          return call(api.POST("/api/admin/v1/marinas/{marinaId}/maintenance/tasks/{taskId}/schedule", { params: { path, header }, body: s.body }));
        case "start":
          return call(api.POST("/api/admin/v1/marinas/{marinaId}/maintenance/tasks/{taskId}/start", { params: { path, header } }));
        case "complete":
          return action.run((k) =>
            call(
              api.POST("/api/admin/v1/marinas/{marinaId}/maintenance/tasks/{taskId}/complete", {
                params: { path, header: { "Idempotency-Key": k } },
                body: s.body,
              }),
            ),
          );
        case "release":
          return call(api.POST("/api/admin/v1/marinas/{marinaId}/maintenance/tasks/{taskId}/release", { params: { path, header }, body: s.body }));
        case "cancel":
          return call(api.POST("/api/admin/v1/marinas/{marinaId}/maintenance/tasks/{taskId}/cancel", { params: { path, header }, body: s.body }));
      }
    },
    onSettled: () => qc.invalidateQueries({ queryKey: m(marinaId) }),
  });
}

/** The media types the server takes as photos (of a task, of a meter). */
export const PHOTO_TYPES = ["image/jpeg", "image/png"] as const;

export function useUploadTaskFile(api: Api, marinaId: string, action: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ taskId, file }: { taskId: string; file: File }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/maintenance/tasks/{taskId}/files", {
            params: { path: { marinaId, taskId }, header: { "Idempotency-Key": k } },
            body: file as never,
            bodySerializer: (b: unknown) => b as BodyInit,
            headers: { "Content-Type": file.type },
          }),
        ),
      ),
    onSettled: () => qc.invalidateQueries({ queryKey: m(marinaId) }),
  });
}

export async function taskFileLink(api: Api, marinaId: string, taskId: string, fileId: string): Promise<string> {
  const link = await call(
    api.GET("/api/admin/v1/marinas/{marinaId}/maintenance/tasks/{taskId}/files/{fileId}/link", {
      params: { path: { marinaId, taskId, fileId } },
    }),
  );
  return link.url;
}

export function useEquipment(api: Api, marinaId: string, cursor: string | undefined) {
  return useQuery({
    queryKey: m(marinaId, "equipment", cursor),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/equipment", { params: { path: { marinaId }, query: { cursor, limit: PAGE } } })),
    placeholderData: keepPreviousData,
  });
}

export function useCreateEquipment(api: Api, marinaId: string, action: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (body: Schemas["EquipmentInput"]) =>
      action.run((k) =>
        call(api.POST("/api/admin/v1/marinas/{marinaId}/equipment", { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body })),
      ),
    onSettled: () => qc.invalidateQueries({ queryKey: m(marinaId, "equipment") }),
  });
}

export function usePlans(api: Api, marinaId: string, cursor: string | undefined) {
  return useQuery({
    queryKey: m(marinaId, "plans", cursor),
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/maintenance/plans", { params: { path: { marinaId }, query: { cursor, limit: PAGE } } })),
    placeholderData: keepPreviousData,
  });
}

export function useMeters(api: Api, marinaId: string, f: { q?: string; cursor?: string; pedestal?: string }) {
  return useQuery({
    queryKey: u(marinaId, "meters", f),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/utility-meters", {
          params: { path: { marinaId }, query: { q: f.q || undefined, cursor: f.cursor, active: true, limit: PAGE, pedestal_id: f.pedestal } },
        }),
      ),
    placeholderData: keepPreviousData,
  });
}

export function useReadings(api: Api, marinaId: string, f: { status?: Schemas["MeterReadingStatus"]; cursor?: string }) {
  return useQuery({
    queryKey: u(marinaId, "readings", f),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/meter-readings", {
          params: { path: { marinaId }, query: { status: f.status, cursor: f.cursor, limit: PAGE } },
        }),
      ),
    placeholderData: keepPreviousData,
  });
}

/** Records a reading, then sends its photo when one was taken. */
export function useRecordReading(api: Api, marinaId: string, action: ActionKey, photoAction: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async ({ body, photo }: { body: Schemas["MeterReadingCreate"]; photo: File | null }) => {
      const reading = await action.run((k) =>
        call(api.POST("/api/admin/v1/marinas/{marinaId}/meter-readings", { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body })),
      );
      if (photo === null) return { reading, photoFailed: undefined };
      try {
        await photoAction.run((k) =>
          call(
            api.POST("/api/admin/v1/marinas/{marinaId}/meter-readings/{readingId}/photo", {
              params: { path: { marinaId, readingId: reading.id }, header: { "Idempotency-Key": k } },
              body: photo as never,
              bodySerializer: (b: unknown) => b as BodyInit,
              headers: { "Content-Type": photo.type },
            }),
          ),
        );
        return { reading, photoFailed: undefined };
      } catch (err) {
        // The reading is stored: a failed photo must not make it look lost.
        return { reading, photoFailed: err };
      }
    },
    onSettled: () => qc.invalidateQueries({ queryKey: u(marinaId) }),
  });
}

export async function readingPhotoLink(api: Api, marinaId: string, readingId: string): Promise<string> {
  const link = await call(api.GET("/api/admin/v1/marinas/{marinaId}/meter-readings/{readingId}/photo", { params: { path: { marinaId, readingId } } }));
  return link.url;
}

export function useReadingStep(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ reading, step, reason }: { reading: MeterReading; step: "confirm" | "void"; reason?: string }) => {
      const params = { path: { marinaId, readingId: reading.id }, header: { "If-Match": ifMatch(reading.version) } };
      return step === "confirm"
        ? call(api.POST("/api/admin/v1/marinas/{marinaId}/meter-readings/{readingId}/confirm", { params }))
        : call(api.POST("/api/admin/v1/marinas/{marinaId}/meter-readings/{readingId}/void", { params, body: { reason: reason ?? "" } }));
    },
    onSettled: () => qc.invalidateQueries({ queryKey: u(marinaId) }),
  });
}

export function useConsumptions(api: Api, marinaId: string, f: { status?: Schemas["UtilityConsumptionStatus"]; cursor?: string; limit?: number }) {
  return useQuery({
    queryKey: u(marinaId, "consumptions", f),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/utility-consumptions", {
          params: { path: { marinaId }, query: { status: f.status, cursor: f.cursor, limit: f.limit ?? PAGE } },
        }),
      ),
    placeholderData: keepPreviousData,
  });
}

export function useConsumptionStep(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (a: { c: UtilityConsumption; step: "exclude"; reason: string } | { c: UtilityConsumption; step: "assign"; contractId: string }) => {
      const params = { path: { marinaId, consumptionId: a.c.id }, header: { "If-Match": ifMatch(a.c.version) } };
      return a.step === "exclude"
        ? call(api.POST("/api/admin/v1/marinas/{marinaId}/utility-consumptions/{consumptionId}/exclude", { params, body: { reason: a.reason } }))
        : call(api.POST("/api/admin/v1/marinas/{marinaId}/utility-consumptions/{consumptionId}/assign", { params, body: { contract_id: a.contractId } }));
    },
    onSettled: () => qc.invalidateQueries({ queryKey: u(marinaId) }),
  });
}

export function useChargeRun(api: Api, marinaId: string, action: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: () =>
      action.run((k) =>
        call(api.POST("/api/admin/v1/marinas/{marinaId}/utility-charges/run", { params: { path: { marinaId }, header: { "Idempotency-Key": k } } })),
      ),
    onSettled: () => {
      void qc.invalidateQueries({ queryKey: u(marinaId) });
      void qc.invalidateQueries({ queryKey: ["billing"] });
    },
  });
}

/** Berths whose code matches what was typed, for choosing the element of a task. */
export function useBerthChoices(api: Api, marinaId: string, q: string) {
  return useQuery({
    queryKey: ["maintenance", marinaId, "berth-choices", q],
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/berths", { params: { path: { marinaId }, query: { q: q || undefined, limit: 20 } } })),
    placeholderData: keepPreviousData,
  });
}

export function useUtilitySettings(api: Api, marinaId: string) {
  return useQuery({
    queryKey: u(marinaId, "settings"),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/utility-settings", { params: { path: { marinaId } } })),
  });
}

export function useSaveUtilitySettings(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ version, body }: { version: number; body: Schemas["UtilitySettingsInput"] }) =>
      call(api.PUT("/api/admin/v1/marinas/{marinaId}/utility-settings", { params: { path: { marinaId }, header: { "If-Match": ifMatch(version) } }, body })),
    onSettled: () => qc.invalidateQueries({ queryKey: u(marinaId, "settings") }),
  });
}

/** Contracts in force on a night whose code or customer matches what was typed. */
export function useContractChoices(api: Api, marinaId: string, q: string, activeOn: string | undefined) {
  return useQuery({
    queryKey: ["utilities", marinaId, "contract-choices", q, activeOn],
    enabled: activeOn !== undefined,
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/contracts", { params: { path: { marinaId }, query: { q: q || undefined, active_on: activeOn, limit: 20 } } })),
    placeholderData: keepPreviousData,
  });
}

/** The harbour's pedestals, where the meters stand: the pedestals of the marina's water maps. */
export function usePedestals(api: Api, marinaId: string) {
  return useQuery({
    queryKey: ["map", marinaId, "pedestals"],
    queryFn: async () => {
      const maps = await call(api.GET("/api/admin/v1/marinas/{marinaId}/maps", { params: { path: { marinaId } } }));
      const water = maps.items.filter((m) => m.kind === "water");
      const full = await Promise.all(water.map((m) => call(api.GET("/api/admin/v1/marinas/{marinaId}/maps/{mapId}", { params: { path: { marinaId, mapId: m.id } } }))));
      return full.map((m) => ({ id: m.id, width: m.width_cm, height: m.height_cm, pedestals: m.pedestals }));
    },
    staleTime: 60_000,
  });
}
