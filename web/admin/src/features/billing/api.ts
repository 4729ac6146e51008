// The billing operations: charges, their totals, payments and refunds, statements, payment
// requests, reminder runs and the exports to the accountant. One hook per operation family.
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";
import type { ActionKey } from "@vorlo/shared/api/idempotency";
import type { ChargeFilters } from "./search";

export type Charge = Schemas["Charge"];
export type Payment = Schemas["Payment"];
export type PaymentRequest = Schemas["PaymentRequest"];
export type ReminderRun = Schemas["ReminderRun"];
export type ChargeExport = Schemas["ChargeExport"];
export type Statement = Schemas["Statement"];
export type AgeingAmounts = Schemas["AgeingAmounts"];
export type PaymentMethod = Schemas["PaymentMethod"];
export type RecordPaymentMethod = Schemas["RecordPaymentMethod"];
export type ChargePaymentStatus = Schemas["ChargePaymentStatus"];
export type ChargeOriginType = Schemas["ChargeOriginType"];

const PAGE = 50;

const key = (marinaId: string, ...rest: unknown[]) => ["billing", marinaId, ...rest];

/** The query of the charge list for the filters of the URL. */
export function chargeQuery(f: ChargeFilters) {
  return {
    payment_status: f.state,
    origin_type: f.origin,
    customer_id: f.customer,
    due_from: f.dueFrom,
    due_to: f.dueTo,
    overdue: f.overdue === true ? true : undefined,
    revenue_class: f.revenueClass,
    q: f.q,
  };
}

export function useCharges(api: Api, marinaId: string, f: ChargeFilters, cursor: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "charges", chargeQuery(f), cursor),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/charges", {
          params: { path: { marinaId }, query: { ...chargeQuery(f), cursor, limit: PAGE } },
        }),
      ) as Promise<Schemas["ChargePage"]>,
    placeholderData: keepPreviousData,
  });
}

/**
 * What the filtered charges still owe, by age, from the server's receivables over the same
 * customer, origin and due dates (open charges only, or the overdue ones). The list's state,
 * revenue class and search filters are not among the receivables' filters; the caller says so.
 */
export function useChargeTotals(api: Api, marinaId: string, f: ChargeFilters) {
  const query = {
    status: f.overdue === true ? ("overdue" as const) : ("open" as const),
    customer_id: f.customer,
    origin_type: f.origin,
    due_from: f.dueFrom,
    due_to: f.dueTo,
  };
  return useQuery({
    queryKey: key(marinaId, "charge-totals", query),
    queryFn: async () => {
      const r = (await call(
        api.GET("/api/admin/v1/marinas/{marinaId}/receivables", { params: { path: { marinaId }, query: { ...query, limit: 1 } } }),
      )) as Schemas["ReceivablePage"];
      return r.totals;
    },
    placeholderData: keepPreviousData,
  });
}

export function useCharge(api: Api, marinaId: string, chargeId: string) {
  return useQuery({
    queryKey: key(marinaId, "charge", chargeId),
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/charges/{chargeId}", { params: { path: { marinaId, chargeId } } })),
  });
}

/** Marks the marina's billing data stale once a write went through; the write does not wait for the refetch. */
function useInvalidate(marinaId: string) {
  const qc = useQueryClient();
  return () => {
    void qc.invalidateQueries({ queryKey: ["billing", marinaId] });
  };
}

export function useCancelCharge(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { charge: Charge; reason: string }) =>
      call(
        api.POST("/api/admin/v1/marinas/{marinaId}/charges/{chargeId}/cancel", {
          params: { path: { marinaId, chargeId: v.charge.id }, header: { "If-Match": ifMatch(v.charge.version) } },
          body: { reason: v.reason },
        }),
      ),
    onSettled: invalidate,
  });
}

