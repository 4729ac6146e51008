// The operations of the registry's office pages: the work list, the imports, merging and
// anonymising customers, and the audit log. Kept apart from api.ts, which the console's shell
// loads for its search, so these travel with their pages.
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, ifMatch, type Schemas } from "@vorlo/shared/api/client";
import type { ActionKey } from "@vorlo/shared/api/idempotency";
import type { Scope } from "./api";
import { WORK_STATUS_VALUES } from "./search";


export type WorkItem = Schemas["WorkItem"];
export type WorkItemKind = Schemas["WorkItemKind"];
export type WorkItemStatus = Schemas["WorkItemStatus"];
export const WORK_KINDS: readonly WorkItemKind[] = [
  "deadline",
  "reminder_approval",
  "charges_to_export",
  "payment_failed",
  "late_payment",
  "overpayment",
  "sepa_failed",
  "billing_item_missing",
  "billing_target_mismatch",
  "arrears_paid",
  "dispute",
  "capture_failed",
  "channel_modify",
];
export const WORK_STATUSES: readonly WorkItemStatus[] = WORK_STATUS_VALUES;

export function useWorklist({ api, marinaId }: Scope, f: { kind?: WorkItemKind; status?: WorkItemStatus; assignee_user_id?: string; cursor?: string }) {
  return useQuery({
    queryKey: ["worklist", "list", marinaId, f],
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/worklist", { params: { path: { marinaId }, query: { ...f, limit: 50 } } })),
    placeholderData: keepPreviousData,
  });
}

/** Saves a work item's status (and, when given, its assignee), the item named by its source. */
export function useUpdateWorkItem({ api, marinaId }: Scope) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ item, status, assignee }: { item: WorkItem; status: WorkItemStatus; assignee?: string | null }) =>
      call(
        api.PATCH("/api/admin/v1/marinas/{marinaId}/worklist/{sourceType}/{sourceId}", {
          params: { path: { marinaId, sourceType: item.source_type, sourceId: item.source_id } },
          body: assignee === undefined ? { status } : { status, assignee_user_id: assignee },
        }),
      ),
    onSettled: () => {
      void qc.invalidateQueries({ queryKey: ["worklist"] });
      void qc.invalidateQueries({ queryKey: ["deadline"] });
    },
  });
}

export function useMembers({ api, marinaId }: Scope) {
  return useQuery({
    queryKey: ["members", marinaId],
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/members", { params: { path: { marinaId } } })),
    staleTime: 5 * 60_000,
  });
}

export type ImportEntity = Schemas["ImportEntity"];
export type ImportRun = Schemas["ImportRun"];
export type ImportReport = Schemas["ImportReport"];
export type ImportInput = Schemas["ImportInput"];

export function useImports({ api, marinaId }: Scope, cursor: string | undefined) {
  return useQuery({
    queryKey: ["import", "list", marinaId, cursor],
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/imports", { params: { path: { marinaId }, query: { cursor, limit: 20 } } })),
    placeholderData: keepPreviousData,
  });
}

/** Checks (dry run) or applies a file; each user action keeps its own key so a retry runs once. */
export function useRunImport({ api, marinaId }: Scope, key: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (body: ImportInput) =>
      key.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/imports", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: (_r, _e, body) => {
      void qc.invalidateQueries({ queryKey: ["import"] });
      if (!body.dry_run) {
        void qc.invalidateQueries({ queryKey: ["customer"] });
        void qc.invalidateQueries({ queryKey: ["vessel"] });
        void qc.invalidateQueries({ queryKey: ["deadline"] });
      }
    },
  });
}

export function useUndoImport({ api, marinaId }: Scope) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (run: ImportRun) =>
      call(
        api.POST("/api/admin/v1/marinas/{marinaId}/imports/{importRunId}/undo", {
          params: { path: { marinaId, importRunId: run.id }, header: { "If-Match": ifMatch(run.version) } },
        }),
      ),
    onSettled: () => {
      for (const k of ["import", "customer", "vessel", "deadline"]) void qc.invalidateQueries({ queryKey: [k] });
    },
  });
}

export function useCustomer({ api, marinaId }: Scope, customerId: string | undefined) {
  return useQuery({
    queryKey: ["customer", "one", marinaId, customerId],
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/customers/{customerId}", {
          params: { path: { marinaId, customerId: customerId! } },
        }),
      ),
    enabled: customerId !== undefined,
  });
}

/** Merges `sourceIds` into `targetId`, which survives; `version` is the target's as shown. */
export function useMergeCustomers({ api, marinaId }: Scope) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ targetId: customerId, version, sourceIds }: { targetId: string; version: number; sourceIds: string[] }) =>
      call(
        api.POST("/api/admin/v1/marinas/{marinaId}/customers/{customerId}/merge", {
          params: { path: { marinaId, customerId }, header: { "If-Match": ifMatch(version) } },
          body: { source_ids: sourceIds },
        }),
      ),
    onSettled: () => {
      for (const k of ["customer", "vessel", "deadline", "document"]) void qc.invalidateQueries({ queryKey: [k] });
    },
  });
}

