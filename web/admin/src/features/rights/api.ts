// The berth-rights operations: the register, transfers, management mandates and their statements,
// management-fee runs, thousandths tables, common-charge budgets and runs, and the holders'
// instalments. One hook per operation family; every write marks the area's queries stale.
import { keepPreviousData, useMutation, useQueries, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";
import type { ActionKey } from "@vorlo/shared/api/idempotency";

export type Right = Schemas["Right"];
export type RightStatus = Schemas["RightStatus"];
export type RightKind = Schemas["RightKind"];
export type HolderShare = Schemas["HolderShare"];
export type Transfer = Schemas["RightTransfer"];
export type Mandate = Schemas["Mandate"];
export type MandateStatement = Schemas["MandateStatement"];
export type FeeTable = Schemas["FeeTable"];
export type FeeRun = Schemas["FeeRun"];
export type MillesimalTable = Schemas["MillesimalTable"];
export type MillesimalEntry = Schemas["MillesimalEntry"];
export type Budget = Schemas["Budget"];
export type BudgetItem = Schemas["BudgetItem"];
export type CommonRun = Schemas["CommonChargeRun"];
export type CommonAllocation = Schemas["CommonAllocation"];
export type HolderInstallment = Schemas["HolderInstallment"];

const PAGE = 50;
const BASE = "/api/admin/v1/marinas/{marinaId}" as const;

const key = (marinaId: string, ...rest: unknown[]) => ["rights", marinaId, ...rest];

/** Marks the marina's rights data stale once a write went through; the write does not wait for the refetch. */
function useInvalidate(marinaId: string) {
  const qc = useQueryClient();
  return () => {
    void qc.invalidateQueries({ queryKey: ["rights", marinaId] });
    // Issued runs and settled instalments are charges of the billing area.
    void qc.invalidateQueries({ queryKey: ["billing", marinaId] });
  };
}

/** A write of this area: its result, then the area's queries marked stale whatever the outcome. */
function useWrite<V, R>(marinaId: string, fn: (v: V) => Promise<R>) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({ mutationFn: fn, onSettled: invalidate });
}

// ——— The register ———

export interface RightFilters {
  status?: RightStatus;
  customer?: string;
  activeOn?: string;
}

export function useRights(api: Api, marinaId: string, f: RightFilters, cursor: string | undefined) {
  const query = { status: f.status, customer_id: f.customer, active_on: f.activeOn };
  return useQuery({
    queryKey: key(marinaId, "rights", query, cursor),
    queryFn: () => call(api.GET(`${BASE}/rights`, { params: { path: { marinaId }, query: { ...query, cursor, limit: PAGE } } })),
    placeholderData: keepPreviousData,
  });
}

export function useRight(api: Api, marinaId: string, rightId: string) {
  return useQuery({
    queryKey: key(marinaId, "right", rightId),
    // Pages that learn the right's id from another record ask with "" until they know it.
    enabled: rightId !== "",
    queryFn: () => call(api.GET(`${BASE}/rights/{rightId}`, { params: { path: { marinaId, rightId } } })),
  });
}

export function useRightHistory(api: Api, marinaId: string, berthId: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "history", berthId),
    enabled: berthId !== undefined,
    queryFn: () =>
      call(
        api.GET(`${BASE}/berths/{berthId}/right-history`, { params: { path: { marinaId, berthId: berthId ?? "" } } }),
      ) as Promise<Schemas["RightHistory"]>,
  });
}

