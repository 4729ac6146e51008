// The operations of the contracts area: quotes, contracts and their addenda, instalments,
// transits, inquiries, charter and the contract settings. One hook per operation family; every
// query lives under the "contract" family, which the live stream's "contract.changed" marks stale.
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useRef } from "react";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";
import { ActionKey } from "@vorlo/shared/api/idempotency";
import { headerFileName } from "@vorlo/shared/api/upload";

export type Contract = Schemas["Contract"];
export type ContractRow = Schemas["ContractSummary"];
export type QuoteRow = Schemas["QuoteSummary"];
/** What the desk's transit actions need, whether from the list's row or the full record. */
export type TransitRef = Pick<Contract, "id" | "code" | "status" | "version" | "vessel" | "total_cents" | "starts_on" | "ends_on" | "customer"> & {
  allocations?: Contract["allocations"];
};
export type Quote = Schemas["Quote"];
export type QuoteInput = Schemas["QuoteInput"];
export type Installment = Schemas["Installment"];
export type InstallmentPlan = Schemas["InstallmentPlan"];
export type Addendum = Schemas["Addendum"];
export type AddendumInput = Schemas["AddendumInput"];
export type Inquiry = Schemas["Inquiry"];
export type ContractSettings = Schemas["ContractSettings"];
export type CharterFleet = Schemas["CharterFleet"];
export type OccupancySolution = Schemas["OccupancySolution"];
export type OccupancySearchRequest = Schemas["OccupancySearchRequest"];
export type SettlementMethod = Schemas["SettlementMethod"];
export type ContractStatus = Schemas["ContractStatus"];
export type SignatureDriver = Schemas["SignatureDriver"];

const PAGE = 50;
const key = (marinaId: string, ...rest: unknown[]) => ["contract", marinaId, ...rest];

/** Marks the area's data stale after a write, and the records a contract touches elsewhere. */
function useInvalidate(marinaId: string) {
  const qc = useQueryClient();
  return () => {
    void qc.invalidateQueries({ queryKey: ["contract", marinaId] });
    // The free berths a dialog found are stale after a write too, but each search is costly: an
    // open dialog keeps what it shows and the next one asks anew.
    void qc.invalidateQueries({ queryKey: ["placement", marinaId], refetchType: "none" });
    for (const family of ["occupancy", "map", "billing", "customer"]) void qc.invalidateQueries({ queryKey: [family] });
  };
}

// ---- contracts ----

export interface ContractFilters {
  kind?: "mooring" | "storage" | "charter";
  status?: ContractStatus;
  term?: Schemas["ContractTerm"];
  active_on?: string;
  customer_id?: string;
  vessel_id?: string;
  q?: string;
}

export function useContracts(api: Api, marinaId: string, f: ContractFilters, cursor: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "contracts", f, cursor),
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/contracts", { params: { path: { marinaId }, query: { ...f, cursor, limit: PAGE } } })),
    placeholderData: keepPreviousData,
  });
}

export function useContract(api: Api, marinaId: string, contractId: string) {
  return useQuery({
    queryKey: key(marinaId, "contract", contractId),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/contracts/{contractId}", { params: { path: { marinaId, contractId } } })),
  });
}

type ContractAction = "activate" | "cancel" | "terminate" | "suspend" | "resume";

/** One state change of a contract, with the version it showed and the action's key. */
export function useContractAction(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { contract: Contract; op: ContractAction; body?: Record<string, unknown> }) =>
      action.run((k) => {
        const params = {
          path: { marinaId, contractId: v.contract.id },
          header: { "Idempotency-Key": k, "If-Match": ifMatch(v.contract.version) },
        };
        switch (v.op) {
          case "activate":
            return call(api.POST("/api/admin/v1/marinas/{marinaId}/contracts/{contractId}/activate", { params, body: v.body ?? {} }));
          case "cancel":
            return call(api.POST("/api/admin/v1/marinas/{marinaId}/contracts/{contractId}/cancel", { params, body: v.body ?? {} }));
          case "terminate":
            return call(api.POST("/api/admin/v1/marinas/{marinaId}/contracts/{contractId}/terminate", { params, body: v.body ?? {} }));
          case "suspend":
            return call(
              api.POST("/api/admin/v1/marinas/{marinaId}/contracts/{contractId}/suspend", { params, body: { reason: String(v.body?.reason ?? "") } }),
            );
          case "resume":
            return call(api.POST("/api/admin/v1/marinas/{marinaId}/contracts/{contractId}/resume", { params }));
        }
      }),
    onSettled: invalidate,
  });
}

