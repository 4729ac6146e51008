// The yard operations: catalogue, quotes, work orders with their tasks, materials, costs and
// billings, timesheets, the planner and the lift bookings. Every query sits under
// ["yard", marinaId], which the live stream's "yard.changed" marks stale.
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";
import type { ActionKey } from "@vorlo/shared/api/idempotency";

export type YardQuote = Schemas["YardQuote"];
export type YardQuoteInput = Schemas["YardQuoteInput"];
export type YardQuotePreview = Schemas["YardQuotePreview"];
export type WorkOrder = Schemas["WorkOrder"];
export type WorkOrderStatus = Schemas["WorkOrderStatus"];
export type WorkOrderAction = Schemas["WorkOrderAction"];
export type WorkTask = Schemas["WorkTask"];
export type Timesheet = Schemas["Timesheet"];
export type Planner = Schemas["Planner"];
export type EquipmentBooking = Schemas["EquipmentBooking"];
export type FormulaIssue = Schemas["FormulaIssue"];
export type FormulaValue = Schemas["FormulaValue"];

const P = "/api/admin/v1/marinas/{marinaId}" as const;
export const yardKey = (marinaId: string, ...rest: unknown[]) => ["yard", marinaId, ...rest];

/** Marks the marina's yard data stale after a write; the write does not wait for the refetch. */
function useInvalidate(marinaId: string) {
  const qc = useQueryClient();
  return () => void qc.invalidateQueries({ queryKey: ["yard", marinaId] });
}

// ---- catalogue

export function useWorkTypes(api: Api, marinaId: string) {
  return useQuery({
    queryKey: yardKey(marinaId, "work-types"),
    queryFn: () => call(api.GET(`${P}/yard/work-types`, { params: { path: { marinaId } } })),
    staleTime: 60_000,
  });
}

export function useQualifications(api: Api, marinaId: string) {
  return useQuery({
    queryKey: yardKey(marinaId, "qualifications"),
    queryFn: () => call(api.GET(`${P}/yard/qualifications`, { params: { path: { marinaId } } })),
    staleTime: 60_000,
  });
}

export function useYardItems(api: Api, marinaId: string, q: string | undefined) {
  return useQuery({
    queryKey: yardKey(marinaId, "items", q),
    queryFn: () => call(api.GET(`${P}/yard/items`, { params: { path: { marinaId }, query: { q, yard_enabled: true, limit: 100 } } })),
    placeholderData: keepPreviousData,
  });
}

export function useFormulaVariables(api: Api, marinaId: string) {
  return useQuery({
    queryKey: yardKey(marinaId, "formula-variables"),
    queryFn: () => call(api.GET(`${P}/yard/formula-variables`, { params: { path: { marinaId } } })),
  });
}

export function useFormulaTables(api: Api, marinaId: string) {
  return useQuery({
    queryKey: yardKey(marinaId, "formula-tables"),
    queryFn: () => call(api.GET(`${P}/yard/formula-tables`, { params: { path: { marinaId } } })),
  });
}

export function useCreateFormulaVariable(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["FormulaVariableInput"]) =>
      action.run((k) => call(api.POST(`${P}/yard/formula-variables`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSettled: invalidate,
  });
}

export function useUpdateFormulaVariable(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { id: string; version: number; patch: Schemas["FormulaVariablePatch"] }) =>
      call(
        api.PATCH(`${P}/yard/formula-variables/{variableId}`, {
          params: { path: { marinaId, variableId: v.id }, header: { "If-Match": ifMatch(v.version) } },
          body: v.patch,
        }),
      ),
    onSettled: invalidate,
  });
}

export function useDeleteFormulaVariable(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { id: string; version: number }) =>
      call(api.DELETE(`${P}/yard/formula-variables/{variableId}`, { params: { path: { marinaId, variableId: v.id }, header: { "If-Match": ifMatch(v.version) } } })),
    onSettled: invalidate,
  });
}

