import { createFileRoute } from "@tanstack/react-router";
import { useQuery } from "@tanstack/react-query";
import { call } from "@vorlo/shared/api/client";
import { HomePage } from "../../../features/home/HomePage";
import { parseHomeSearch } from "../../../features/home/search";
import { useMe } from "../../../features/account/api";

export const Route = createFileRoute("/_signed/$marina/")({
  validateSearch: parseHomeSearch,
  component: function HomeRoute() {
    const { api, marina: first } = Route.useRouteContext();
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    const { data: me } = useMe(api);
    const marina = me?.marinas.find((m) => m.id === first.id) ?? first;
    const details = useQuery({
      queryKey: ["marina", marina.id],
      queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}", { params: { path: { marinaId: marina.id } } })),
    });
    return (
      <HomePage
        api={api}
        marina={marina}
        timezone={details.data?.timezone}
        currency={details.data?.currency}
        search={search}
        onSearch={(s) => void navigate({ search: s, replace: true })}
      />
    );
  },
});
