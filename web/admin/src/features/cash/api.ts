// The cash desk's operations: registers, their sessions and movements, counter sales and their
// receipts, the fiscal documents and the takings by VAT rate. One hook per operation family.
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";
import type { ActionKey } from "@vorlo/shared/api/idempotency";
import { ApiProblem } from "@vorlo/shared/api/problem";

export type CashRegister = Schemas["CashRegister"];
export type CashSession = Schemas["CashSession"];
export type CashMovement = Schemas["CashMovement"];
export type FiscalDocument = Schemas["FiscalDocument"];
export type FiscalDocumentStatus = Schemas["FiscalDocumentStatus"];
export type FiscalTotals = Schemas["FiscalDailyTotals"];
export type CounterSaleInput = Schemas["CounterSaleInput"];
export type CounterSaleResult = Schemas["CounterSaleResult"];
export type SaleMethod = Schemas["CounterSalePaymentMethod"];
export type Item = Schemas["Item"];
export type Charge = Schemas["Charge"];
export type Payment = Schemas["Payment"];
export type PeripheralStatus = Schemas["PeripheralStatus"];

const PAGE = 50;

// Every key of the area starts with "cash": the live stream's "cash.changed" marks them stale.
const key = (marinaId: string, ...rest: unknown[]) => ["cash", marinaId, ...rest];

function useInvalidate(marinaId: string) {
  const qc = useQueryClient();
  return () => {
    void qc.invalidateQueries({ queryKey: ["cash", marinaId] });
    // Sales and collections are charges and payments of the billing pages too.
    void qc.invalidateQueries({ queryKey: ["billing", marinaId] });
  };
}

export function useRegisters(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "registers"),
    queryFn: async () => (await call(api.GET("/api/admin/v1/marinas/{marinaId}/cash-registers", { params: { path: { marinaId } } }))).items,
  });
}

export function useCreateRegister(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["CashRegisterInput"]) =>
      action.run((k) =>
        call(api.POST("/api/admin/v1/marinas/{marinaId}/cash-registers", { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body })),
      ),
    onSettled: invalidate,
  });
}

export function useUpdateRegister(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { register: CashRegister; patch: Schemas["CashRegisterPatch"] }) =>
      call(
        api.PATCH("/api/admin/v1/marinas/{marinaId}/cash-registers/{registerId}", {
          params: { path: { marinaId, registerId: v.register.id }, header: { "If-Match": ifMatch(v.register.version) } },
          body: v.patch,
        }),
      ),
    onSettled: invalidate,
  });
}

/** The register's open session, or null when it has none (the server answers 404 then). */
export function useCurrentSession(api: Api, marinaId: string, registerId: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "current", registerId),
    enabled: registerId !== undefined,
    queryFn: async () => {
      try {
        return await call(
          api.GET("/api/admin/v1/marinas/{marinaId}/cash-sessions/current", { params: { path: { marinaId }, query: { register_id: registerId } } }),
        );
      } catch (err) {
        if (err instanceof ApiProblem && err.problem.status === 404) return null;
        throw err;
      }
    },
  });
}

export function useSessions(api: Api, marinaId: string, f: { register?: string; status?: "open" | "closed" }, cursor: string | undefined) {
  const query = { register_id: f.register, status: f.status };
  return useQuery({
    queryKey: key(marinaId, "sessions", query, cursor),
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/cash-sessions", { params: { path: { marinaId }, query: { ...query, cursor, limit: PAGE } } })),
    placeholderData: keepPreviousData,
  });
}

export function useSession(api: Api, marinaId: string, sessionId: string) {
  return useQuery({
    queryKey: key(marinaId, "session", sessionId),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/cash-sessions/{sessionId}", { params: { path: { marinaId, sessionId } } })),
  });
}

export function useOpenSession(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["OpenCashSessionInput"]) =>
      action.run((k) =>
        call(api.POST("/api/admin/v1/marinas/{marinaId}/cash-sessions", { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body })),
      ),
    onSettled: invalidate,
  });
}

export function useAddMovement(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { sessionId: string; body: Schemas["CashMovementInput"] }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/cash-sessions/{sessionId}/movements", {
            params: { path: { marinaId, sessionId: v.sessionId }, header: { "Idempotency-Key": k } },
            body: v.body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export function useCloseSession(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { session: CashSession; body: Schemas["CloseCashSessionInput"] }) =>
      call(
        api.POST("/api/admin/v1/marinas/{marinaId}/cash-sessions/{sessionId}/close", {
          params: { path: { marinaId, sessionId: v.session.id }, header: { "If-Match": ifMatch(v.session.version) } },
          body: v.body,
        }),
      ),
    onSettled: invalidate,
  });
}

export function useCounterSale(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: CounterSaleInput) =>
      action.run((k) =>
        call(api.POST("/api/admin/v1/marinas/{marinaId}/counter-sales", { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body })),
      ),
    onSettled: invalidate,
  });
}

/** A customer's payment of open charges at the desk, into the register's session. */
export function useCollect(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["RecordPayment"]) =>
      action.run((k) =>
        call(api.POST("/api/admin/v1/marinas/{marinaId}/payments", { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body })),
      ),
    onSettled: invalidate,
  });
}

