// The reads of the reports area: one report over the parameters of its page, and the comparison.
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { call, type Api, type Schemas } from "@vorlo/shared/api/client";

export type ReportSearch = Record<string, string | string[]>;

/** Any report's answer as the page reads it: the envelope, totals, groups, records and the rest. */
export interface ReportAnswer {
  report: string;
  period: { from: string; to: string };
  page?: { page: number; page_size: number; total_records: number };
  filters?: Record<string, string>;
  ignored_filters?: string[];
  notes?: { code: string; count: number; message?: string }[];
  group_by?: string;
  totals?: Record<string, unknown>;
  groups?: { key: string; label: string; totals: Record<string, unknown> }[];
  records?: Record<string, unknown>[];
  [extra: string]: unknown;
}

export const PAGE_SIZE = 50;

/** The query of a report's page, as the API takes it (the list parameters repeated). */
export function reportQuery(search: ReportSearch, extra: Record<string, string> = {}): URLSearchParams {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(search)) {
    for (const one of Array.isArray(v) ? v : [v]) if (one !== "") q.append(k, one);
  }
  for (const [k, v] of Object.entries(extra)) q.set(k, v);
  return q;
}

/** The address of a report's file in a format, with the page's parameters and the user's language. */
export function exportHref(marinaId: string, report: string, search: ReportSearch, format: "csv" | "xlsx", lang: string): string {
  const rest = Object.fromEntries(Object.entries(search).filter(([k]) => k !== "page" && k !== "page_size"));
  const q = reportQuery(rest, { format, lang: lang.startsWith("en") ? "en" : "it" });
  return `/api/admin/v1/marinas/${encodeURIComponent(marinaId)}/reports/${encodeURIComponent(report)}?${q.toString()}`;
}

export function useReport(api: Api, marinaId: string, report: string, search: ReportSearch) {
  return useQuery({
    queryKey: ["reports", marinaId, report, search],
    queryFn: () =>
      call(
        api.GET(`/api/admin/v1/marinas/{marinaId}/reports/${report}` as "/api/admin/v1/marinas/{marinaId}/reports/occupancy", {
          params: { path: { marinaId }, query: { page_size: PAGE_SIZE, ...search } as never },
          querySerializer: () => reportQuery({ page_size: String(PAGE_SIZE), ...search }).toString(),
        }),
      ) as Promise<unknown> as Promise<ReportAnswer>,
    placeholderData: keepPreviousData,
  });
}

export type Comparison = Schemas["ComparisonResult"];

export function useComparison(api: Api, marinaId: string, search: ReportSearch) {
  return useQuery({
    queryKey: ["reports", marinaId, "comparison", search],
    queryFn: () =>
      call(
        api.GET("/api/admin/v1/marinas/{marinaId}/reports/comparison", {
          params: { path: { marinaId }, query: search as never },
        }),
      ) as Promise<Comparison>,
    placeholderData: keepPreviousData,
  });
}