export function useCreateFormulaTable(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["FormulaTableInput"]) =>
      action.run((k) => call(api.POST(`${P}/yard/formula-tables`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSettled: invalidate,
  });
}

export function useUpdateFormulaTable(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { id: string; version: number; patch: Schemas["FormulaTablePatch"] }) =>
      call(
        api.PATCH(`${P}/yard/formula-tables/{tableId}`, {
          params: { path: { marinaId, tableId: v.id }, header: { "If-Match": ifMatch(v.version) } },
          body: v.patch,
        }),
      ),
    onSettled: invalidate,
  });
}

export function useWorkPackages(api: Api, marinaId: string, activeOnly = true) {
  return useQuery({
    queryKey: yardKey(marinaId, "packages", activeOnly),
    queryFn: () => call(api.GET(`${P}/yard/work-packages`, { params: { path: { marinaId }, query: { active: activeOnly ? true : undefined, limit: 100 } } })),
    staleTime: 60_000,
  });
}

/** A package with the content of `version`, or of its current version when none is given. */
export function useWorkPackage(api: Api, marinaId: string, packageId: string | undefined, version?: number) {
  return useQuery({
    queryKey: yardKey(marinaId, "package", packageId, version),
    queryFn: () => call(api.GET(`${P}/yard/work-packages/{packageId}`, { params: { path: { marinaId, packageId: packageId! }, query: { version } } })),
    enabled: packageId !== undefined,
  });
}

export function useCreateWorkType(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["WorkTypeInput"]) =>
      action.run((k) => call(api.POST(`${P}/yard/work-types`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSettled: invalidate,
  });
}

export function useUpdateWorkType(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { id: string; version: number; patch: Schemas["WorkTypePatch"] }) =>
      call(
        api.PATCH(`${P}/yard/work-types/{workTypeId}`, {
          params: { path: { marinaId, workTypeId: v.id }, header: { "If-Match": ifMatch(v.version) } },
          body: v.patch,
        }),
      ),
    onSettled: invalidate,
  });
}

export function useCreateQualification(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["YardQualificationInput"]) =>
      action.run((k) => call(api.POST(`${P}/yard/qualifications`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSettled: invalidate,
  });
}

export function useUpdateQualification(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { id: string; version: number; patch: Schemas["YardQualificationPatch"] }) =>
      call(
        api.PATCH(`${P}/yard/qualifications/{qualificationId}`, {
          params: { path: { marinaId, qualificationId: v.id }, header: { "If-Match": ifMatch(v.version) } },
          body: v.patch,
        }),
      ),
    onSettled: invalidate,
  });
}

/** The catalogue's labour items, which a qualification bills its hours with. */
export function useLabourItems(api: Api, marinaId: string) {
  return useQuery({
    queryKey: yardKey(marinaId, "labour-items"),
    queryFn: () => call(api.GET(`${P}/items`, { params: { path: { marinaId }, query: { type: "labour", active: true, limit: 200 } } })),
    staleTime: 60_000,
  });
}

/** The server's check of a formula: its issues, and its value for the sample inputs given. */
export function useValidateFormula(api: Api, marinaId: string, input: Schemas["FormulaValidateInput"] | undefined) {
  return useQuery({
    queryKey: yardKey(marinaId, "formula-check", input),
    queryFn: () => call(api.POST(`${P}/yard/formulas/validate`, { params: { path: { marinaId } }, body: input! })),
    enabled: input !== undefined && input.formula.trim() !== "",
    placeholderData: keepPreviousData,
    retry: false,
  });
}

export function usePutItemSettings(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { itemId: string; version: number; body: Schemas["YardItemSettingsInput"] }) =>
      call(
        api.PUT(`${P}/yard/items/{itemId}`, {
          params: { path: { marinaId, itemId: v.itemId }, header: { "If-Match": ifMatch(v.version) } },
          body: v.body,
        }),
      ),
    onSettled: invalidate,
  });
}