/**
 * Activation on paper with the scan of the signed contract. The scan is stored on the contract's
 * signature request: a contract without one gets a paper request first. A scan already stored is
 * remembered, so a retry after a refused activation does not store the same file twice.
 */
export function useActivateWithScan(api: Api, marinaId: string, keys: { request: ActionKey; upload: ActionKey; activate: ActionKey }) {
  const invalidate = useInvalidate(marinaId);
  const stored = useRef<{ file: File; requestId: string; fileId: string } | undefined>(undefined);
  return useMutation({
    mutationFn: async (v: { contract: Contract; file: File }) => {
      let version = v.contract.version;
      let requestId = v.contract.status === "awaiting_signature" ? v.contract.signature_request_id : undefined;
      if (requestId === undefined) {
        const asked = await keys.request.run((k) =>
          call(
            api.POST("/api/admin/v1/marinas/{marinaId}/contracts/{contractId}/request-signature", {
              params: { path: { marinaId, contractId: v.contract.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(version) } },
              body: { driver: "paper" },
            }),
          ),
        );
        version = asked.version;
        requestId = asked.signature_request_id;
      }
      if (requestId === undefined) throw new Error("no signature request");
      const signatureRequestId = requestId;
      const kept = stored.current;
      const scan =
        kept !== undefined && kept.file === v.file && kept.requestId === signatureRequestId
          ? { file_id: kept.fileId }
          : await keys.upload.run((k) => uploadScan(api, marinaId, signatureRequestId, v.file, k));
      stored.current = { file: v.file, requestId: signatureRequestId, fileId: scan.file_id };
      return keys.activate.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/contracts/{contractId}/activate", {
            params: { path: { marinaId, contractId: v.contract.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(version) } },
            body: { paper_scan_file_id: scan.file_id },
          }),
        ),
      );
    },
    onSettled: invalidate,
  });
}

export function useRequestSignature(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { contract: Contract; driver: SignatureDriver }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/contracts/{contractId}/request-signature", {
            params: { path: { marinaId, contractId: v.contract.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(v.contract.version) } },
            body: { driver: v.driver },
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export function useUpdateContract(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { contract: Contract; patch: Schemas["ContractPatch"] }) =>
      call(
        api.PATCH("/api/admin/v1/marinas/{marinaId}/contracts/{contractId}", {
          params: { path: { marinaId, contractId: v.contract.id }, header: { "If-Match": ifMatch(v.contract.version) } },
          body: v.patch,
        }),
      ),
    onSettled: invalidate,
  });
}

export function useCreateContract(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["ContractCreate"]) =>
      action.run((k) =>
        call(api.POST("/api/admin/v1/marinas/{marinaId}/contracts", { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body })),
      ),
    onSettled: invalidate,
  });
}

/** The charge of a terminated contract's penalty or refund, once made. */
export function useTerminationCharges(api: Api, marinaId: string, contractId: string, enabled: boolean) {
  return useQuery({
    queryKey: key(marinaId, "termination-charge", contractId),
    enabled,
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/charges", {
          params: { path: { marinaId }, query: { contract_id: contractId, origin_type: "termination", limit: 10 } },
        }),
      ).then((r) => (typeof r === "string" ? { items: [], next_cursor: null } : r)),
  });
}