/** A credit note for the whole charge: a correction that replaces its lines with none. */
export function useCreditCharge(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { charge: Charge; reason: string }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/charges/{chargeId}/adjust", {
            params: {
              path: { marinaId, chargeId: v.charge.id },
              header: { "Idempotency-Key": k, "If-Match": ifMatch(v.charge.version) },
            },
            body: { mode: "replace", lines: [], reason: v.reason },
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export function useSetInvoice(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { chargeId: string; number: string; date: string }) =>
      call(
        api.PUT("/api/admin/v1/marinas/{marinaId}/charges/{chargeId}/invoice", {
          params: { path: { marinaId, chargeId: v.chargeId } },
          body: { number: v.number, date: v.date },
        }),
      ),
    onSettled: invalidate,
  });
}

export interface PaymentFilters {
  method?: PaymentMethod;
  customer?: string;
  from?: string;
  to?: string;
  unallocated?: boolean;
}

export function usePayments(api: Api, marinaId: string, f: PaymentFilters, cursor: string | undefined) {
  const query = { method: f.method, customer_id: f.customer, from: f.from, to: f.to, unallocated: f.unallocated || undefined };
  return useQuery({
    queryKey: key(marinaId, "payments", query, cursor),
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/payments", { params: { path: { marinaId }, query: { ...query, cursor, limit: PAGE } } })),
    placeholderData: keepPreviousData,
  });
}

export function usePayment(api: Api, marinaId: string, paymentId: string) {
  return useQuery({
    queryKey: key(marinaId, "payment", paymentId),
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/payments/{paymentId}", { params: { path: { marinaId, paymentId } } })),
  });
}

/** The open charges of a customer, oldest due first, for a payment's allocation. */
export function useOpenCharges(api: Api, marinaId: string, customerId: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "open-charges", customerId),
    enabled: customerId !== undefined && customerId !== "",
    queryFn: async () => {
      const [open, partial] = await Promise.all(
        (["open", "partially_paid"] as const).map((s) =>
          call(
            api.GET("/api/admin/v1/marinas/{marinaId}/charges", {
              params: { path: { marinaId }, query: { customer_id: customerId, payment_status: s, limit: 200 } },
            }),
          ),
        ),
      );
      const pages = [open, partial] as Schemas["ChargePage"][];
      return pages
        .flatMap((p) => p.items).sort((a, b) => a.due_on.localeCompare(b.due_on) || a.number.localeCompare(b.number));
    },
  });
}

export function useRecordPayment(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["RecordPayment"]) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/payments", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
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

export function useStatement(api: Api, marinaId: string, customerId: string, from?: string, to?: string) {
  return useQuery({
    queryKey: key(marinaId, "statement", customerId, from, to),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/customers/{customerId}/statement", {
          params: { path: { marinaId, customerId }, query: { from, to } },
        }),
      ) as Promise<Statement>,
  });
}

export function useSepaMandates(api: Api, marinaId: string, customerId: string) {
  return useQuery({
    queryKey: key(marinaId, "sepa-mandates", customerId),
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/customers/{customerId}/sepa-mandates", { params: { path: { marinaId, customerId } } })),
  });
}

export function usePaymentRequests(api: Api, marinaId: string, status: Schemas["PaymentRequestStatus"] | undefined, cursor: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "payment-requests", status, cursor),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/payment-requests", {
          params: { path: { marinaId }, query: { status, cursor, limit: PAGE } },
        }),
      ),
    placeholderData: keepPreviousData,
  });
}

export function useCreatePaymentRequest(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["PaymentRequestCreate"]) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/payment-requests", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export function useReminderRuns(api: Api, marinaId: string, cursor: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "reminder-runs", cursor),
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/reminder-runs", { params: { path: { marinaId }, query: { cursor, limit: PAGE } } })),
    placeholderData: keepPreviousData,
  });
}

export function useCreateReminderRun(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: () =>
      action.run((k) =>
        call(api.POST("/api/admin/v1/marinas/{marinaId}/reminder-runs", { params: { path: { marinaId }, header: { "Idempotency-Key": k } } })),
      ),
    onSettled: invalidate,
  });
}