export function useYardSettings(api: Api, marinaId: string) {
  return useQuery({
    queryKey: yardKey(marinaId, "settings"),
    queryFn: () => call(api.GET(`${P}/yard/settings`, { params: { path: { marinaId } } })),
  });
}

export function useSaveYardSettings(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { version: number; body: Schemas["YardSettingsInput"] }) =>
      call(api.PUT(`${P}/yard/settings`, { params: { path: { marinaId }, header: { "If-Match": ifMatch(v.version) } }, body: v.body })),
    onSettled: invalidate,
  });
}

export function useCreatePackage(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["WorkPackageInput"]) =>
      action.run((k) => call(api.POST(`${P}/yard/work-packages`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSettled: invalidate,
  });
}

/** Saves a package's lines as its next version; quotes already made keep the version they used. */
export function useSavePackageVersion(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { packageId: string; version: number; body: Schemas["WorkPackageVersionInput"] }) =>
      call(
        api.POST(`${P}/yard/work-packages/{packageId}/versions`, {
          params: { path: { marinaId, packageId: v.packageId }, header: { "If-Match": ifMatch(v.version) } },
          body: v.body,
        }),
      ),
    onSettled: invalidate,
  });
}

export function useSetPackageActive(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { packageId: string; version: number; active: boolean }) =>
      call(
        api.PUT(`${P}/yard/work-packages/{packageId}/active`, {
          params: { path: { marinaId, packageId: v.packageId }, header: { "If-Match": ifMatch(v.version) } },
          body: { active: v.active },
        }),
      ),
    onSettled: invalidate,
  });
}

// ---- quotes

export function useQuotes(api: Api, marinaId: string, status: Schemas["YardQuoteStatus"] | undefined, cursor: string | undefined) {
  return useQuery({
    queryKey: yardKey(marinaId, "quotes", status, cursor),
    queryFn: () => call(api.GET(`${P}/yard/quotes`, { params: { path: { marinaId }, query: { status, cursor, limit: 50 } } })),
    placeholderData: keepPreviousData,
  });
}

export function useQuote(api: Api, marinaId: string, quoteId: string) {
  return useQuery({
    queryKey: yardKey(marinaId, "quote", quoteId),
    queryFn: () => call(api.GET(`${P}/yard/quotes/{yardQuoteId}`, { params: { path: { marinaId, yardQuoteId: quoteId } } })),
  });
}

/** The server's pricing of a quote being built, without saving it. */
export function useQuotePreview(api: Api, marinaId: string, input: YardQuoteInput | undefined) {
  return useQuery({
    queryKey: yardKey(marinaId, "quote-preview", input),
    queryFn: () => call(api.POST(`${P}/yard/quotes/preview`, { params: { path: { marinaId } }, body: input! })),
    enabled: input !== undefined,
    placeholderData: keepPreviousData,
    retry: false,
  });
}

export function useCreateQuote(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: YardQuoteInput) =>
      action.run((k) => call(api.POST(`${P}/yard/quotes`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSettled: invalidate,
  });
}

