// The pricing operations: the catalogue (settings, revenue classes, items, berth categories),
// price lists and the simulator. One hook per operation family over the generated client.
import { keepPreviousData, queryOptions, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";
import type { ActionKey } from "@vorlo/shared/api/idempotency";

export type PricingSettings = Schemas["PricingSettings"];
export type RevenueClass = Schemas["RevenueClass"];
export type Item = Schemas["Item"];
export type ItemCreate = Schemas["ItemCreate"];
export type ItemType = Schemas["ItemType"];
export type ItemUnit = Schemas["ItemUnit"];
export type BerthCategory = Schemas["BerthCategory"];
export type PriceListSummary = Schemas["PriceListSummary"];
export type PriceListDocument = Schemas["PriceListDocument"];
export type PriceListSave = Schemas["PriceListSave"];
export type PriceListIssue = Schemas["PriceListIssue"];
export type PriceRule = Schemas["PriceRule"];
export type RatePeriod = Schemas["RatePeriod"];
export type Band = Schemas["Band"];
export type SimulateRequest = Schemas["PricingSimulateRequest"];
export type PriceBreakdown = Schemas["PriceBreakdown"];
export type ContractType = Schemas["ContractType"];
export type PriceMatrix = Schemas["PriceMatrix"];
export type MatrixRows = "bands" | "categories";

const base = "/api/admin/v1/marinas/{marinaId}" as const;
const keys = {
  all: (m: string) => ["pricing", m] as const,
  settings: (m: string) => ["pricing", m, "settings"] as const,
  classes: (m: string) => ["pricing", m, "revenue-classes"] as const,
  items: (m: string, f: ItemFilters) => ["pricing", m, "items", f] as const,
  categories: (m: string) => ["pricing", m, "berth-categories"] as const,
  customerCounts: (m: string) => ["pricing", m, "customer-categories"] as const,
  lists: (m: string) => ["pricing", m, "price-lists"] as const,
  list: (m: string, id: string) => ["pricing", m, "price-lists", id] as const,
};

function invalidate(qc: ReturnType<typeof useQueryClient>, marinaId: string) {
  return qc.invalidateQueries({ queryKey: keys.all(marinaId) });
}

const path = (marinaId: string) => ({ path: { marinaId } });

export function usePricingSettings(api: Api, marinaId: string) {
  return useQuery({
    queryKey: keys.settings(marinaId),
    queryFn: () => call(api.GET(`${base}/pricing-settings`, { params: path(marinaId) })),
  });
}

export function useUpdatePricingSettings(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (v: { version: number; body: Schemas["PricingSettingsUpdate"] }) =>
      call(
        api.PUT(`${base}/pricing-settings`, {
          params: { path: { marinaId }, header: { "If-Match": ifMatch(v.version) } },
          body: v.body,
        }),
      ),
    onSuccess: (s) => qc.setQueryData(keys.settings(marinaId), s),
  });
}

export const revenueClassesQuery = (api: Api, marinaId: string) =>
  queryOptions({
    queryKey: keys.classes(marinaId),
    queryFn: () => call(api.GET(`${base}/revenue-classes`, { params: { path: { marinaId }, query: { include_archived: true } } })),
  });

export function useRevenueClasses(api: Api, marinaId: string) {
  return useQuery(revenueClassesQuery(api, marinaId));
}

export function useSaveRevenueClass(api: Api, marinaId: string, key: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (v: { existing?: RevenueClass; body: Schemas["RevenueClassCreate"] & { archived?: boolean } }) =>
      v.existing === undefined
        ? key.run((k) =>
            call(api.POST(`${base}/revenue-classes`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body: v.body })),
          )
        : call(
            api.PATCH(`${base}/revenue-classes/{revenueClassId}`, {
              params: { path: { marinaId, revenueClassId: v.existing.id }, header: { "If-Match": ifMatch(v.existing.version) } },
              body: v.body,
            }),
          ),
    onSuccess: () => invalidate(qc, marinaId),
  });
}

export interface ItemFilters {
  q?: string;
  type?: ItemType;
  cursor?: string;
}

export function useItems(api: Api, marinaId: string, f: ItemFilters) {
  return useQuery({
    queryKey: keys.items(marinaId, f),
    queryFn: () =>
      call(
        api.GET(`${base}/items`, {
          params: { path: { marinaId }, query: { q: f.q || undefined, type: f.type, cursor: f.cursor, limit: 50 } },
        }),
      ),
    placeholderData: keepPreviousData,
  });
}

