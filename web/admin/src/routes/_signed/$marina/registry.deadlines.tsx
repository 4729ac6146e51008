import { createFileRoute, useNavigate } from "@tanstack/react-router";
import { DeadlinesPage } from "../../../features/registry/DeadlinesPage";
import { deadlineSearch, type DeadlineSearch } from "../../../features/registry/search";

export const Route = createFileRoute("/_signed/$marina/registry/deadlines")({
  validateSearch: (s: Record<string, unknown>): DeadlineSearch => deadlineSearch(s),
  component: function DeadlinesRoute() {
    const { api, marina } = Route.useRouteContext();
    const search = Route.useSearch();
    const navigate = useNavigate({ from: Route.fullPath });
    return (
      <DeadlinesPage
        scope={{ api, marinaId: marina.id }}
        marina={marina}
        search={search}
        onSearch={(next) => void navigate({ search: next, replace: true })}
      />
    );
  },
});