export function useCreateVariation(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { workOrderId: string; body: YardQuoteInput }) =>
      action.run((k) =>
        call(
          api.POST(`${P}/yard/work-orders/{workOrderId}/variations`, {
            params: { path: { marinaId, workOrderId: v.workOrderId }, header: { "Idempotency-Key": k } },
            body: v.body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export type QuoteAction = "recompute" | "send" | "accept" | "decline";

/** One of a quote's actions, on the version the page shows. */
export function useQuoteAction(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: async (v: { quote: YardQuote; action: QuoteAction; reason?: string; manual?: boolean }) => {
      const params = { path: { marinaId, yardQuoteId: v.quote.id }, header: { "If-Match": ifMatch(v.quote.version) } };
      switch (v.action) {
        case "recompute":
          return { quote: await call(api.POST(`${P}/yard/quotes/{yardQuoteId}/recompute`, { params, body: {} })) };
        case "send":
          return call(api.POST(`${P}/yard/quotes/{yardQuoteId}/send`, { params, body: v.manual ? { manual: true } : {} }));
        case "accept":
          return call(api.POST(`${P}/yard/quotes/{yardQuoteId}/accept`, { params, body: {} }));
        case "decline":
          return { quote: await call(api.POST(`${P}/yard/quotes/{yardQuoteId}/decline`, { params, body: v.reason ? { reason: v.reason } : {} })) };
      }
    },
    onSettled: invalidate,
  });
}

// ---- work orders

export function useBoard(api: Api, marinaId: string) {
  return useQuery({
    queryKey: yardKey(marinaId, "board"),
    queryFn: () => call(api.GET(`${P}/yard/board`, { params: { path: { marinaId } } })),
  });
}

export function useOpenWorkOrders(api: Api, marinaId: string) {
  return useQuery({
    queryKey: yardKey(marinaId, "open-orders"),
    queryFn: () => call(api.GET(`${P}/yard/work-orders`, { params: { path: { marinaId }, query: { open_only: true, limit: 100 } } })),
  });
}

export function useCreateWorkOrder(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["WorkOrderInput"]) =>
      action.run((k) => call(api.POST(`${P}/yard/work-orders`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSettled: invalidate,
  });
}

export function useWorkOrder(api: Api, marinaId: string, workOrderId: string) {
  return useQuery({
    queryKey: yardKey(marinaId, "order", workOrderId),
    queryFn: () => call(api.GET(`${P}/yard/work-orders/{workOrderId}`, { params: { path: { marinaId, workOrderId } } })),
  });
}

export function useTransition(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { id: string; version: number; action: WorkOrderAction; reason?: string }) =>
      call(
        api.POST(`${P}/yard/work-orders/{workOrderId}/transition`, {
          params: { path: { marinaId, workOrderId: v.id }, header: { "If-Match": ifMatch(v.version) } },
          body: v.reason ? { action: v.action, reason: v.reason } : { action: v.action },
        }),
      ),
    onSettled: invalidate,
  });
}

export function useTasks(api: Api, marinaId: string, workOrderId: string) {
  return useQuery({
    queryKey: yardKey(marinaId, "tasks", workOrderId),
    queryFn: () => call(api.GET(`${P}/yard/work-orders/{workOrderId}/tasks`, { params: { path: { marinaId, workOrderId } } })),
    enabled: workOrderId !== "",
  });
}

export function useCreateTask(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { workOrderId: string; body: Schemas["WorkTaskInput"] }) =>
      action.run((k) =>
        call(
          api.POST(`${P}/yard/work-orders/{workOrderId}/tasks`, {
            params: { path: { marinaId, workOrderId: v.workOrderId }, header: { "Idempotency-Key": k } },
            body: v.body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export function useUpdateTask(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { task: WorkTask; patch: Schemas["WorkTaskPatch"] }) =>
      call(
        api.PATCH(`${P}/yard/tasks/{taskId}`, {
          params: { path: { marinaId, taskId: v.task.id }, header: { "If-Match": ifMatch(v.task.version) } },
          body: v.patch,
        }),
      ),
    onSettled: invalidate,
  });
}

export function useDeleteTask(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (task: WorkTask) =>
      call(
        api.DELETE(`${P}/yard/tasks/{taskId}`, {
          params: { path: { marinaId, taskId: task.id }, header: { "If-Match": ifMatch(task.version) } },
        }),
      ),
    onSettled: invalidate,
  });
}

export function useSetDependencies(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { task: WorkTask; dependsOn: string[] }) =>
      call(
        api.PUT(`${P}/yard/tasks/{taskId}/dependencies`, {
          params: { path: { marinaId, taskId: v.task.id }, header: { "If-Match": ifMatch(v.task.version) } },
          body: { depends_on: v.dependsOn },
        }),
      ),
    onSettled: invalidate,
  });
}

