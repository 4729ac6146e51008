import { createFileRoute, useNavigate } from "@tanstack/react-router";
import { WorklistPage } from "../../../features/registry/WorklistPage";
import { worklistSearch, type WorklistSearch } from "../../../features/registry/search";

export const Route = createFileRoute("/_signed/$marina/registry/worklist")({
  validateSearch: (s: Record<string, unknown>): WorklistSearch => worklistSearch(s),
  component: function WorklistRoute() {
    const { api, marina, me } = Route.useRouteContext();
    const search = Route.useSearch();
    const navigate = useNavigate({ from: Route.fullPath });
    return (
      <WorklistPage
        scope={{ api, marinaId: marina.id }}
        marina={marina}
        userId={me.user.id}
        search={search}
        onSearch={(next) => void navigate({ search: next, replace: true })}
      />
    );
  },
});