export function useRefund(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { paymentId: string; body: Schemas["RefundInput"] }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/payments/{paymentId}/refunds", {
            params: { path: { marinaId, paymentId: v.paymentId }, header: { "Idempotency-Key": k } },
            body: v.body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

/** The latest payments of one session, newest first: the till shows the last few. */
export function useSessionPayments(api: Api, marinaId: string, sessionId: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "session-payments", sessionId),
    enabled: sessionId !== undefined,
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/payments", { params: { path: { marinaId }, query: { session_id: sessionId, limit: 8 } } })),
  });
}

/** The customer's charges that still owe something, oldest due first. */
export function useOpenCharges(api: Api, marinaId: string, customerId: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "open-charges", customerId),
    enabled: customerId !== undefined,
    queryFn: async () => {
      const page = (await call(
        api.GET("/api/admin/v1/marinas/{marinaId}/charges", {
          params: { path: { marinaId }, query: { customer_id: customerId, limit: 100 } },
        }),
      )) as Schemas["ChargePage"];
      return page.items
        .filter((c) => c.residual_cents > 0 && (c.payment_status === "open" || c.payment_status === "partially_paid"))
        .sort((a, b) => a.due_on.localeCompare(b.due_on));
    },
  });
}

/** The catalogue's active items matching a search, for the till's buttons. */
export function useSaleItems(api: Api, marinaId: string, q: string) {
  return useQuery({
    // Outside the "cash" keys: a sale does not change the catalogue.
    queryKey: ["cash-items", marinaId, q],
    queryFn: async () =>
      (
        await call(
          api.GET("/api/admin/v1/marinas/{marinaId}/items", {
            params: { path: { marinaId }, query: { active: true, q: q === "" ? undefined : q, limit: 60 } },
          }),
        )
      ).items.filter((i) => i.item_type !== "deposit"),
    placeholderData: keepPreviousData,
    staleTime: 60_000,
  });
}

export interface FiscalFilters {
  status?: FiscalDocumentStatus;
  from?: string;
  to?: string;
}

export function useFiscalDocuments(api: Api, marinaId: string, f: FiscalFilters, cursor: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "fiscal", f, cursor),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/fiscal/documents", { params: { path: { marinaId }, query: { ...f, cursor, limit: PAGE } } })),
    placeholderData: keepPreviousData,
  });
}

export function useFiscalAction(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { doc: FiscalDocument; action: "retry" | "void" }) =>
      v.action === "retry"
        ? call(
            api.POST("/api/admin/v1/marinas/{marinaId}/fiscal/documents/{fiscalDocumentId}/retry", {
              params: { path: { marinaId, fiscalDocumentId: v.doc.id } },
            }),
          )
        : call(
            api.POST("/api/admin/v1/marinas/{marinaId}/fiscal/documents/{fiscalDocumentId}/void", {
              params: { path: { marinaId, fiscalDocumentId: v.doc.id } },
            }),
          ),
    onSettled: invalidate,
  });
}

export function useFiscalTotals(api: Api, marinaId: string, q: { from?: string; to?: string; group: "day" | "month" }) {
  return useQuery({
    queryKey: key(marinaId, "totals", q),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/fiscal/daily-totals", { params: { path: { marinaId }, query: { ...q, format: "json" } } }),
      ) as Promise<FiscalTotals>,
    placeholderData: keepPreviousData,
  });
}

/** Which fiscal driver the marina's documents go through ("bridge": the desktop's fiscal printer). */
export function useFiscalDriver(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "fiscal-driver"),
    queryFn: async () => {
      const s = await call(api.GET("/api/admin/v1/marinas/{marinaId}/billing-settings", { params: { path: { marinaId } } }));
      return s.fiscal_driver;
    },
    staleTime: 60_000,
  });
}

/**
 * The peripherals of the desktop this window runs in, or null when it runs in no desktop (the
 * server answers the bridge's address with 404 then).
 */
export function useBridgeStatus(api: Api, enabled: boolean) {
  return useQuery({
    queryKey: ["cash-bridge"],
    enabled,
    queryFn: async () => {
      try {
        return await call(api.GET("/api/bridge/v1/status"));
      } catch (err) {
        if (err instanceof ApiProblem && (err.problem.status === 404 || err.problem.status === 0)) return null;
        throw err;
      }
    },
    refetchInterval: 30_000,
    retry: false,
  });
}

/** The address of a file the server renders (receipt, Z report, export), for a link or a frame. */
export function fileUrl(path: string, query: Record<string, string | undefined>): string {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(query)) if (v !== undefined && v !== "") q.set(k, v);
  const s = q.toString();
  return s === "" ? path : `${path}?${s}`;
}

/** The courtesy receipt of a payment as the server composes it for a printer. */
export interface ReceiptData {
  marina: { name: string; legal_name: string; address: string; vat_number: string };
  number: string;
  date: string;
  method: string;
  amount_cents: number;
  lines: Schemas["ReceiptDataLine"][];
  vat: Schemas["ReceiptDataVat"][];
  fiscal_number: string;
  footer: string;
  not_fiscal: boolean;
}

export function useReceipt(api: Api, marinaId: string, paymentId: string) {
  return useQuery({
    queryKey: ["cash", marinaId, "receipt", paymentId],
    queryFn: async () =>
      JSON.parse(
        (await call(
          api.GET("/api/admin/v1/marinas/{marinaId}/payments/{paymentId}/receipt", {
            params: { path: { marinaId, paymentId }, query: { format: "json" } },
            parseAs: "text",
          }),
        )) as string,
      ) as ReceiptData,
  });
}