export function useTaskProgress(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { taskId: string; body: Omit<Schemas["TaskProgressInput"], "client_ref"> }) =>
      action.run((k) =>
        call(
          api.POST(`${P}/yard/tasks/{taskId}/progress`, {
            params: { path: { marinaId, taskId: v.taskId }, header: { "Idempotency-Key": k } },
            body: { ...v.body, client_ref: k },
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export function useTaskFiles(api: Api, marinaId: string, taskId: string, enabled: boolean) {
  return useQuery({
    queryKey: yardKey(marinaId, "task-files", taskId),
    queryFn: () => call(api.GET(`${P}/yard/tasks/{taskId}/files`, { params: { path: { marinaId, taskId } } })),
    enabled,
  });
}

export function useUploadPhoto(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { taskId: string; file: File }) =>
      action.run((k) =>
        call(
          api.POST(`${P}/yard/tasks/{taskId}/photos`, {
            params: { path: { marinaId, taskId: v.taskId }, header: { "Idempotency-Key": k } },
            // The photo goes as its own bytes, typed by the phone's camera.
            body: v.file as unknown as string,
            bodySerializer: (b: unknown) => b as BodyInit,
            headers: { "Content-Type": v.file.type || "image/jpeg" },
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export async function taskFileLink(api: Api, marinaId: string, taskId: string, fileId: string): Promise<string> {
  const l = await call(api.GET(`${P}/yard/tasks/{taskId}/files/{fileId}/link`, { params: { path: { marinaId, taskId, fileId } } }));
  return l.url;
}

export function useStockMovements(api: Api, marinaId: string, workOrderId: string) {
  return useQuery({
    queryKey: yardKey(marinaId, "stock", workOrderId),
    queryFn: () => call(api.GET(`${P}/stock-movements`, { params: { path: { marinaId }, query: { work_order_id: workOrderId, limit: 100 } } })),
  });
}

export function useCreateStockMovement(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["StockMovementInput"]) =>
      action.run((k) => call(api.POST(`${P}/stock-movements`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSettled: invalidate,
  });
}

export function useExternalCosts(api: Api, marinaId: string, workOrderId: string) {
  return useQuery({
    queryKey: yardKey(marinaId, "external", workOrderId),
    queryFn: () => call(api.GET(`${P}/yard/work-orders/{workOrderId}/external-costs`, { params: { path: { marinaId, workOrderId } } })),
  });
}

export function useUpdateExternalCost(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { cost: Schemas["ExternalCost"]; patch: Schemas["ExternalCostPatch"] }) =>
      call(
        api.PATCH(`${P}/yard/external-costs/{externalCostId}`, {
          params: { path: { marinaId, externalCostId: v.cost.id }, header: { "If-Match": ifMatch(v.cost.version) } },
          body: v.patch,
        }),
      ),
    onSettled: invalidate,
  });
}

export function useDeleteExternalCost(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (c: Schemas["ExternalCost"]) =>
      call(api.DELETE(`${P}/yard/external-costs/{externalCostId}`, { params: { path: { marinaId, externalCostId: c.id }, header: { "If-Match": ifMatch(c.version) } } })),
    onSettled: invalidate,
  });
}

export function useCreateExternalCost(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { workOrderId: string; body: Schemas["ExternalCostInput"] }) =>
      action.run((k) =>
        call(
          api.POST(`${P}/yard/work-orders/{workOrderId}/external-costs`, {
            params: { path: { marinaId, workOrderId: v.workOrderId }, header: { "Idempotency-Key": k } },
            body: v.body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export function useFinalAccount(api: Api, marinaId: string, workOrderId: string) {
  return useQuery({
    queryKey: yardKey(marinaId, "account", workOrderId),
    queryFn: () => call(api.GET(`${P}/yard/work-orders/{workOrderId}/account`, { params: { path: { marinaId, workOrderId } } })) as Promise<Schemas["FinalAccount"]>,
  });
}

export function useBillings(api: Api, marinaId: string, workOrderId: string) {
  return useQuery({
    queryKey: yardKey(marinaId, "billings", workOrderId),
    queryFn: () => call(api.GET(`${P}/yard/work-orders/{workOrderId}/billings`, { params: { path: { marinaId, workOrderId } } })),
  });
}

/** Bills the order (or, with dryRun, shows what the billing would charge). */
export function useBillWorkOrder(api: Api, marinaId: string, action: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (v: { workOrderId: string; body: Schemas["WorkOrderBillingInput"]; dryRun: boolean }) => {
      const send = (k: string | undefined) =>
        call(
          api.POST(`${P}/yard/work-orders/{workOrderId}/billings`, {
            params: {
              path: { marinaId, workOrderId: v.workOrderId },
              query: v.dryRun ? { dry_run: true } : {},
              header: k === undefined ? {} : { "Idempotency-Key": k },
            },
            body: v.body,
          }),
        ) as Promise<Schemas["WorkOrderBillingResult"]>;
      return v.dryRun ? send(undefined) : action.run(send);
    },
    onSettled: (_d, _e, v) => {
      if (v.dryRun) return;
      void qc.invalidateQueries({ queryKey: ["yard", marinaId] });
      void qc.invalidateQueries({ queryKey: ["billing", marinaId] });
    },
  });
}

// ---- timesheets

export function useMyWork(api: Api, marinaId: string) {
  return useQuery({
    queryKey: yardKey(marinaId, "my-work"),
    queryFn: () => call(api.GET(`${P}/yard/my-work`, { params: { path: { marinaId } } })),
  });
}

export function useTimesheets(api: Api, marinaId: string, status: Schemas["TimesheetStatus"] | undefined, cursor: string | undefined, enabled = true) {
  return useQuery({
    enabled,
    queryKey: yardKey(marinaId, "timesheets", status, cursor),
    queryFn: () => call(api.GET(`${P}/timesheets`, { params: { path: { marinaId }, query: { status, cursor, limit: 50 } } })),
    placeholderData: keepPreviousData,
  });
}

export function useStartTimer(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { taskId?: string; workOrderId?: string; employeeId?: string }) =>
      action.run((k) =>
        call(
          api.POST(`${P}/timesheets/timer`, {
            params: { path: { marinaId }, header: { "Idempotency-Key": k } },
            body: { client_ref: k, task_id: v.taskId, work_order_id: v.workOrderId, employee_id: v.employeeId },
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export function useStopTimer(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { timesheetId: string; note?: string }) =>
      action.run((k) =>
        call(
          api.POST(`${P}/timesheets/{timesheetId}/stop`, {
            params: { path: { marinaId, timesheetId: v.timesheetId }, header: { "Idempotency-Key": k } },
            body: { client_ref: k, note: v.note },
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

/** A time entry written by hand: hours for a day, on an order and optionally one of its tasks. */
export function useCreateTimeEntry(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Omit<Schemas["TimeEntryInput"], "client_ref">) =>
      action.run((k) => call(api.POST(`${P}/timesheets`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body: { ...body, client_ref: k } }))),
    onSettled: invalidate,
  });
}

export function useApproveEntries(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (entries: { id: string; version: number }[]) =>
      call(api.POST(`${P}/timesheets/approve`, { params: { path: { marinaId } }, body: { entries } })),
    onSettled: invalidate,
  });
}

export function useRejectEntry(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { entry: Timesheet; reason: string }) =>
      call(
        api.POST(`${P}/timesheets/{timesheetId}/reject`, {
          params: { path: { marinaId, timesheetId: v.entry.id }, header: { "If-Match": ifMatch(v.entry.version) } },
          body: { reason: v.reason },
        }),
      ),
    onSettled: invalidate,
  });
}

export function useUpdateEntry(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { entry: Timesheet; patch: Schemas["TimeEntryPatch"] }) =>
      call(
        api.PATCH(`${P}/timesheets/{timesheetId}`, {
          params: { path: { marinaId, timesheetId: v.entry.id }, header: { "If-Match": ifMatch(v.entry.version) } },
          body: v.patch,
        }),
      ),
    onSettled: invalidate,
  });
}

export function useVoidEntry(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { entry: Timesheet; reason: string }) =>
      call(
        api.POST(`${P}/timesheets/{timesheetId}/void`, {
          params: { path: { marinaId, timesheetId: v.entry.id }, header: { "If-Match": ifMatch(v.entry.version) } },
          body: { reason: v.reason },
        }),
      ),
    onSettled: invalidate,
  });
}