export function useChargeTermination(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (contract: Contract) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/contracts/{contractId}/termination-charge", {
            params: { path: { marinaId, contractId: contract.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(contract.version) } },
            body: {},
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

// ---- addenda ----

export function useAddenda(api: Api, marinaId: string, contractId: string) {
  return useQuery({
    queryKey: key(marinaId, "addenda", contractId),
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/contracts/{contractId}/addenda", { params: { path: { marinaId, contractId } } })),
  });
}

export function useCreateAddendum(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { contractId: string; body: AddendumInput }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/contracts/{contractId}/addenda", {
            params: { path: { marinaId, contractId: v.contractId }, header: { "Idempotency-Key": k } },
            body: v.body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export function useAddendumAction(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  const scanKeys = useRef({ request: new ActionKey(), upload: new ActionKey() });
  return useMutation({
    mutationFn: async (v: { addendum: Addendum; op: "activate" | "cancel"; /** The signed addendum's scan, for activation. */ scan?: File }) => {
      let addendum = v.addendum;
      let scanId: string | undefined;
      if (v.op === "activate" && v.scan !== undefined) {
        const file = v.scan;
        // The scan is stored on the addendum's signature request: one on paper is asked for first when it has none.
        if (addendum.signature_request_id === undefined) {
          const a = addendum;
          addendum = await scanKeys.current.request.run((k) =>
            call(
              api.POST("/api/admin/v1/marinas/{marinaId}/contracts/{contractId}/addenda/{addendumId}/request-signature", {
                params: { path: { marinaId, contractId: a.contract_id, addendumId: a.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(a.version) } },
                body: { driver: "paper" },
              }),
            ),
          );
        }
        const signatureRequestId = addendum.signature_request_id!;
        scanId = (await scanKeys.current.upload.run((k) => uploadScan(api, marinaId, signatureRequestId, file, k))).file_id;
      }
      const a = addendum;
      return action.run((k) => {
        const params = {
          path: { marinaId, contractId: a.contract_id, addendumId: a.id },
          header: { "Idempotency-Key": k, "If-Match": ifMatch(a.version) },
        };
        return v.op === "activate"
          ? call(api.POST("/api/admin/v1/marinas/{marinaId}/contracts/{contractId}/addenda/{addendumId}/activate", { params, body: scanId ? { paper_scan_file_id: scanId } : {} }))
          : call(api.POST("/api/admin/v1/marinas/{marinaId}/contracts/{contractId}/addenda/{addendumId}/cancel", { params }));
      });
    },
    onSettled: invalidate,
  });
}

/** Stores the scan of a signed paper on its signature request. */
function uploadScan(api: Api, marinaId: string, signatureRequestId: string, file: File, key: string) {
  return call(
    api.POST("/api/admin/v1/marinas/{marinaId}/signature-requests/{signatureRequestId}/paper-scan", {
      params: { path: { marinaId, signatureRequestId }, header: { "Idempotency-Key": key, "X-File-Name": headerFileName(file.name) } },
      body: file as never,
      bodySerializer: (b: unknown) => b as BodyInit,
      headers: { "Content-Type": file.type },
    }),
  );
}

// ---- instalments ----

export function usePlan(api: Api, marinaId: string, contractId: string) {
  return useQuery({
    queryKey: key(marinaId, "plan", contractId),
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/contracts/{contractId}/installments", { params: { path: { marinaId, contractId } } })),
  });
}

export function useReplan(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { contract: Contract; plan: Schemas["PlanChoice"] }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/contracts/{contractId}/installments/replan", {
            params: {
              path: { marinaId, contractId: v.contract.id },
              header: { "Idempotency-Key": k, "If-Match": ifMatch(v.contract.installment_plan_version ?? v.contract.version) },
            },
            body: { plan: v.plan },
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export interface InstallmentFilters {
  status?: Schemas["InstallmentFilterStatus"];
  from?: string;
  to?: string;
  contract_id?: string;
  customer_id?: string;
}

export function useInstallments(api: Api, marinaId: string, f: InstallmentFilters, cursor: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "installments", f, cursor),
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/installments", { params: { path: { marinaId }, query: { ...f, cursor, limit: PAGE } } })) as Promise<
        Schemas["InstallmentPage"]
      >,
    placeholderData: keepPreviousData,
  });
}

export function useInstallmentBulk(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { op: "issue" | "remind"; ids: string[] }) =>
      action.run((k) => {
        const params = { path: { marinaId }, header: { "Idempotency-Key": k } };
        return v.op === "issue"
          ? call(api.POST("/api/admin/v1/marinas/{marinaId}/installments/issue", { params, body: { ids: v.ids } })).then((r) => ({ op: v.op, issued: r.issued, skipped: r.skipped }))
          : call(api.POST("/api/admin/v1/marinas/{marinaId}/installments/remind", { params, body: { ids: v.ids } })).then((r) => ({
              op: v.op,
              issued: r.queued,
              skipped: r.skipped_no_email,
            }));
      }),
    onSettled: invalidate,
  });
}