export function useChargeExports(api: Api, marinaId: string, cursor: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "exports", cursor),
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/charge-exports", { params: { path: { marinaId }, query: { cursor, limit: PAGE } } })),
    placeholderData: keepPreviousData,
  });
}

export function useCreateExport(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["ExportCreate"]) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/charge-exports", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

/** The address of a file the server makes, for a plain download link (the session cookie goes with it). */
export function fileUrl(path: string, query: Record<string, string | undefined>): string {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(query)) if (v !== undefined && v !== "") q.set(k, v);
  const s = q.toString();
  return s === "" ? path : `${path}?${s}`;
}

/** Matches a payment's unallocated money to open charges. */
export function useMatchPayment(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { paymentId: string; matches: Schemas["MatchInput"][] }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/payments/{paymentId}/matches", {
            params: { path: { marinaId, paymentId: v.paymentId }, header: { "Idempotency-Key": k } },
            body: { matches: v.matches },
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

/** Takes a match back: the money returns to the payment, the charge owes it again. */
export function useReverseMatch(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { paymentId: string; matchId: string }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/payments/{paymentId}/matches/{matchId}/reverse", {
            params: { path: { marinaId, paymentId: v.paymentId, matchId: v.matchId }, header: { "Idempotency-Key": k } },
            body: {},
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export type CreditRow = Schemas["CreditRow"];

/** The customers holding unallocated money (credit) or deposits. */
export function useCredits(api: Api, marinaId: string, cursor: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "credits", cursor),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/credits", { params: { path: { marinaId }, query: { cursor, limit: PAGE } } })),
    placeholderData: keepPreviousData,
  });
}

export function useCustomerCredit(api: Api, marinaId: string, customerId: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "customer-credit", customerId),
    enabled: customerId !== undefined,
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/customers/{customerId}/credits", { params: { path: { marinaId, customerId: customerId! } } })),
  });
}

export function useGrantCredit(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { customerId: string; body: Schemas["CreditGrantInput"] }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/customers/{customerId}/credits", {
            params: { path: { marinaId, customerId: v.customerId }, header: { "Idempotency-Key": k } },
            body: v.body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

/** Spends a customer's credit on their open charges (all of them when none is named). */
export function useApplyCredit(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { customerId: string; chargeIds?: string[] }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/customers/{customerId}/credits/apply", {
            params: { path: { marinaId, customerId: v.customerId }, header: { "Idempotency-Key": k } },
            body: { charge_ids: v.chargeIds },
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export type BillingSettings = Schemas["BillingSettings"];
export type BillingSettingsInput = Schemas["BillingSettingsInput"];

export function useBillingSettings(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "settings"),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/billing-settings", { params: { path: { marinaId } } })),
  });
}

export function useUpdateBillingSettings(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { version: number; body: BillingSettingsInput }) =>
      call(
        api.PUT("/api/admin/v1/marinas/{marinaId}/billing-settings", {
          params: { path: { marinaId }, header: { "If-Match": ifMatch(v.version) } },
          body: v.body,
        }),
      ),
    onSettled: invalidate,
  });
}

/** The catalogue's active items, for the settings' origin items. */
export function useActiveItems(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "items"),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/items", { params: { path: { marinaId }, query: { active: true, limit: 200 } } })),
  });
}

export type ReminderItem = Schemas["ReminderItem"];

/** A reminder run with its items (one page). */
export function useReminderRun(api: Api, marinaId: string, runId: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "reminder-run", runId),
    enabled: runId !== undefined,
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/reminder-runs/{runId}", { params: { path: { marinaId, runId: runId! }, query: { limit: 200 } } })),
  });
}

/** Approves (the reminder goes out by mail) or dismisses an item held for approval. */
export function useDecideReminder(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { itemId: string; approve: boolean }) =>
      call(
        v.approve
          ? api.POST("/api/admin/v1/marinas/{marinaId}/reminder-items/{reminderItemId}/approve", { params: { path: { marinaId, reminderItemId: v.itemId } } })
          : api.POST("/api/admin/v1/marinas/{marinaId}/reminder-items/{reminderItemId}/dismiss", { params: { path: { marinaId, reminderItemId: v.itemId } } }),
      ),
    onSettled: invalidate,
  });
}