// ---- employees and the planner

export function useEmployees(api: Api, marinaId: string) {
  return useQuery({
    queryKey: yardKey(marinaId, "employees"),
    queryFn: () => call(api.GET(`${P}/yard/employees`, { params: { path: { marinaId }, query: { limit: 200 } } })),
    staleTime: 60_000,
  });
}

export function useCreateEmployee(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["EmployeeInput"]) =>
      action.run((k) => call(api.POST(`${P}/yard/employees`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSettled: invalidate,
  });
}

export function usePutCalendar(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { id: string; version: number; days: Schemas["EmployeeCalendarDay"][] }) =>
      call(
        api.PUT(`${P}/yard/employees/{employeeId}/calendar`, {
          params: { path: { marinaId, employeeId: v.id }, header: { "If-Match": ifMatch(v.version) } },
          body: { days: v.days },
        }),
      ),
    onSettled: invalidate,
  });
}

export function useCreateAbsence(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { employeeId: string; body: Schemas["AbsenceInput"] }) =>
      action.run((k) =>
        call(
          api.POST(`${P}/yard/employees/{employeeId}/absences`, {
            params: { path: { marinaId, employeeId: v.employeeId }, header: { "Idempotency-Key": k } },
            body: v.body,
          }),
        ),
      ),
    onSettled: invalidate,
  });
}

