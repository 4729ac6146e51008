// The document operations: a record's generated documents and their signed links, the signature
// requests with their signers, the signature settings, and the marina's print templates with
// their versions and previews. Their queries sit under the "documents" family, which the live
// stream marks stale when a document or a signature changes.
import { headerFileName } from "@vorlo/shared/api/upload";
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";
import type { ActionKey } from "@vorlo/shared/api/idempotency";
import type { SignaturesSearch } from "./search";

export type GeneratedDocument = Schemas["GeneratedDocument"];
export type DocumentSubjectType = Schemas["DocumentSubjectType"];
export type SignatureRequest = Schemas["SignatureRequest"];
export type Signer = Schemas["Signer"];
export type SignatureSettings = Schemas["SignatureSettings"];
export type Template = Schemas["Template"];
export type TemplateKind = Schemas["TemplateKind"];
export type TemplateKindInfo = Schemas["TemplateKindInfo"];
export type TemplateVersion = Schemas["TemplateVersion"];
export type Locale = Schemas["Locale"];

const PAGE = 50;

const key = (marinaId: string, ...rest: unknown[]) => ["documents", marinaId, ...rest];

function useInvalidate(marinaId: string) {
  const qc = useQueryClient();
  return () => {
    void qc.invalidateQueries({ queryKey: ["documents", marinaId] });
  };
}

// ---- generated documents

/** A record's documents, newest first. A queued render refreshes on its own until it settles. */
export function useRecordDocuments(api: Api, marinaId: string, subjectType: DocumentSubjectType, subjectId: string, cursor?: string) {
  return useQuery({
    queryKey: key(marinaId, "generated", subjectType, subjectId, cursor),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/generated-documents", {
          params: { path: { marinaId }, query: { subject_type: subjectType, subject_id: subjectId, cursor, limit: PAGE } },
        }),
      ) as Promise<Schemas["GeneratedDocumentPage"]>,
    placeholderData: keepPreviousData,
    refetchInterval: (q) => (q.state.data?.items.some((d) => d.status === "pending" || d.status === "rendering") ? 3000 : false),
  });
}

/** A short-lived signed address of the document's PDF, asked for when the user opens it. */
export function documentLink(api: Api, marinaId: string, generatedDocumentId: string) {
  return call(
    api.GET("/api/admin/v1/marinas/{marinaId}/generated-documents/{generatedDocumentId}/link", {
      params: { path: { marinaId, generatedDocumentId } },
    }),
  );
}

export function useRetryRender(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (generatedDocumentId: string) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/generated-documents/{generatedDocumentId}/render", {
            params: { path: { marinaId, generatedDocumentId }, header: { "Idempotency-Key": k } },
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

// ---- signature requests

export function useSignatureRequests(api: Api, marinaId: string, f: SignaturesSearch) {
  return useQuery({
    queryKey: key(marinaId, "signatures", f.status, f.subject, f.cursor),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/signature-requests", {
          params: { path: { marinaId }, query: { status: f.status, subject_type: f.subject, cursor: f.cursor, limit: PAGE } },
        }),
      ) as Promise<Schemas["SignatureRequestPage"]>,
    placeholderData: keepPreviousData,
  });
}

export function useSignatureRequest(api: Api, marinaId: string, signatureRequestId: string) {
  return useQuery({
    queryKey: key(marinaId, "signature", signatureRequestId),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/signature-requests/{signatureRequestId}", {
          params: { path: { marinaId, signatureRequestId } },
        }),
      ),
  });
}

export type SignatureStep = "remind" | "cancel";

export function useSignatureStep(api: Api, marinaId: string, action: ActionKey) {
  const qc = useQueryClient();
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { request: SignatureRequest; step: SignatureStep }) =>
      action.run((k) => {
        const params = {
          path: { marinaId, signatureRequestId: v.request.id },
          header: { "Idempotency-Key": k, "If-Match": ifMatch(v.request.version) },
        };
        return v.step === "remind"
          ? call(api.POST("/api/admin/v1/marinas/{marinaId}/signature-requests/{signatureRequestId}/remind", { params, body: {} }))
          : call(api.POST("/api/admin/v1/marinas/{marinaId}/signature-requests/{signatureRequestId}/cancel", { params, body: {} }));
      }),
    onSuccess: (r) => qc.setQueryData(key(marinaId, "signature", r.id), r),
    onSettled: invalidate,
  });
}


/**
 * The paper signature: the scan of the signed sheets is uploaded, then the chosen signers are
 * confirmed as signed on it. The upload keeps its key, so a retry after a failed confirm does not
 * store the scan twice.
 */