/** Every item, for pickers (the catalogue of a marina holds tens, not thousands). */
export function useAllItems(api: Api, marinaId: string) {
  return useQuery({
    queryKey: [...keys.all(marinaId), "items-all"],
    queryFn: async () => {
      const out: Item[] = [];
      let cursor: string | undefined;
      for (let i = 0; i < 20; i++) {
        const page = await call(api.GET(`${base}/items`, { params: { path: { marinaId }, query: { cursor, limit: 200 } } }));
        out.push(...page.items);
        if (!page.next_cursor) break;
        cursor = page.next_cursor;
      }
      return out;
    },
    staleTime: 60_000,
  });
}

export function useSaveItem(api: Api, marinaId: string, key: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (v: { existing?: Item; body: ItemCreate }) =>
      v.existing === undefined
        ? key.run((k) => call(api.POST(`${base}/items`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body: v.body })))
        : call(
            api.PATCH(`${base}/items/{itemId}`, {
              params: { path: { marinaId, itemId: v.existing.id }, header: { "If-Match": ifMatch(v.existing.version) } },
              body: v.body,
            }),
          ),
    onSuccess: () => invalidate(qc, marinaId),
  });
}

export function useBerthCategories(api: Api, marinaId: string) {
  return useQuery({
    queryKey: keys.categories(marinaId),
    queryFn: () => call(api.GET(`${base}/berth-categories`, { params: { path: { marinaId }, query: { include_archived: true } } })),
  });
}

export function useCustomerCategoryCounts(api: Api, marinaId: string) {
  return useQuery({
    queryKey: keys.customerCounts(marinaId),
    queryFn: () => call(api.GET(`${base}/customer-categories`, { params: path(marinaId) })),
  });
}

export function useSaveBerthCategory(api: Api, marinaId: string, key: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (v: { existing?: BerthCategory; body: Schemas["BerthCategoryCreate"] & { archived?: boolean } }) => {
      if (v.existing === undefined) {
        return key.run((k) =>
          call(api.POST(`${base}/berth-categories`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } }, body: v.body })),
        );
      }
      // The code of a category never changes: a patch leaves it out.
      const patch: Schemas["BerthCategoryPatch"] = {
        name: v.body.name,
        applies_to: v.body.applies_to,
        sort_order: v.body.sort_order,
        archived: v.body.archived,
      };
      return call(
        api.PATCH(`${base}/berth-categories/{categoryId}`, {
          params: { path: { marinaId, categoryId: v.existing.id }, header: { "If-Match": ifMatch(v.existing.version) } },
          body: patch,
        }),
      );
    },
    onSuccess: () => invalidate(qc, marinaId),
  });
}

export function useSyncBerthCategories(api: Api, marinaId: string, key: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: () =>
      key.run((k) => call(api.POST(`${base}/berth-categories/sync`, { params: { path: { marinaId }, header: { "Idempotency-Key": k } } }))),
    onSuccess: () => invalidate(qc, marinaId),
  });
}

export function usePriceLists(api: Api, marinaId: string) {
  return useQuery({
    queryKey: keys.lists(marinaId),
    queryFn: () => call(api.GET(`${base}/price-lists`, { params: path(marinaId) })),
  });
}

export function usePriceList(api: Api, marinaId: string, id: string) {
  return useQuery({
    queryKey: keys.list(marinaId, id),
    queryFn: () => call(api.GET(`${base}/price-lists/{priceListId}`, { params: { path: { marinaId, priceListId: id } } })),
  });
}

export function useSavePriceList(api: Api, marinaId: string, id: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (v: { version: number; body: PriceListSave }) =>
      call(
        api.PUT(`${base}/price-lists/{priceListId}`, {
          params: { path: { marinaId, priceListId: id }, header: { "If-Match": ifMatch(v.version) } },
          body: v.body,
        }),
      ),
    onSuccess: (r) => {
      qc.setQueryData(keys.list(marinaId, id), r.document);
      void qc.invalidateQueries({ queryKey: keys.lists(marinaId), exact: true });
    },
  });
}

export function useValidatePriceList(api: Api, marinaId: string, id: string) {
  return useMutation({
    mutationFn: (body: PriceListSave) =>
      call(api.POST(`${base}/price-lists/{priceListId}/validate`, { params: { path: { marinaId, priceListId: id } }, body })),
  });
}