export function useUpdateEmployee(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { id: string; version: number; patch: Schemas["EmployeePatch"] }) =>
      call(
        api.PATCH(`${P}/yard/employees/{employeeId}`, {
          params: { path: { marinaId, employeeId: v.id }, header: { "If-Match": ifMatch(v.version) } },
          body: v.patch,
        }),
      ),
    onSettled: invalidate,
  });
}

/** A person's absences that end on or after `from`. */
export function useAbsences(api: Api, marinaId: string, employeeId: string, from: string) {
  return useQuery({
    queryKey: yardKey(marinaId, "absences", employeeId, from),
    queryFn: () => call(api.GET(`${P}/yard/employees/{employeeId}/absences`, { params: { path: { marinaId, employeeId }, query: { from } } })),
  });
}

export function useDeleteAbsence(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { employeeId: string; absenceId: string }) =>
      call(api.DELETE(`${P}/yard/employees/{employeeId}/absences/{absenceId}`, { params: { path: { marinaId, employeeId: v.employeeId, absenceId: v.absenceId } } })),
    onSettled: invalidate,
  });
}

export function usePlanner(api: Api, marinaId: string, from: string | undefined, to: string | undefined) {
  return useQuery({
    queryKey: yardKey(marinaId, "planner", from, to),
    queryFn: () => call(api.GET(`${P}/yard/planner`, { params: { path: { marinaId }, query: { from, to } } })),
    placeholderData: keepPreviousData,
  });
}

export function usePutAssignments(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["AssignmentBatchInput"]) => call(api.PUT(`${P}/yard/planner/assignments`, { params: { path: { marinaId } }, body })),
    onSettled: invalidate,
  });
}

export function useDeleteAssignment(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (a: { id: string; version: number }) =>
      call(
        api.DELETE(`${P}/yard/planner/assignments/{assignmentId}`, {
          params: { path: { marinaId, assignmentId: a.id }, header: { "If-Match": ifMatch(a.version) } },
        }),
      ),
    onSettled: invalidate,
  });
}