export function useAnonymizeCustomer({ api, marinaId }: Scope, customerId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async () => {
      await call(
        api.POST("/api/admin/v1/marinas/{marinaId}/customers/{customerId}/anonymize", {
          params: { path: { marinaId, customerId } },
          body: { confirm: true },
        }),
      );
    },
    onSettled: () => void qc.invalidateQueries({ queryKey: ["customer"] }),
  });
}

export type AuditEntry = Schemas["AuditEntry"];

export interface AuditFilters {
  entity_type?: string;
  entity_id?: string;
  actor_id?: string;
  from?: string;
  to?: string;
  cursor?: string;
}

export function useAuditLog({ api, marinaId }: Scope, f: AuditFilters) {
  return useQuery({
    queryKey: ["audit", "list", marinaId, f],
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/audit-log", { params: { path: { marinaId }, query: { ...f, limit: 50 } } })),
    placeholderData: keepPreviousData,
  });
}


export type VesselInput = Schemas["VesselInput"];
export type VesselPartyInput = Schemas["VesselPartyInput"];
export type VesselPartyRole = Schemas["VesselPartyRole"];
export const PARTY_ROLES: readonly VesselPartyRole[] = ["owner", "operator", "skipper", "billing", "contact"];

export function useCreateVessel({ api, marinaId }: Scope, key: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (body: VesselInput) =>
      key.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/vessels", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSuccess: () => {
      void qc.invalidateQueries({ queryKey: ["vessel"] });
      void qc.invalidateQueries({ queryKey: ["customer"] });
    },
  });
}

/** Replaces the vessel's owners and users in one go, with the version the dialog opened on. */
export function useReplaceParties({ api, marinaId }: Scope, vesselId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ version, parties }: { version: number; parties: VesselPartyInput[] }) =>
      call(
        api.PUT("/api/admin/v1/marinas/{marinaId}/vessels/{vesselId}/parties", {
          params: { path: { marinaId, vesselId }, header: { "If-Match": ifMatch(version) } },
          body: { parties },
        }),
      ),
    onSuccess: (v) => {
      qc.setQueryData(["vessel", "one", marinaId, vesselId], v);
      void qc.invalidateQueries({ queryKey: ["vessel"] });
      void qc.invalidateQueries({ queryKey: ["customer"] });
    },
  });
}

export function useRecordMeasurement({ api, marinaId }: Scope, vesselId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (body: Schemas["VesselMeasurementInput"]) =>
      call(
        api.POST("/api/admin/v1/marinas/{marinaId}/vessels/{vesselId}/measurements", {
          params: { path: { marinaId, vesselId } },
          body,
        }),
      ),
    onSuccess: (v) => {
      qc.setQueryData(["vessel", "one", marinaId, vesselId], v);
      void qc.invalidateQueries({ queryKey: ["vessel"] });
      void qc.invalidateQueries({ queryKey: ["audit"] });
    },
  });
}

export type DeadlinePolicy = Schemas["DeadlinePolicy"];
export type DeadlineChannel = Schemas["DeadlineChannel"];
export const DEADLINE_CHANNELS: readonly DeadlineChannel[] = ["panel", "customer_email", "office_email"];

export function useDeadlinePolicies({ api, marinaId }: Scope) {
  return useQuery({
    queryKey: ["deadline", "policies", marinaId],
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/deadline-policies", { params: { path: { marinaId } } })),
  });
}

export function useReplaceDeadlinePolicies({ api, marinaId }: Scope) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (items: DeadlinePolicy[]) =>
      call(api.PUT("/api/admin/v1/marinas/{marinaId}/deadline-policies", { params: { path: { marinaId } }, body: { items } })),
    onSuccess: (list) => {
      qc.setQueryData(["deadline", "policies", marinaId], list);
      void qc.invalidateQueries({ queryKey: ["deadline"] });
    },
  });
}

/** Brings the deadlines up to date with their sources now, instead of at the night's run. */
export function useSyncDeadlines({ api, marinaId }: Scope) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: () => call(api.POST("/api/admin/v1/marinas/{marinaId}/deadlines/sync", { params: { path: { marinaId } } })),
    onSettled: () => {
      void qc.invalidateQueries({ queryKey: ["deadline"] });
      void qc.invalidateQueries({ queryKey: ["worklist"] });
      void qc.invalidateQueries({ queryKey: ["customer", "overview"] });
    },
  });
}

export type ConsentKind = Schemas["ConsentKind"];
export const CONSENT_KINDS: readonly ConsentKind[] = ["terms", "privacy", "marketing", "third_party"];

/** Records what the customer granted or refused at the desk, under the policy version shown. */
export function useRecordConsent({ api, marinaId }: Scope, customerId: string, key: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (body: Schemas["ConsentInput"]) =>
      key.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/customers/{customerId}/consents", {
            params: { path: { marinaId, customerId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: () => void qc.invalidateQueries({ queryKey: ["customer", "overview", marinaId, customerId] }),
  });
}
