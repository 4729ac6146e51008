// The writes on an existing document (its fields, its file, its removal) and its verification
// mark. The document record does not carry the mark: who verified it and when is read from the
// document's own entries in the audit log, and the answer of a verification is put straight into
// that query so the row shows it before the log is read again. Kept apart from api.ts, which the
// console's shell loads.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, ifMatch, type Schemas } from "@vorlo/shared/api/client";
import { headerFileName } from "@vorlo/shared/api/upload";
import type { RegistryDocument, Scope } from "./api";

export type DocumentPatch = Schemas["DocumentPatch"];

/** Where a document stands: verified by someone at a time, or not verified. */
export interface DocumentMark {
  verified: boolean;
  at?: string;
  /** The user who verified it, when the log names one. */
  userId?: string;
  /** The user's name, when the answer of the verification gave it. */
  name?: string;
}

const markKey = (marinaId: string, documentId: string) => ["document", "verification", marinaId, documentId];

function invalidateOwners(qc: ReturnType<typeof useQueryClient>) {
  void qc.invalidateQueries({ queryKey: ["customer", "overview"] });
  void qc.invalidateQueries({ queryKey: ["vessel"] });
  void qc.invalidateQueries({ queryKey: ["deadline"] });
}

/** The last verification or its withdrawal in the document's log; none: not verified. */
export function useDocumentMark({ api, marinaId }: Scope, documentId: string, enabled: boolean) {
  return useQuery({
    queryKey: markKey(marinaId, documentId),
    enabled,
    staleTime: 60_000,
    queryFn: async (): Promise<DocumentMark> => {
      const page = await call(
        api.GET("/api/admin/v1/marinas/{marinaId}/audit-log", {
          params: { path: { marinaId }, query: { entity_type: "document", entity_id: documentId, limit: 50 } },
        }),
      );
      // The log lists newest first.
      const last = page.items.find((e) => e.action === "document.verify" || e.action === "document.unverify");
      if (last === undefined || last.action === "document.unverify") return { verified: false };
      return { verified: true, at: last.created_at, userId: last.actor.type === "user" ? (last.actor.id ?? undefined) : undefined };
    },
  });
}

export function useVerifyDocument({ api, marinaId }: Scope) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ d, verified }: { d: RegistryDocument; verified: boolean }) =>
      call(
        api.POST("/api/admin/v1/marinas/{marinaId}/documents/{documentId}/verify", {
          params: { path: { marinaId, documentId: d.id } },
          body: { verified },
        }),
      ),
    onSuccess: (v) => {
      const mark: DocumentMark = v.verified
        ? { verified: true, at: v.verified_at, userId: v.verified_by?.id, name: v.verified_by?.name }
        : { verified: false };
      qc.setQueryData(markKey(marinaId, v.document_id), mark);
    },
    // The verification raises the document's version: the page reads it again before the next edit.
    onSettled: () => invalidateOwners(qc),
  });
}

/** Changes a document's fields with the version the page showed, then sends a new file when one was chosen. */
export function useUpdateDocument({ api, marinaId }: Scope) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async ({ d, patch, file }: { d: RegistryDocument; patch: DocumentPatch; file: File | null }) => {
      let doc = d;
      if (Object.keys(patch).length > 0)
        doc = await call(
          api.PATCH("/api/admin/v1/marinas/{marinaId}/documents/{documentId}", {
            params: { path: { marinaId, documentId: d.id }, header: { "If-Match": ifMatch(d.version) } },
            body: patch,
          }),
        );
      if (file === null) return doc;
      return call(
        api.PUT("/api/admin/v1/marinas/{marinaId}/documents/{documentId}/file", {
          params: { path: { marinaId, documentId: d.id }, header: { "X-File-Name": headerFileName(file.name) } },
          body: file as never,
          bodySerializer: (b: unknown) => b as BodyInit,
          headers: { "Content-Type": file.type },
        }),
      );
    },
    onSettled: () => invalidateOwners(qc),
  });
}

/** Removes a document with its file and its deadline. */
export function useDeleteDocument({ api, marinaId }: Scope) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (d: RegistryDocument) =>
      call(
        api.DELETE("/api/admin/v1/marinas/{marinaId}/documents/{documentId}", {
          params: { path: { marinaId, documentId: d.id }, header: { "If-Match": ifMatch(d.version) } },
        }),
      ),
    onSettled: () => invalidateOwners(qc),
  });
}

/** The marina's time zone, for the marina's own day. */
export function useMarinaTimeZone({ api, marinaId }: Scope) {
  return useQuery({
    queryKey: ["marina", marinaId],
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}", { params: { path: { marinaId } } })),
    select: (m) => m.timezone,
    staleTime: 5 * 60_000,
  });
}