export function useYardLoad(api: Api, marinaId: string, from: string | undefined, to: string | undefined) {
  return useQuery({
    queryKey: yardKey(marinaId, "load", from, to),
    queryFn: () =>
      call(api.GET(`${P}/yard/load`, { params: { path: { marinaId }, query: { group_by: "qualification", period: "day", from, to } } })),
    placeholderData: keepPreviousData,
  });
}

export function useAtRisk(api: Api, marinaId: string) {
  return useQuery({
    queryKey: yardKey(marinaId, "at-risk"),
    queryFn: () => call(api.GET(`${P}/yard/at-risk`, { params: { path: { marinaId } } })),
  });
}

export function useProposePlan(api: Api, marinaId: string) {
  return useMutation({
    mutationFn: (body: Schemas["YardPlanProposalInput"]) => call(api.POST(`${P}/yard/planner/proposal`, { params: { path: { marinaId } }, body })),
  });
}

// ---- lifting

export function useEquipmentDay(api: Api, marinaId: string, date: string | undefined) {
  return useQuery({
    queryKey: yardKey(marinaId, "lifts", date),
    queryFn: () => call(api.GET(`${P}/equipment-bookings`, { params: { path: { marinaId }, query: { date } } })),
    placeholderData: keepPreviousData,
  });
}

export function useCreateBooking(api: Api, marinaId: string, action: ActionKey) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (body: Schemas["EquipmentBookingInput"]) =>
      action.run((k) => call(api.POST(`${P}/equipment-bookings`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body }))),
    onSettled: invalidate,
  });
}

export function useUpdateBooking(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { booking: EquipmentBooking; patch: Schemas["EquipmentBookingPatch"] }) =>
      call(
        api.PATCH(`${P}/equipment-bookings/{equipmentBookingId}`, {
          params: { path: { marinaId, equipmentBookingId: v.booking.id }, header: { "If-Match": ifMatch(v.booking.version) } },
          body: v.patch,
        }),
      ),
    onSettled: invalidate,
  });
}

export function useBookingAction(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { booking: EquipmentBooking; action: "complete" | "cancel" }) => {
      const params = { path: { marinaId, equipmentBookingId: v.booking.id }, header: { "If-Match": ifMatch(v.booking.version) } };
      return v.action === "complete"
        ? call(api.POST(`${P}/equipment-bookings/{equipmentBookingId}/complete`, { params, body: {} }))
        : call(api.POST(`${P}/equipment-bookings/{equipmentBookingId}/cancel`, { params, body: {} }));
    },
    onSettled: invalidate,
  });
}

export function useOperators(api: Api, marinaId: string, equipmentId: string | undefined) {
  return useQuery({
    queryKey: yardKey(marinaId, "operators", equipmentId),
    queryFn: () => call(api.GET(`${P}/equipment/{equipmentId}/operators`, { params: { path: { marinaId, equipmentId: equipmentId! } } })),
    enabled: equipmentId !== undefined,
  });
}

export function usePutOperators(api: Api, marinaId: string) {
  const invalidate = useInvalidate(marinaId);
  return useMutation({
    mutationFn: (v: { equipmentId: string; employeeIds: string[] }) =>
      call(api.PUT(`${P}/equipment/{equipmentId}/operators`, { params: { path: { marinaId, equipmentId: v.equipmentId } }, body: { employee_ids: v.employeeIds } })),
    onSettled: invalidate,
  });
}

// ---- the registry records a quote is for

export function useCustomerVessels(api: Api, marinaId: string, customerId: string | undefined) {
  return useQuery({
    queryKey: ["yard-customer-vessels", marinaId, customerId],
    queryFn: () => call(api.GET(`${P}/vessels`, { params: { path: { marinaId }, query: { customer_id: customerId, limit: 50 } } })),
    enabled: customerId !== undefined,
  });
}
