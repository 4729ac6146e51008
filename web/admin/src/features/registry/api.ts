// The registry's operations: customers, vessels and the records around them. Query keys begin
// with the live stream's families ("customer", "vessel", "document", "deadline"), so an event
// about a record makes its lists and pages stale on every desk.
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";
import type { ActionKey } from "@vorlo/shared/api/idempotency";
import { headerFileName } from "@vorlo/shared/api/upload";

export { CATEGORIES, HULL_TYPES, URGENCIES } from "./kinds";

export type Customer = Schemas["Customer"];
export type CustomerSummary = Schemas["CustomerSummary"];
export type CustomerInput = Schemas["CustomerInput"];
export type CustomerPatch = Schemas["CustomerPatch"];
export type CustomerCategory = Schemas["CustomerCategory"];
export type CustomerOverview = Schemas["CustomerOverview"];
export type Vessel = Schemas["Vessel"];
export type VesselSummary = Schemas["VesselSummary"];
export type VesselPatch = Schemas["VesselPatch"];
export type HullType = Schemas["HullType"];
export type Deadline = Schemas["Deadline"];
export type RegistryDocument = Schemas["Document"];


/** Where the registry works: the API and the marina of the page. */
export interface Scope {
  api: Api;
  marinaId: string;
}

export interface CustomerFilters {
  q?: string;
  category?: CustomerCategory;
  tag?: string;
  archived?: boolean;
  cursor?: string;
}

export function useCustomers({ api, marinaId }: Scope, f: CustomerFilters, limit = 50) {
  return useQuery({
    queryKey: ["customer", "list", marinaId, f, limit],
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/customers", {
          params: { path: { marinaId }, query: { ...f, q: f.q || undefined, tag: f.tag || undefined, limit } },
        }),
      ),
    placeholderData: keepPreviousData,
  });
}

export function useCustomerOverview({ api, marinaId }: Scope, customerId: string) {
  return useQuery({
    queryKey: ["customer", "overview", marinaId, customerId],
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/customers/{customerId}/overview", {
          params: { path: { marinaId, customerId } },
        }),
      ),
  });
}

export function useCreateCustomer({ api, marinaId }: Scope, key: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (body: CustomerInput) =>
      key.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/customers", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSuccess: () => void qc.invalidateQueries({ queryKey: ["customer", "list"] }),
  });
}

export function useUpdateCustomer({ api, marinaId }: Scope, customerId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ version, patch }: { version: number; patch: CustomerPatch }) =>
      call(
        api.PATCH("/api/admin/v1/marinas/{marinaId}/customers/{customerId}", {
          params: { path: { marinaId, customerId }, header: { "If-Match": ifMatch(version) } },
          body: patch,
        }),
      ),
    onSuccess: (customer) => {
      qc.setQueryData<CustomerOverview>(["customer", "overview", marinaId, customerId], (o) =>
        o === undefined ? o : { ...o, customer },
      );
      void qc.invalidateQueries({ queryKey: ["customer"] });
    },
  });
}

export function useArchiveCustomer({ api, marinaId }: Scope, customerId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async (archive: boolean) => {
      const path = { params: { path: { marinaId, customerId } } };
      if (archive) await call(api.POST("/api/admin/v1/marinas/{marinaId}/customers/{customerId}/archive", path));
      else await call(api.POST("/api/admin/v1/marinas/{marinaId}/customers/{customerId}/unarchive", path));
    },
    onSettled: () => void qc.invalidateQueries({ queryKey: ["customer"] }),
  });
}

export interface VesselFilters {
  q?: string;
  hull_type?: HullType;
  archived?: boolean;
  customer_id?: string;
  cursor?: string;
}

export function useVessels({ api, marinaId }: Scope, f: VesselFilters, limit = 50) {
  return useQuery({
    queryKey: ["vessel", "list", marinaId, f, limit],
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/vessels", {
          params: { path: { marinaId }, query: { ...f, q: f.q || undefined, limit } },
        }),
      ),
    placeholderData: keepPreviousData,
  });
}

export function useVessel({ api, marinaId }: Scope, vesselId: string) {
  return useQuery({
    queryKey: ["vessel", "one", marinaId, vesselId],
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/vessels/{vesselId}", { params: { path: { marinaId, vesselId } } })),
  });
}

export function useUpdateVessel({ api, marinaId }: Scope, vesselId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ version, patch }: { version: number; patch: VesselPatch }) =>
      call(
        api.PATCH("/api/admin/v1/marinas/{marinaId}/vessels/{vesselId}", {
          params: { path: { marinaId, vesselId }, header: { "If-Match": ifMatch(version) } },
          body: patch,
        }),
      ),
    onSuccess: (v) => {
      qc.setQueryData(["vessel", "one", marinaId, vesselId], v);
      void qc.invalidateQueries({ queryKey: ["vessel"] });
      void qc.invalidateQueries({ queryKey: ["customer", "overview"] });
    },
  });
}