/** Keeps part of a deposit: the server raises a charge paid by the deposit's money. */
export function useRetainDeposit(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { paymentId: string; body: Schemas["RetainInput"] }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/payments/{paymentId}/retain", {
            params: { path: { marinaId, paymentId: v.paymentId }, header: { "Idempotency-Key": k } },
            body: v.body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export type ItemRecord = Schemas["Item"];

/** Raises a charge by hand: item lines priced by the server (a unit price given overrides the price list). */
export function useCreateCharge(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["ChargeCreate"]) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/charges", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export type ExportPreview = Schemas["ExportPreview"];

/** What an export of the period would hand over, without exporting anything. */
export function useExportPreview(api: Api, marinaId: string, filter: Schemas["ExportFilter"] | undefined) {
  return useQuery({
    queryKey: key(marinaId, "export-preview", filter),
    enabled: filter !== undefined,
    queryFn: () =>
      call(api.POST("/api/admin/v1/marinas/{marinaId}/charge-exports/preview", { params: { path: { marinaId } }, body: filter! })) as Promise<ExportPreview>,
    placeholderData: keepPreviousData,
  });
}

/** Hands an earlier export to the accountant again, as a new export of the same charges. */
export function useReexport(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["ReexportInput"]) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/charge-exports/reexport", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

/** The open and partly paid charges past their due date, oldest first, for requests in bulk. */
export function useOverdueCharges(api: Api, marinaId: string, enabled: boolean) {
  return useQuery({
    queryKey: key(marinaId, "overdue-charges"),
    enabled,
    queryFn: async () => {
      const pages = (await Promise.all(
        (["open", "partially_paid"] as const).map((s) =>
          call(
            api.GET("/api/admin/v1/marinas/{marinaId}/charges", {
              params: { path: { marinaId }, query: { payment_status: s, overdue: true, limit: 200 } },
            }),
          ),
        ),
      )) as Schemas["ChargePage"][];
      return pages.flatMap((p) => p.items).sort((a, b) => a.due_on.localeCompare(b.due_on) || a.number.localeCompare(b.number));
    },
  });
}

export function useBulkPaymentRequests(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["PaymentRequestBulk"]) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/payment-requests/bulk", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export type ProviderSettings = Schemas["PaymentProviderSettings"];
export type ProviderSettingsInput = Schemas["PaymentProviderSettingsInput"];

export function usePaymentProviders(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "providers"),
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/payment-providers", { params: { path: { marinaId } } })),
  });
}

export function useProviderSettings(api: Api, marinaId: string, providerCode: string) {
  return useQuery({
    queryKey: key(marinaId, "provider-settings", providerCode),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/payment-providers/{providerCode}/settings", { params: { path: { marinaId, providerCode } } }),
      ),
  });
}

/** Saves a provider's settings with the version shown; a secret left out is kept as it is. */
export function useUpdateProviderSettings(api: Api, marinaId: string, providerCode: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { version: number; body: ProviderSettingsInput }) =>
      call(
        api.PUT("/api/admin/v1/marinas/{marinaId}/payment-providers/{providerCode}/settings", {
          params: { path: { marinaId, providerCode }, header: { "If-Match": ifMatch(v.version) } },
          body: v.body,
        }),
      ),
    onSettled: invalidate,
  });
}

export function useTestProvider(api: Api, marinaId: string, providerCode: string) {
  return useMutation({
    mutationFn: () =>
      call(
        api.POST("/api/admin/v1/marinas/{marinaId}/payment-providers/{providerCode}/test", { params: { path: { marinaId, providerCode } } }),
      ),
  });
}