export function useCreateRight(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(marinaId, (body: Schemas["RightInput"]) =>
    action.run((k) => call(api.POST(`${BASE}/rights`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
  );
}

export function useUpdateRight(api: Api, marinaId: string) {
  return useWrite(marinaId, (v: { right: Right; patch: Schemas["RightPatch"] }) =>
    call(
      api.PATCH(`${BASE}/rights/{rightId}`, {
        params: { path: { marinaId, rightId: v.right.id }, header: { "If-Match": ifMatch(v.right.version) } },
        body: v.patch,
      }),
    ),
  );
}

/** Replaces the vessels a right's holders keep on its berth, from a night on; the berth's owner nights follow. */
export function useSetRightVessels(api: Api, marinaId: string) {
  return useWrite(marinaId, (v: { right: Right; body: Schemas["RightVesselsInput"] }) =>
    call(
      api.PUT(`${BASE}/rights/{rightId}/vessels`, {
        params: { path: { marinaId, rightId: v.right.id }, header: { "If-Match": ifMatch(v.right.version) } },
        body: v.body,
      }),
    ),
  );
}

/** The vessels of each of the given customers (a right's holders), one page each. */
export function useHoldersVessels(api: Api, marinaId: string, customerIds: readonly string[]) {
  return useQueries({
    queries: customerIds.map((customerId) => ({
      queryKey: ["vessel", marinaId, "of-customer", customerId],
      queryFn: () => call(api.GET(`${BASE}/vessels`, { params: { path: { marinaId }, query: { customer_id: customerId, limit: 100 } } })),
    })),
  });
}

/** Ends a right on a day, or cancels it as if it had never been. */
export function useCloseRight(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(marinaId, (v: { right: Right; how: "end" | "cancel"; on?: string; reason: string }) =>
    action.run((k) => {
      const params = { path: { marinaId, rightId: v.right.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(v.right.version) } };
      return v.how === "end"
        ? call(api.POST(`${BASE}/rights/{rightId}/end`, { params, body: { on: v.on, reason: v.reason } }))
        : call(api.POST(`${BASE}/rights/{rightId}/cancel`, { params, body: { reason: v.reason } }));
    }),
  );
}

// ——— Transfers ———

export function useTransfers(api: Api, marinaId: string, f: { rightId?: string; status?: Schemas["TransferStatus"] }, cursor: string | undefined) {
  const query = { right_id: f.rightId, status: f.status };
  return useQuery({
    queryKey: key(marinaId, "transfers", query, cursor),
    queryFn: () =>
      call(api.GET(`${BASE}/right-transfers`, { params: { path: { marinaId }, query: { ...query, cursor, limit: PAGE } } })),
    placeholderData: keepPreviousData,
  });
}

export function useTransfer(api: Api, marinaId: string, transferId: string) {
  return useQuery({
    queryKey: key(marinaId, "transfer", transferId),
    queryFn: () => call(api.GET(`${BASE}/right-transfers/{transferId}`, { params: { path: { marinaId, transferId } } })),
  });
}

export function useCreateTransfer(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(marinaId, (body: Schemas["RightTransferInput"]) =>
    action.run((k) => call(api.POST(`${BASE}/right-transfers`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
  );
}

/** The transitions of a drafted transfer: to signature, completed on the office's word, or cancelled. */
export function useTransferStep(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(
    marinaId,
    (v: { transfer: Transfer; step: "request-signature" | "complete" | "cancel"; driver?: Schemas["SignatureDriver"]; reason?: string }) =>
      action.run((k) => {
        const params = { path: { marinaId, transferId: v.transfer.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(v.transfer.version) } };
        switch (v.step) {
          case "request-signature":
            return call(api.POST(`${BASE}/right-transfers/{transferId}/request-signature`, { params, body: { driver: v.driver } }));
          case "complete":
            return call(api.POST(`${BASE}/right-transfers/{transferId}/complete`, { params, body: {} }));
          case "cancel":
            return call(api.POST(`${BASE}/right-transfers/{transferId}/cancel`, { params, body: { reason: v.reason } }));
        }
      }),
  );
}

export function useSignatureRequest(api: Api, marinaId: string, requestId: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "signature", requestId),
    enabled: requestId !== undefined,
    // The document is composed just after the request opens; until then nobody can sign.
    refetchInterval: (q) => (q.state.data?.status === "pending_document" ? 1500 : false),
    queryFn: () =>
      call(
        api.GET(`${BASE}/signature-requests/{signatureRequestId}`, { params: { path: { marinaId, signatureRequestId: requestId ?? "" } } }),
      ),
  });
}

/** The office confirms that every signer signed the paper copy; the transfer completes with it. */
export function useConfirmPaper(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(marinaId, (v: { id: string; version: number }) =>
    action.run((k) =>
      call(
        api.POST(`${BASE}/signature-requests/{signatureRequestId}/confirm-paper`, {
          params: { path: { marinaId, signatureRequestId: v.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(v.version) } },
          body: {},
        }),
      ),
    ),
  );
}

// ——— Mandates ———

export function useMandates(api: Api, marinaId: string, f: { rightId?: string; status?: Schemas["MandateStatus"] }, cursor: string | undefined) {
  const query = { right_id: f.rightId, status: f.status };
  return useQuery({
    queryKey: key(marinaId, "mandates", query, cursor),
    queryFn: () => call(api.GET(`${BASE}/mandates`, { params: { path: { marinaId }, query: { ...query, cursor, limit: PAGE } } })),
    placeholderData: keepPreviousData,
  });
}

export function useMandate(api: Api, marinaId: string, mandateId: string) {
  return useQuery({
    queryKey: key(marinaId, "mandate", mandateId),
    queryFn: () => call(api.GET(`${BASE}/mandates/{mandateId}`, { params: { path: { marinaId, mandateId } } })),
  });
}

export function useMandateStatement(api: Api, marinaId: string, mandateId: string, period: { from?: string; to?: string }) {
  return useQuery({
    queryKey: key(marinaId, "mandate-statement", mandateId, period),
    queryFn: () =>
      call(
        api.GET(`${BASE}/mandates/{mandateId}/statement`, { params: { path: { marinaId, mandateId }, query: { from: period.from, to: period.to } } }),
      ) as Promise<MandateStatement>,
    placeholderData: keepPreviousData,
  });
}

export function useCreateMandate(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(marinaId, (body: Schemas["MandateInput"]) =>
    action.run((k) => call(api.POST(`${BASE}/mandates`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
  );
}

export function useCloseMandate(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(marinaId, (v: { mandate: Mandate; how: "end" | "cancel"; on?: string; reason: string }) =>
    action.run((k) => {
      const params = { path: { marinaId, mandateId: v.mandate.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(v.mandate.version) } };
      return v.how === "end"
        ? call(api.POST(`${BASE}/mandates/{mandateId}/end`, { params, body: { on: v.on ?? "", reason: v.reason } }))
        : call(api.POST(`${BASE}/mandates/{mandateId}/cancel`, { params, body: { reason: v.reason } }));
    }),
  );
}

/** Books the revenue of the nights sold on mandated berths so far. */
export function useAccrueMandates(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(marinaId, () =>
    action.run((k) => call(api.POST(`${BASE}/mandates/accrue`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } } }))),
  );
}

// ——— Management fees ———

export function useFeeTables(api: Api, marinaId: string, year: number | undefined) {
  return useQuery({
    queryKey: key(marinaId, "fee-tables", year),
    queryFn: () => call(api.GET(`${BASE}/fee-tables`, { params: { path: { marinaId }, query: { year } } })),
  });
}

export function useFeeRuns(api: Api, marinaId: string, year: number | undefined) {
  return useQuery({
    queryKey: key(marinaId, "fee-runs", year),
    queryFn: () => call(api.GET(`${BASE}/fee-runs`, { params: { path: { marinaId }, query: { year } } })),
  });
}

export function useFeeTableStep(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(marinaId, (v: { table: FeeTable }) =>
    action.run((k) =>
      call(
        api.POST(`${BASE}/fee-tables/{feeTableId}/activate`, {
          params: { path: { marinaId, feeTableId: v.table.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(v.table.version) } },
        }),
      ),
    ),
  );
}

export function useFeeRunStep(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(marinaId, (v: { run: FeeRun; step: "simulate" | "issue" | "discard" }) =>
    action.run(async (k): Promise<unknown> => {
      const params = { path: { marinaId, feeRunId: v.run.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(v.run.version) } };
      if (v.step === "simulate") return call(api.POST(`${BASE}/fee-runs/{feeRunId}/simulate`, { params }));
      return v.step === "issue"
        ? call(api.POST(`${BASE}/fee-runs/{feeRunId}/issue`, { params }))
        : call(api.POST(`${BASE}/fee-runs/{feeRunId}/discard`, { params }));
    }),
  );
}

export function useCreateFeeRun(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(marinaId, (body: Schemas["FeeRunInput"]) =>
    action.run((k) => call(api.POST(`${BASE}/fee-runs`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
  );
}

// ——— Thousandths tables ———

export function useMillesimalTables(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "tables"),
    queryFn: () => call(api.GET(`${BASE}/millesimal-tables`, { params: { path: { marinaId } } })),
  });
}

export function useMillesimalTable(api: Api, marinaId: string, tableId: string) {
  return useQuery({
    queryKey: key(marinaId, "table", tableId),
    queryFn: () =>
      call(api.GET(`${BASE}/millesimal-tables/{millesimalTableId}`, { params: { path: { marinaId, millesimalTableId: tableId } } })),
  });
}

export function useMillesimalEntries(api: Api, marinaId: string, tableId: string) {
  return useQuery({
    queryKey: key(marinaId, "table-entries", tableId),
    queryFn: () =>
      call(
        api.GET(`${BASE}/millesimal-tables/{millesimalTableId}/entries`, { params: { path: { marinaId, millesimalTableId: tableId } } }),
      ) as Promise<Schemas["MillesimalEntries"]>,
  });
}

export function useCreateMillesimalTable(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(marinaId, (body: Schemas["MillesimalTableInput"]) =>
    action.run((k) => call(api.POST(`${BASE}/millesimal-tables`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
  );
}

export function useSaveMillesimalEntries(api: Api, marinaId: string) {
  return useWrite(marinaId, (v: { table: MillesimalTable; entries: { berth_id: string; millis: number }[] }) =>
    call(
      api.PUT(`${BASE}/millesimal-tables/{millesimalTableId}/entries`, {
        params: { path: { marinaId, millesimalTableId: v.table.id }, header: { "If-Match": ifMatch(v.table.version) } },
        body: { entries: v.entries },
      }),
    ),
  );
}

export function useActivateMillesimalTable(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(marinaId, (v: { table: MillesimalTable }) =>
    action.run((k) =>
      call(
        api.POST(`${BASE}/millesimal-tables/{millesimalTableId}/activate`, {
          params: { path: { marinaId, millesimalTableId: v.table.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(v.table.version) } },
        }),
      ),
    ),
  );
}

/** The marina's berths whose code matches, for adding a berth to a table. */
export function useBerthSearch(api: Api, marinaId: string, q: string) {
  return useQuery({
    queryKey: ["rights-berth-search", marinaId, q],
    queryFn: () => call(api.GET(`${BASE}/berths`, { params: { path: { marinaId }, query: { q: q === "" ? undefined : q, limit: 20 } } })),
    placeholderData: keepPreviousData,
  });
}

// ——— Common-charge budgets and runs ———

export function useBudgets(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "budgets"),
    queryFn: () => call(api.GET(`${BASE}/common-charge-budgets`, { params: { path: { marinaId } } })),
  });
}

export function useBudget(api: Api, marinaId: string, budgetId: string) {
  return useQuery({
    queryKey: key(marinaId, "budget", budgetId),
    enabled: budgetId !== "",
    queryFn: () => call(api.GET(`${BASE}/common-charge-budgets/{budgetId}`, { params: { path: { marinaId, budgetId } } })),
  });
}

export function useBudgetItems(api: Api, marinaId: string, budgetId: string) {
  return useQuery({
    queryKey: key(marinaId, "budget-items", budgetId),
    queryFn: () => call(api.GET(`${BASE}/common-charge-budgets/{budgetId}/items`, { params: { path: { marinaId, budgetId } } })),
  });
}

export function useBudgetRuns(api: Api, marinaId: string, budgetId: string) {
  return useQuery({
    queryKey: key(marinaId, "budget-runs", budgetId),
    queryFn: () => call(api.GET(`${BASE}/common-charge-budgets/{budgetId}/runs`, { params: { path: { marinaId, budgetId } } })),
  });
}

export function useCreateBudget(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(marinaId, (body: Schemas["BudgetInput"]) =>
    action.run((k) => call(api.POST(`${BASE}/common-charge-budgets`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
  );
}

export function useAddBudgetItem(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(marinaId, (v: { budgetId: string; body: Schemas["BudgetItemInput"] }) =>
    action.run((k) =>
      call(
        api.POST(`${BASE}/common-charge-budgets/{budgetId}/items`, {
          params: { path: { marinaId, budgetId: v.budgetId }, header: { "Idempotency-Key": k } },
          body: v.body,
        }),
      ),
    ),
  );
}

export function useDeleteBudgetItem(api: Api, marinaId: string) {
  return useWrite(marinaId, (v: { item: BudgetItem }) =>
    call(
      api.DELETE(`${BASE}/common-charge-budgets/{budgetId}/items/{budgetItemId}`, {
        params: { path: { marinaId, budgetId: v.item.budget_id, budgetItemId: v.item.id }, header: { "If-Match": ifMatch(v.item.version) } },
      }),
    ),
  );
}

export function useBudgetStep(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(marinaId, (v: { budget: Budget; step: "approve" | "close" }) =>
    action.run((k) => {
      const params = { path: { marinaId, budgetId: v.budget.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(v.budget.version) } };
      return v.step === "approve"
        ? call(api.POST(`${BASE}/common-charge-budgets/{budgetId}/approve`, { params }))
        : call(api.POST(`${BASE}/common-charge-budgets/{budgetId}/close`, { params }));
    }),
  );
}

/** The actual cost of each item, which the balance run bills against the advances. */
export function useSetActuals(api: Api, marinaId: string) {
  return useWrite(marinaId, (v: { budget: Budget; items: { item_id: string; actual_cents: number }[] }) =>
    call(
      api.PUT(`${BASE}/common-charge-budgets/{budgetId}/actuals`, {
        params: { path: { marinaId, budgetId: v.budget.id }, header: { "If-Match": ifMatch(v.budget.version) } },
        body: { items: v.items },
      }),
    ),
  );
}

export function useCreateCommonRun(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(marinaId, (v: { budgetId: string; body: Schemas["CommonRunInput"] }) =>
    action.run((k) =>
      call(
        api.POST(`${BASE}/common-charge-budgets/{budgetId}/runs`, {
          params: { path: { marinaId, budgetId: v.budgetId }, header: { "Idempotency-Key": k } },
          body: v.body,
        }),
      ),
    ),
  );
}

export function useCommonRun(api: Api, marinaId: string, runId: string) {
  return useQuery({
    queryKey: key(marinaId, "run", runId),
    queryFn: () => call(api.GET(`${BASE}/common-charge-runs/{commonRunId}`, { params: { path: { marinaId, commonRunId: runId } } })),
  });
}

/** Every allocation of a run, all pages read: the split per holder is summed over them. */
export function useCommonAllocations(api: Api, marinaId: string, runId: string) {
  return useQuery({
    queryKey: key(marinaId, "run-allocations", runId),
    queryFn: async () => {
      const all: CommonAllocation[] = [];
      let cursor: string | undefined;
      for (let i = 0; i < 100; i++) {
        const page = (await call(
          api.GET(`${BASE}/common-charge-runs/{commonRunId}/allocations`, {
            params: { path: { marinaId, commonRunId: runId }, query: { cursor, limit: 200 } },
          }),
        )) as Schemas["CommonAllocationPage"];
        all.push(...page.items);
        if (!page.next_cursor) break;
        cursor = page.next_cursor;
      }
      return all;
    },
  });
}

export function useCommonRunStep(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(marinaId, (v: { run: CommonRun; step: "issue" | "discard" }) =>
    action.run((k) => {
      const params = { path: { marinaId, commonRunId: v.run.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(v.run.version) } };
      return v.step === "issue"
        ? call(api.POST(`${BASE}/common-charge-runs/{commonRunId}/issue`, { params }))
        : call(api.POST(`${BASE}/common-charge-runs/{commonRunId}/discard`, { params }));
    }),
  );
}

// ——— Holder instalments ———

export interface InstallmentFilters {
  status?: Schemas["InstallmentFilterStatus"];
  source?: Schemas["HolderInstallmentSource"];
  customer?: string;
  rightId?: string;
}

export function useInstallments(api: Api, marinaId: string, f: InstallmentFilters, cursor: string | undefined) {
  const query = { status: f.status, source_type: f.source, customer_id: f.customer, right_id: f.rightId };
  return useQuery({
    queryKey: key(marinaId, "installments", query, cursor),
    queryFn: () =>
      call(
        api.GET(`${BASE}/holder-installments`, { params: { path: { marinaId }, query: { ...query, cursor, limit: PAGE } } }),
      ) as Promise<Schemas["HolderInstallmentPage"]>,
    placeholderData: keepPreviousData,
  });
}

export function useSettleInstallment(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(marinaId, (v: { item: HolderInstallment; method: Schemas["SettlementMethod"]; reference?: string }) =>
    action.run((k) =>
      call(
        api.POST(`${BASE}/holder-installments/{holderInstallmentId}/settle`, {
          params: { path: { marinaId, holderInstallmentId: v.item.id }, header: { "Idempotency-Key": k, "If-Match": ifMatch(v.item.version) } },
          body: { method: v.method, reference: v.reference },
        }),
      ),
    ),
  );
}

/** Settles several instalments at once: all of them or, when one cannot be settled, none. */
export function useSettleInstallments(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(marinaId, (v: { items: readonly HolderInstallment[]; method: Schemas["SettlementMethod"]; reference?: string; settled_on?: string }) =>
    action.run((k) =>
      call(
        api.POST(`${BASE}/holder-installments/settle`, {
          params: { path: { marinaId }, header: { "Idempotency-Key": k } },
          body: {
            items: v.items.map((i) => ({ id: i.id, version: i.version })),
            method: v.method,
            reference: v.reference?.trim() || undefined,
            settled_on: v.settled_on || undefined,
          },
        }),
      ),
    ),
  );
}

/**
 * The instalments due between two dates as they stand now, whatever their status: after a refused
 * settlement, this tells which of the picked ones someone changed meanwhile.
 */
export async function fetchInstallmentsDue(api: Api, marinaId: string, from: string, to: string): Promise<Map<string, HolderInstallment>> {
  const found = new Map<string, HolderInstallment>();
  let cursor: string | undefined;
  for (let page = 0; page < 10; page++) {
    const r = (await call(
      api.GET(`${BASE}/holder-installments`, { params: { path: { marinaId }, query: { from, to, limit: 200, cursor } } }),
    )) as Schemas["HolderInstallmentPage"];
    for (const i of r.items) found.set(i.id, i);
    if (!r.next_cursor) break;
    cursor = r.next_cursor;
  }
  return found;
}

/** The address of a download of the server's own CSV. */
export function fileUrl(path: string, query: Record<string, string | undefined>): string {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(query)) if (v !== undefined && v !== "") q.set(k, v);
  return `${path}?${q.toString()}`;
}

export function useCreateFeeTable(api: Api, marinaId: string, action: ActionKey) {
  return useWrite(marinaId, (body: Schemas["FeeTableInput"]) =>
    action.run((k) => call(api.POST(`${BASE}/fee-tables`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
  );
}

export function useUpdateFeeTable(api: Api, marinaId: string) {
  return useWrite(marinaId, (v: { table: FeeTable; patch: Schemas["FeeTablePatch"] }) =>
    call(
      api.PATCH(`${BASE}/fee-tables/{feeTableId}`, {
        params: { path: { marinaId, feeTableId: v.table.id }, header: { "If-Match": ifMatch(v.table.version) } },
        body: v.patch,
      }),
    ),
  );
}

export function useDeleteFeeTable(api: Api, marinaId: string) {
  return useWrite(marinaId, (table: FeeTable) =>
    call(api.DELETE(`${BASE}/fee-tables/{feeTableId}`, { params: { path: { marinaId, feeTableId: table.id }, header: { "If-Match": ifMatch(table.version) } } })),
  );
}

/** The marina's berth categories, which a per-category fee table prices. */
export function useBerthCategories(api: Api, marinaId: string) {
  return useQuery({
    queryKey: key(marinaId, "berth-categories"),
    queryFn: () => call(api.GET(`${BASE}/berth-categories`, { params: { path: { marinaId } } })),
    staleTime: 5 * 60_000,
  });
}

/** Who holds each berth of a map on a day: the marina, a right holder, or a mandate to the marina. */
export function useMapRights(api: Api, marinaId: string, mapId: string | undefined, date: string | undefined, enabled: boolean) {
  return useQuery({
    queryKey: key(marinaId, "map-rights", mapId, date),
    queryFn: () => call(api.GET(`${BASE}/maps/{mapId}/rights`, { params: { path: { marinaId, mapId: mapId! }, query: { date } } })),
    enabled: enabled && mapId !== undefined,
    placeholderData: keepPreviousData,
  });
}

/** The rights a customer holds, for the lens that marks one holder's berths. */
export function useHolderRights(api: Api, marinaId: string, customerId: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "holder-rights", customerId),
    queryFn: () => call(api.GET(`${BASE}/rights`, { params: { path: { marinaId }, query: { customer_id: customerId, limit: 200 } } })),
    enabled: customerId !== undefined,
  });
}

/** A customer's name, for a holder named only by the address. */
export function useCustomerName(api: Api, marinaId: string, customerId: string | undefined) {
  return useQuery({
    queryKey: ["customer", "name", marinaId, customerId],
    queryFn: () => call(api.GET(`${BASE}/customers/{customerId}`, { params: { path: { marinaId, customerId: customerId! } } })),
    enabled: customerId !== undefined,
    select: (c) => c.display_name,
    staleTime: 5 * 60_000,
  });
}

/** Every line of a management-fee run (a run has one line per right), read page by page. */
export function useFeeRunLines(api: Api, marinaId: string, runId: string | undefined) {
  return useQuery({
    queryKey: key(marinaId, "fee-run-lines", runId),
    enabled: runId !== undefined,
    queryFn: async () => {
      const lines: Schemas["FeeLine"][] = [];
      let cursor: string | undefined;
      do {
        // The operation also answers CSV; asked without a format it answers the JSON page.
        const page = (await call(
          api.GET(`${BASE}/fee-runs/{feeRunId}/lines`, { params: { path: { marinaId, feeRunId: runId! }, query: { cursor, limit: 200, format: "json" } } }),
        )) as Schemas["FeeLinePage"];
        lines.push(...page.items);
        cursor = page.next_cursor ?? undefined;
      } while (cursor !== undefined);
      return lines;
    },
  });
}

/** The marina's berth codes by id, read page by page, for records that name a berth by id only. */
export function useBerthCodes(api: Api, marinaId: string, enabled: boolean) {
  return useQuery({
    queryKey: ["rights-berth-codes", marinaId],
    enabled,
    staleTime: 5 * 60_000,
    queryFn: async () => {
      const codes = new Map<string, string>();
      let cursor: string | undefined;
      do {
        const page = await call(api.GET(`${BASE}/berths`, { params: { path: { marinaId }, query: { cursor, limit: 200 } } }));
        for (const b of page.items) codes.set(b.id, b.code);
        cursor = page.next_cursor ?? undefined;
      } while (cursor !== undefined);
      return codes;
    },
  });
}