export function useArchiveVessel({ api, marinaId }: Scope, vesselId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async (archive: boolean) => {
      const path = { params: { path: { marinaId, vesselId } } };
      if (archive) await call(api.POST("/api/admin/v1/marinas/{marinaId}/vessels/{vesselId}/archive", path));
      else await call(api.POST("/api/admin/v1/marinas/{marinaId}/vessels/{vesselId}/unarchive", path));
    },
    onSettled: () => {
      void qc.invalidateQueries({ queryKey: ["vessel"] });
      void qc.invalidateQueries({ queryKey: ["customer", "overview"] });
    },
  });
}

export function useDeadlines({ api, marinaId }: Scope, f: { customer_id?: string; vessel_id?: string }) {
  return useQuery({
    queryKey: ["deadline", "list", marinaId, f],
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/deadlines", {
          params: { path: { marinaId }, query: { ...f, status: "open", limit: 50 } },
        }),
      ),
  });
}

/** A signed link to a document's file, asked for at the moment of the download. */
export function documentFileUrl({ api, marinaId }: Scope, documentId: string) {
  return call(
    api.POST("/api/admin/v1/marinas/{marinaId}/documents/{documentId}/file-url", {
      params: { path: { marinaId, documentId } },
    }),
  );
}

/** The customer's data as the API exports it (the file a data-access request is answered with). */
export function exportCustomer({ api, marinaId }: Scope, customerId: string) {
  return call(
    api.GET("/api/admin/v1/marinas/{marinaId}/customers/{customerId}/export", { params: { path: { marinaId, customerId } } }),
  );
}

export type DocumentType = Schemas["DocumentType"];
export const DOCUMENT_TYPES: readonly DocumentType[] = [
  "identity_card",
  "passport",
  "driving_licence",
  "boating_licence",
  "navigation_licence",
  "registration_certificate",
  "insurance_policy",
  "safety_certificate",
  "power_declaration",
  "signed_contract",
  "proxy",
  "photo",
  "other",
];
/** What the server takes as a document's file. */
export const DOCUMENT_FILE_TYPES = ["application/pdf", "image/jpeg", "image/png"] as const;
export const DOCUMENT_MAX_BYTES = 16 * 1024 * 1024;

/** Records a document of a customer or a vessel, then sends its file (when one was chosen). */
export function useAddDocument({ api, marinaId }: Scope, key: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async ({ input, file }: { input: Schemas["DocumentInput"]; file: File | null }) => {
      const doc = await key.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/documents", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body: input,
          }),
        ),
      );
      if (file === null) return doc;
      return call(
        api.PUT("/api/admin/v1/marinas/{marinaId}/documents/{documentId}/file", {
          params: { path: { marinaId, documentId: doc.id }, header: { "X-File-Name": headerFileName(file.name) } },
          body: file as never,
          bodySerializer: (b: unknown) => b as BodyInit,
          headers: { "Content-Type": file.type },
        }),
      );
    },
    onSettled: () => {
      void qc.invalidateQueries({ queryKey: ["customer", "overview"] });
      void qc.invalidateQueries({ queryKey: ["vessel"] });
      void qc.invalidateQueries({ queryKey: ["deadline"] });
    },
  });
}

export type DeadlineUrgency = Schemas["DeadlineUrgency"];

export function useOpenDeadlines({ api, marinaId }: Scope, f: { urgency?: DeadlineUrgency; cursor?: string }) {
  return useQuery({
    queryKey: ["deadline", "open", marinaId, f],
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/deadlines", {
          params: { path: { marinaId }, query: { ...f, status: "open", limit: 50 } },
        }),
      ),
    placeholderData: keepPreviousData,
  });
}

/** Closes a deadline (done or dismissed) with the version the row showed. */
export function useCloseDeadline({ api, marinaId }: Scope) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ d, status }: { d: Deadline; status: "done" | "dismissed" }) =>
      call(
        api.PATCH("/api/admin/v1/marinas/{marinaId}/deadlines/{deadlineId}", {
          params: { path: { marinaId, deadlineId: d.id }, header: { "If-Match": ifMatch(d.version) } },
          body: { status },
        }),
      ),
    onSettled: () => {
      void qc.invalidateQueries({ queryKey: ["deadline"] });
      void qc.invalidateQueries({ queryKey: ["customer", "overview"] });
    },
  });
}