export function useSettleInstallments(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { items: Installment[]; method: SettlementMethod; reference?: string; settled_on?: string }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/installments/settle", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body: {
              items: v.items.map((i) => ({ id: i.id, version: i.version })),
              method: v.method,
              reference: v.reference || undefined,
              settled_on: v.settled_on || undefined,
            },
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

// ---- quotes ----

export function useQuotes(api: Api, marinaId: string, f: { status?: Schemas["QuoteStatus"]; q?: string; customer_id?: string }, cursor: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "quotes", f, cursor),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/quotes", { params: { path: { marinaId }, query: { ...f, cursor, limit: PAGE } } })),
    placeholderData: keepPreviousData,
  });
}

export function useQuote(api: Api, marinaId: string, quoteId: string) {
  return useQuery({
    queryKey: key(marinaId, "quote", quoteId),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/quotes/{quoteId}", { params: { path: { marinaId, quoteId } } })),
  });
}

export function useCreateQuote(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: QuoteInput) =>
      action.run((k) => call(api.POST("/api/admin/v1/marinas/{marinaId}/quotes", { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSettled: invalidate,
  });
}

export function useSendQuote(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { quote: Quote; manual: boolean }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/quotes/{quoteId}/send", {
            params: {
              path: { marinaId, quoteId: v.quote.id },
              query: v.manual ? { manual: true } : {},
              header: { "Idempotency-Key": k, "If-Match": ifMatch(v.quote.version) },
            },
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export function useAcceptQuote(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { quote: Quote; body: Schemas["QuoteAccept"] }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/quotes/{quoteId}/accept", {
            params: { path: { marinaId, quoteId: v.quote.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(v.quote.version) } },
            body: v.body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export function useDeclineQuote(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { quote: Quote; reason: string }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/quotes/{quoteId}/decline", {
            params: { path: { marinaId, quoteId: v.quote.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(v.quote.version) } },
            body: v.reason ? { reason: v.reason } : {},
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

// ---- placement search ----

export function useSearch(api: Api, marinaId: string) {
  return useMutation({
    mutationFn: (body: OccupancySearchRequest) =>
      call(api.POST("/api/admin/v1/marinas/{marinaId}/occupancies/search", { params: { path: { marinaId } }, body })),
  });
}

/** The marina's berth categories that berths carry, in the catalogue's order: what a quote by category offers. */
export function useBerthCategories(api: Api, marinaId: string, enabled: boolean) {
  return useQuery({
    queryKey: key(marinaId, "berth-categories"),
    enabled,
    staleTime: 300_000,
    queryFn: async () => {
      const r = await call(api.GET("/api/admin/v1/marinas/{marinaId}/berth-categories", { params: { path: { marinaId } } }));
      return r.items.filter((c) => !c.archived && c.applies_to.includes("berth") && c.usage.berths > 0).sort((a, b) => a.sort_order - b.sort_order);
    },
  });
}

/** Each berth's category (its price class), read over every page of the berth list. */
export function useBerthClasses(api: Api, marinaId: string, enabled: boolean) {
  return useQuery({
    queryKey: key(marinaId, "berth-classes"),
    enabled,
    staleTime: 300_000,
    queryFn: async () => {
      const classes = new Map<string, string>();
      let cursor: string | undefined;
      do {
        const page = await call(api.GET("/api/admin/v1/marinas/{marinaId}/berths", { params: { path: { marinaId }, query: { cursor, limit: 200 } } }));
        for (const b of page.items) if (b.price_class) classes.set(b.id, b.price_class);
        cursor = page.next_cursor ?? undefined;
      } while (cursor !== undefined);
      return classes;
    },
  });
}

// ---- transits ----

export function useTransits(api: Api, marinaId: string, f: { status?: ContractStatus; on?: string; q?: string }, cursor: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "transits", f, cursor),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/transits", { params: { path: { marinaId }, query: { ...f, cursor, limit: PAGE } } })),
    placeholderData: keepPreviousData,
  });
}

export function useCreateTransit(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["TransitCreate"]) =>
      action.run((k) => call(api.POST("/api/admin/v1/marinas/{marinaId}/transits", { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSettled: invalidate,
  });
}

export type TransitOp =
  | { op: "confirm"; body: Schemas["ManualConfirmation"]; /** The customer to name first, for a transit that has none. */ customerId?: string }
  | { op: "cancel"; reason: string }
  | { op: "no-show" }
  | { op: "stay"; body: Schemas["StayChange"] }
  | { op: "arrive" }
  | { op: "depart" };

/** One desk action on a transit; arrival and departure are the boat's presence recorded at the berth. */
export function useTransitAction(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { transit: TransitRef } & TransitOp) =>
      action.run(async (k): Promise<{ contract?: Contract; effect?: Schemas["PriceEffect"] }> => {
        const params = {
          path: { marinaId, contractId: v.transit.id },
          header: { "Idempotency-Key": k, "If-Match": ifMatch(v.transit.version) },
        };
        switch (v.op) {
          case "confirm": {
            let version = v.transit.version;
            if (v.customerId !== undefined) {
              const named = await call(
                api.PATCH("/api/admin/v1/marinas/{marinaId}/transits/{contractId}", {
                  params: { path: params.path, header: { "If-Match": ifMatch(version) } },
                  body: { customer_id: v.customerId },
                }),
              );
              version = named.version;
            }
            const confirmed = await call(
              api.POST("/api/admin/v1/marinas/{marinaId}/transits/{contractId}/confirm", {
                params: { path: params.path, header: { "Idempotency-Key": k, "If-Match": ifMatch(version) } },
                body: v.body,
              }),
            );
            return { contract: confirmed };
          }
          case "cancel":
            return {
              contract: await call(api.POST("/api/admin/v1/marinas/{marinaId}/transits/{contractId}/cancel", { params, body: v.reason ? { reason: v.reason } : {} })),
            };
          case "no-show":
            return { contract: await call(api.POST("/api/admin/v1/marinas/{marinaId}/transits/{contractId}/no-show", { params })) };
          case "stay": {
            const r = await call(api.POST("/api/admin/v1/marinas/{marinaId}/transits/{contractId}/stay", { params, body: v.body }));
            return { contract: r.contract, effect: r.price_effect };
          }
          case "arrive":
          case "depart": {
            const alloc = v.transit.allocations?.find((a) => a.status === "active");
            const r = await call(
              api.POST("/api/admin/v1/marinas/{marinaId}/presences", {
                params: { path: { marinaId }, header: { "Idempotency-Key": k } },
                body: { event: v.op === "arrive" ? "arrived" : "departed", vessel_id: v.transit.vessel.id, allocation_id: alloc?.id },
              }),
            );
            return { contract: r.contract };
          }
        }
      }),
    onSettled: invalidate,
  });
}

