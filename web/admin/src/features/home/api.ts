// The dashboard's one read: every tile over a period, each with its earlier period beside it.
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { call, type Api, type Schemas } from "@vorlo/shared/api/client";

export type Dashboard = Schemas["Dashboard"];
export type Tile = Schemas["Tile"];

export interface DashboardQuery {
  from?: string;
  to?: string;
  compare?: "previous_year" | "none";
  align?: "date" | "weekday";
}

export function useDashboard(api: Api, marinaId: string, q: DashboardQuery) {
  return useQuery({
    queryKey: ["dashboard", marinaId, q],
    queryFn: () =>
      call(api.GET("/api/admin/v1/marinas/{marinaId}/dashboard", { params: { path: { marinaId }, query: q } })),
    // A new period keeps the tiles of the last one on screen until its figures arrive.
    placeholderData: keepPreviousData,
  });
}