export function useActivatePriceList(api: Api, marinaId: string, id: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (version: number) =>
      call(
        api.POST(`${base}/price-lists/{priceListId}/activate`, {
          params: { path: { marinaId, priceListId: id }, header: { "If-Match": ifMatch(version) } },
          body: {},
        }),
      ),
    onSuccess: () => invalidate(qc, marinaId),
  });
}

export function useArchivePriceList(api: Api, marinaId: string, id: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (version: number) =>
      call(
        api.POST(`${base}/price-lists/{priceListId}/archive`, {
          params: { path: { marinaId, priceListId: id }, header: { "If-Match": ifMatch(version) } },
        }),
      ),
    onSuccess: () => invalidate(qc, marinaId),
  });
}

export function useSimulate(api: Api, marinaId: string) {
  return useMutation({
    mutationFn: (body: SimulateRequest) => call(api.POST(`${base}/pricing/simulate`, { params: path(marinaId), body })),
  });
}

/** Berths whose code matches what was typed, for the simulator's berth picker. */
export function useBerthSearch(api: Api, marinaId: string, q: string) {
  return useQuery({
    queryKey: [...keys.all(marinaId), "berth-search", q],
    queryFn: () => call(api.GET(`${base}/berths`, { params: { path: { marinaId }, query: { q: q || undefined, limit: 30 } } })),
    placeholderData: keepPreviousData,
    staleTime: 60_000,
  });
}

export type RenewalRequest = Schemas["RenewalRequest"];
export type RenewalPreview = Schemas["RenewalPreview"];

/** Renews a list for a later year: a preview with dry_run, else the new draft. */
export function useRenewPriceList(api: Api, marinaId: string, id: string, key: ActionKey) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (body: RenewalRequest): Promise<{ preview?: RenewalPreview; created?: PriceListDocument }> =>
      body.dry_run
        ? call(
            api.POST(`${base}/price-lists/{priceListId}/renewal`, {
              params: { path: { marinaId, priceListId: id }, header: {} },
              body,
            }),
          ).then((r) => ({ preview: r as RenewalPreview }))
        : key
            .run((k) =>
              call(
                api.POST(`${base}/price-lists/{priceListId}/renewal`, {
                  params: { path: { marinaId, priceListId: id }, header: { "Idempotency-Key": k } },
                  body,
                }),
              ),
            )
            .then((r) => ({ created: r as PriceListDocument })),
    onSuccess: (r) => {
      if (r.created) void invalidate(qc, marinaId);
    },
  });
}

function matrixQuery(api: Api, marinaId: string, id: string, contractType: ContractType | undefined, version: number, rows?: MatrixRows) {
  return {
    queryKey: [...keys.list(marinaId, id), "matrix", contractType, version, ...(rows ? [rows] : [])],
    queryFn: () =>
      call(
        api.GET(`${base}/price-lists/{priceListId}/matrix`, {
          params: { path: { marinaId, priceListId: id }, query: { contract_type: contractType, rows } },
        }),
      ),
    enabled: contractType !== undefined,
  };
}

/** The list's prices as a table (length bands or categories × periods) for one contract type. */
export function usePriceMatrix(api: Api, marinaId: string, id: string, contractType: ContractType | undefined, version: number) {
  return useQuery(matrixQuery(api, marinaId, id, contractType, version));
}

/** The probe grids the coverage report walks: for every served contract type, its matrix over
 *  the marina's berth categories and over the list's length bands, in that order. One query, so
 *  the grids appear together. */
export function useCoverageMatrices(api: Api, marinaId: string, id: string, contractTypes: readonly ContractType[], version: number) {
  const grids = contractTypes.flatMap((ct) => (["categories", "bands"] as const).map((rows) => ({ contractType: ct, rows })));
  return useQuery({
    queryKey: [...keys.list(marinaId, id), "coverage-matrices", contractTypes, version],
    queryFn: () =>
      Promise.all(
        grids.map(async (g) => ({ ...g, matrix: await matrixQuery(api, marinaId, id, g.contractType, version, g.rows).queryFn() })),
      ),
    enabled: contractTypes.length > 0,
  });
}

export function usePriceCoverage(api: Api, marinaId: string, id: string, version: number) {
  return useQuery({
    queryKey: [...keys.list(marinaId, id), "coverage", version],
    queryFn: () => call(api.GET(`${base}/price-lists/{priceListId}/coverage`, { params: { path: { marinaId, priceListId: id } } })),
  });
}
