import { createFileRoute, useNavigate } from "@tanstack/react-router";
import { ImportsPage } from "../../../features/registry/ImportsPage";
import { importSearch, type ImportSearch } from "../../../features/registry/search";

export const Route = createFileRoute("/_signed/$marina/registry/imports")({
  validateSearch: (s: Record<string, unknown>): ImportSearch => importSearch(s),
  component: function ImportsRoute() {
    const { api, marina, me } = Route.useRouteContext();
    const search = Route.useSearch();
    const navigate = useNavigate({ from: Route.fullPath });
    return (
      <ImportsPage
        scope={{ api, marinaId: marina.id }}
        marina={marina}
        userId={me.user.id}
        search={search}
        onSearch={(next) => void navigate({ search: next, replace: true })}
      />
    );
  },
});
