import { createFileRoute } from "@tanstack/react-router";
import { OccupancyPage, parsePlannerSearch, type PlannerSearch } from "../../../features/occupancy/OccupancyPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/occupancy")({
  validateSearch: (s: Record<string, unknown>): PlannerSearch => parsePlannerSearch(s),
  component: function OccupancyRoute() {
    const { api } = Route.useRouteContext();
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    return (
      <AreaGate area="occupancy">
        {(marina) => (
          <OccupancyPage
            api={api}
            marina={marina}
            search={search}
            navigate={(next) => void navigate({ search: (prev: PlannerSearch) => next(prev), replace: true })}
          />
        )}
      </AreaGate>
    );
  },
});