/**
 * The pay link of a held transit's charges: the transit moves to pending payment until the customer
 * pays online or the link expires; `send` mails the link to the customer at once.
 */
export function useTransitPayLink(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { transit: TransitRef; body: Schemas["TransitPaymentLinkInput"] }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/transits/{contractId}/payment-link", {
            params: { path: { marinaId, contractId: v.transit.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(v.transit.version) } },
            body: v.body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

// ---- inquiries ----

export function useInquiries(api: Api, marinaId: string, f: { outcome?: Schemas["InquiryOutcome"]; from?: string; to?: string }, cursor: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "inquiries", f, cursor),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/inquiries", { params: { path: { marinaId }, query: { ...f, cursor, limit: PAGE } } })),
    placeholderData: keepPreviousData,
  });
}

export function useCreateInquiry(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["InquiryCreate"]) =>
      action.run((k) => call(api.POST("/api/admin/v1/marinas/{marinaId}/inquiries", { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSettled: invalidate,
  });
}

export function useUpdateInquiry(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { inquiry: Inquiry; patch: Schemas["InquiryPatch"] }) =>
      call(
        api.PATCH("/api/admin/v1/marinas/{marinaId}/inquiries/{inquiryId}", {
          params: { path: { marinaId, inquiryId: v.inquiry.id }, header: { "If-Match": ifMatch(v.inquiry.version) } },
          body: v.patch,
        }),
      ),
    onSettled: invalidate,
  });
}