export function useConfirmPaper(api: Api, marinaId: string, upload: ActionKey, confirm: ActionKey) {
  const qc = useQueryClient();
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: async (v: { request: SignatureRequest; file: File | null; signerIds: string[] }) => {
      let fileId: string | undefined;
      if (v.file !== null) {
        const file = v.file;
        const r = await upload.run((k) =>
          call(
            api.POST("/api/admin/v1/marinas/{marinaId}/signature-requests/{signatureRequestId}/paper-scan", {
              params: {
                path: { marinaId, signatureRequestId: v.request.id },
                header: { "Idempotency-Key": k, "X-File-Name": headerFileName(file.name) },
              },
              body: file as never,
              bodySerializer: (b: unknown) => b as BodyInit,
              headers: { "Content-Type": file.type },
            }),
          ),
        );
        fileId = r.file_id;
      }
      return confirm.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/signature-requests/{signatureRequestId}/confirm-paper", {
            params: {
              path: { marinaId, signatureRequestId: v.request.id },
              header: { "Idempotency-Key": k, "If-Match": ifMatch(v.request.version) },
            },
            body: { ...(fileId ? { paper_scan_file_id: fileId } : {}), ...(v.signerIds.length ? { signer_ids: v.signerIds } : {}) },
          }),
        ),
      );
    },
    onSuccess: (r) => qc.setQueryData(key(marinaId, "signature", r.id), r),
    onSettled: invalidate,
  });
}

export function useSignatureSettings(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "signature-settings"),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/signature-settings", { params: { path: { marinaId } } })),
  });
}

export function useUpdateSignatureSettings(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (v: { version: number; body: Schemas["SignatureSettingsInput"] }) =>
      call(
        api.PUT("/api/admin/v1/marinas/{marinaId}/signature-settings", {
          params: { path: { marinaId }, header: { "If-Match": ifMatch(v.version) } },
          body: v.body,
        }),
      ),
    onSuccess: (s) => qc.setQueryData(key(marinaId, "signature-settings"), s),
  });
}

// ---- print templates

export function useTemplateKinds(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "template-kinds"),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/template-kinds", { params: { path: { marinaId } } })),
    staleTime: 10 * 60_000,
  });
}

export function useTemplates(api: Api, marinaId: string, kind: TemplateKind | undefined) {
  return useQuery({
    queryKey: key(marinaId, "templates", kind),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/templates", { params: { path: { marinaId }, query: { kind } } })),
    placeholderData: keepPreviousData,
  });
}

export function useTemplate(api: Api, marinaId: string, templateId: string) {
  return useQuery({
    queryKey: key(marinaId, "template", templateId),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/templates/{templateId}", { params: { path: { marinaId, templateId } } })),
  });
}

export function useTemplateVersions(api: Api, marinaId: string, templateId: string, locale: Locale) {
  return useQuery({
    queryKey: key(marinaId, "template-versions", templateId, locale),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/templates/{templateId}/versions", {
          params: { path: { marinaId, templateId }, query: { locale } },
        }),
      ),
  });
}

export function useCreateTemplate(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["TemplateInput"]) =>
      action.run((k) =>
        call(api.POST("/api/admin/v1/marinas/{marinaId}/templates", { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body })),
      ),
    onSettled: invalidate,
  });
}

export function useUpdateTemplate(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { template: Template; patch: Schemas["TemplatePatch"] }) =>
      call(
        api.PATCH("/api/admin/v1/marinas/{marinaId}/templates/{templateId}", {
          params: { path: { marinaId, templateId: v.template.id }, header: { "If-Match": ifMatch(v.template.version) } },
          body: v.patch,
        }),
      ),
    onSettled: invalidate,
  });
}

export function useSaveTemplateVersion(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { templateId: string; body: Schemas["TemplateVersionInput"] }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/templates/{templateId}/versions", {
            params: { path: { marinaId, templateId: v.templateId }, header: { "Idempotency-Key": k } },
            body: v.body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export function usePublishTemplateVersion(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { templateId: string; version: number; locale: Locale }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/templates/{templateId}/versions/{templateVersion}/publish", {
            params: { path: { marinaId, templateId: v.templateId, templateVersion: String(v.version) }, header: { "Idempotency-Key": k } },
            body: { locale: v.locale },
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export interface RenderedPreview {
  pdf: Blob;
  pages: number | undefined;
}

/** The server's rendering of a text not yet saved: the PDF and its page count. Nothing is stored. */
export async function previewTemplate(
  api: Api,
  marinaId: string,
  templateId: string,
  body: Schemas["TemplatePreviewInput"],
  signal?: AbortSignal,
): Promise<RenderedPreview> {
  let pages: number | undefined;
  const pdf = await call(
    api
      .POST("/api/admin/v1/marinas/{marinaId}/templates/{templateId}/preview", {
        params: { path: { marinaId, templateId } },
        body,
        parseAs: "blob",
        signal,
      })
      .then((a) => {
        const n = Number(a.response.headers.get("X-Vorlo-Pages"));
        pages = Number.isFinite(n) && n > 0 ? n : undefined;
        return a;
      }),
  );
  return { pdf: pdf as unknown as Blob, pages };
}
