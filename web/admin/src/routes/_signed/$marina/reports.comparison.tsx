import { createFileRoute } from "@tanstack/react-router";
import { useQuery } from "@tanstack/react-query";
import { call } from "@vorlo/shared/api/client";
import { fromUrlSearch, toUrlSearch } from "@vorlo/shared/format/urlSearch";
import { ComparisonPage } from "../../../features/reports/ComparisonPage";
import { parseReportSearch } from "../../../features/reports/search";

export const Route = createFileRoute("/_signed/$marina/reports/comparison")({
  validateSearch: parseReportSearch,
  component: function ComparisonRoute() {
    const { api, marina } = Route.useRouteContext();
    const search = fromUrlSearch(Route.useSearch());
    const navigate = Route.useNavigate();
    const details = useQuery({
      queryKey: ["marina", marina.id],
      queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}", { params: { path: { marinaId: marina.id } } })),
    });
    return (
      <ComparisonPage
        api={api}
        marina={marina}
        currency={details.data?.currency}
        timezone={details.data?.timezone}
        search={search}
        onSearch={(s) => void navigate({ search: toUrlSearch(s) as never, replace: true })}
      />
    );
  },
});