// ---- charter ----

export function useFleets(api: Api, marinaId: string, enabled = true) {
  return useQuery({
    queryKey: key(marinaId, "fleets"),
    enabled,
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/charter-fleets", { params: { path: { marinaId } } })),
  });
}

export function useCreateFleet(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["CharterFleetInput"]) =>
      action.run((k) =>
        call(api.POST("/api/admin/v1/marinas/{marinaId}/charter-fleets", { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body })),
      ),
    onSettled: invalidate,
  });
}

export function useUpdateFleet(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { fleet: CharterFleet; patch: Schemas["CharterFleetPatch"] }) =>
      call(
        api.PATCH("/api/admin/v1/marinas/{marinaId}/charter-fleets/{fleetId}", {
          params: { path: { marinaId, fleetId: v.fleet.id }, header: { "If-Match": ifMatch(v.fleet.version) } },
          body: v.patch,
        }),
      ),
    onSettled: invalidate,
  });
}

export function useCreateCharter(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["CharterCreate"]) =>
      action.run((k) => call(api.POST("/api/admin/v1/marinas/{marinaId}/charters", { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSettled: invalidate,
  });
}

/** Puts fleet boats on the charter's berth lines from a night on; the contract's price stays as it is. */
export function useRotateCharter(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { contract: Contract; body: Schemas["CharterRotate"] }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/charters/{contractId}/rotate", {
            params: { path: { marinaId, contractId: v.contract.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(v.contract.version) } },
            body: v.body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

/** The berths free for one boat over a stay, with their prices: what a charter's placements are chosen from. */
export function useBerthsFor(api: Api, marinaId: string, req: { vesselId?: string; customerId?: string; arrival: string; departure: string }) {
  const ready = req.vesselId !== undefined && req.departure > req.arrival;
  return useQuery({
    // Outside the contract family, which every contract's and night's event refetches.
    queryKey: ["placement", marinaId, "berths-for", req],
    enabled: ready,
    staleTime: 30_000,
    queryFn: () =>
      call(
        api.POST("/api/admin/v1/marinas/{marinaId}/occupancies/search", {
          params: { path: { marinaId } },
          body: {
            purpose: "contract",
            term: "seasonal",
            arrival: req.arrival,
            departure: req.departure,
            vessel_id: req.vesselId,
            customer_id: req.customerId,
            resource_types: ["berth"],
            limit: 20,
          },
        }),
      ),
  });
}

// ---- settings ----

export function useContractSettings(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "settings"),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/contract-settings", { params: { path: { marinaId } } })),
  });
}

export function useUpdateContractSettings(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { version: number; body: Schemas["ContractSettingsUpdate"] }) =>
      call(
        api.PUT("/api/admin/v1/marinas/{marinaId}/contract-settings", {
          params: { path: { marinaId }, header: { "If-Match": ifMatch(v.version) } },
          body: v.body,
        }),
      ),
    onSettled: invalidate,
  });
}

// ---- registry look-ups for the pickers ----

export function useCustomerVessels(api: Api, marinaId: string, customerId: string | undefined) {
  return useQuery({
    queryKey: ["contract-vessels", marinaId, customerId],
    enabled: customerId !== undefined,
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/vessels", { params: { path: { marinaId }, query: { customer_id: customerId, limit: 50 } } })),
  });
}

export function useServiceItems(api: Api, marinaId: string) {
  return useQuery({
    queryKey: ["contract-items", marinaId],
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/items", { params: { path: { marinaId }, query: { type: "service", active: true, limit: 100 } } })),
  });
}

/** The documents composed for a quote or a contract, newest first as the server lists them. */
export function useGeneratedDocuments(api: Api, marinaId: string, subjectType: "quote" | "contract", subjectId: string) {
  return useQuery({
    queryKey: key(marinaId, "documents", subjectType, subjectId),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/generated-documents", {
          params: { path: { marinaId }, query: { subject_type: subjectType, subject_id: subjectId } },
        }),
      ),
  });
}