/** The money of a period: what was charged and collected in it, from the server's reports. */
export function useMoneyOfPeriod(api: Api, marinaId: string, from: string, to: string) {
  return useQuery({
    queryKey: key(marinaId, "money", from, to),
    queryFn: async () => {
      const [charged, collected, byMonth] = await Promise.all([
        call(api.GET("/api/admin/v1/marinas/{marinaId}/reports/charges", { params: { path: { marinaId }, query: { from, to, page_size: 1 } } })),
        call(api.GET("/api/admin/v1/marinas/{marinaId}/reports/payments", { params: { path: { marinaId }, query: { from, to, page_size: 1 } } })),
        call(
          api.GET("/api/admin/v1/marinas/{marinaId}/reports/payments", {
            params: { path: { marinaId }, query: { from, to, group_by: "month", page_size: 1 } },
          }),
        ),
      ]);
      const c = charged as Schemas["ChargesReport"];
      const p = collected as Schemas["PaymentsReport"];
      const m = byMonth as Schemas["PaymentsReport"];
      return { charged: c.totals, collected: p.totals, months: m.groups, today: p.today };
    },
    placeholderData: keepPreviousData,
  });
}

/** What every customer owes today, by age, with the marina's totals. */
export function useAgeing(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "ageing"),
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/receivables/ageing", { params: { path: { marinaId } } })) as Promise<Schemas["AgeingReport"]>,
  });
}

export function useCustomerDashboard(api: Api, marinaId: string, customerId: string) {
  return useQuery({
    queryKey: key(marinaId, "customer-dashboard", customerId),
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/customers/{customerId}/dashboard", { params: { path: { marinaId, customerId } } })),
  });
}

/** Mails an open request again (with a fresh link when `rotate`); answers with the pay link. */
export function useSendPaymentRequest(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { request: PaymentRequest; rotate?: boolean }) =>
      call(
        api.POST("/api/admin/v1/marinas/{marinaId}/payment-requests/{requestId}/send", {
          params: { path: { marinaId, requestId: v.request.id }, header: { "If-Match": ifMatch(v.request.version) } },
          body: { rotate: v.rotate },
        }),
      ),
    onSettled: invalidate,
  });
}

export function useCancelPaymentRequest(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (request: PaymentRequest) =>
      call(
        api.POST("/api/admin/v1/marinas/{marinaId}/payment-requests/{requestId}/cancel", {
          params: { path: { marinaId, requestId: request.id }, header: { "If-Match": ifMatch(request.version) } },
          body: {},
        }),
      ),
    onSettled: invalidate,
  });
}

export type DunningExclusion = Schemas["DunningExclusion"];

/** The customers and charges kept out of the reminders, the active ones only. */
export function useDunningExclusions(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "dunning-exclusions"),
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/dunning-exclusions", { params: { path: { marinaId }, query: { active: true, limit: 200 } } })),
  });
}

export function useCreateDunningExclusion(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["DunningExclusionInput"]) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/dunning-exclusions", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export function useDeleteDunningExclusion(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (exclusionId: string) =>
      call(api.DELETE("/api/admin/v1/marinas/{marinaId}/dunning-exclusions/{exclusionId}", { params: { path: { marinaId, exclusionId } } })),
    onSettled: invalidate,
  });
}

export type ChargeLine = Schemas["ChargeLine"];

/** Edits a charge in place: due date and description always, customer and lines while nothing settled it. */
export function useUpdateCharge(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { charge: Charge; patch: Schemas["ChargePatch"] }) =>
      call(
        api.PATCH("/api/admin/v1/marinas/{marinaId}/charges/{chargeId}", {
          params: { path: { marinaId, chargeId: v.charge.id }, header: { "If-Match": ifMatch(v.charge.version) } },
          body: v.patch,
        }),
      ),
    onSettled: invalidate,
  });
}

/** A correction of a charge that can no longer be edited: a linked charge of the difference, or a reversal and a replacement. */
export function useAdjustCharge(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { charge: Charge; body: Schemas["ChargeAdjust"] }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/charges/{chargeId}/adjust", {
            params: {
              path: { marinaId, chargeId: v.charge.id },
              header: { "Idempotency-Key": k, "If-Match": ifMatch(v.charge.version) },
            },
            body: v.body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export type InvoiceReconciliation = Schemas["InvoiceReconciliation"];

export function useReconciliations(api: Api, marinaId: string, cursor: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "reconciliations", cursor),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/invoice-reconciliations", { params: { path: { marinaId }, query: { cursor, limit: 20 } } }),
      ) as Promise<Schemas["InvoiceReconciliationPage"]>,
    placeholderData: keepPreviousData,
  });
}

/** Writes the accountant's invoice numbers on the exported charges they name; a dry run only reports. */
export function useReconcileInvoices(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["InvoiceReconciliationInput"]) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/invoice-reconciliations", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ) as Promise<InvoiceReconciliation>,
    // A dry run changes no charge but is kept among the runs, so the runs' list is stale either way.
    onSettled: invalidate,
  });
}

export type ChargeImport = Schemas["ChargeImport"];

export function useOpeningImports(api: Api, marinaId: string, cursor: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "opening-imports", cursor),
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/opening-balances/imports", { params: { path: { marinaId }, query: { cursor, limit: 20 } } }),
      ) as Promise<Schemas["ChargeImportPage"]>,
    placeholderData: keepPreviousData,
  });
}

/** Checks (dry run) or applies a file of opening balances: one charge per valid row. */
export function useImportOpeningBalances(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["OpeningBalanceImportInput"]) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/opening-balances/import", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ) as Promise<ChargeImport>,
    onSettled: invalidate,
  });
}

export function useUndoOpeningImport(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (imp: ChargeImport) =>
      call(
        api.POST("/api/admin/v1/marinas/{marinaId}/opening-balances/imports/{importId}/undo", {
          params: { path: { marinaId, importId: imp.id }, header: { "If-Match": ifMatch(imp.version) } },
        }),
      ),
    onSettled: invalidate,
  });
}

/** Asks the payment provider for a new SEPA mandate; the answer carries the link the customer signs it at. */
export function useCreateSepaMandate(api: Api, marinaId: string, customerId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["SepaMandateCreate"]) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/customers/{customerId}/sepa-mandates", {
            params: { path: { marinaId, customerId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ) as Promise<Schemas["SepaMandateCreated"]>,
    onSettled: invalidate,
  });
}

export function useRevokeSepaMandate(api: Api, marinaId: string, customerId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (sepaMandateId: string) =>
      call(
        api.POST("/api/admin/v1/marinas/{marinaId}/customers/{customerId}/sepa-mandates/{sepaMandateId}/revoke", {
          params: { path: { marinaId, customerId, sepaMandateId } },
        }),
      ),
    onSettled: invalidate,
  });
}

/** Queues a reminder now for the charges given, at the level asked or the next one due. */
export function useSendReminders(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["SendRemindersInput"]) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/reminders/send", {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body,
          }),
        ),
      ) as Promise<Schemas["SendRemindersResult"]>,
    onSettled: invalidate,
  });
}

export type ManagementMandate = Schemas["Mandate"];

/** The management mandates of the marina's rights, whose owners' share is settled from here. */
export function useManagementMandates(api: Api, marinaId: string, cursor: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "management-mandates", cursor),
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/mandates", { params: { path: { marinaId }, query: { cursor, limit: 20 } } })) as Promise<
        Schemas["MandatePage"]
      >,
    placeholderData: keepPreviousData,
  });
}

export function useSettleMandate(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { mandateId: string; body: Schemas["SettleMandateInput"] }) =>
      action.run((k) =>
        call(
          api.POST("/api/admin/v1/marinas/{marinaId}/mandates/{mandateId}/settle", {
            params: { path: { marinaId, mandateId: v.mandateId }, header: { "Idempotency-Key": k } },
            body: v.body,
          }),
        ),
      ) as Promise<Schemas["SettleMandateResult"]>,
    onSettled: invalidate,
  });
}
