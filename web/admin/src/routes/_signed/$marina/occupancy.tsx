import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { occupancyPageTexts } from "../../../features/occupancy/catalogue.pages";
import { OccupancyPage } from "../../../features/occupancy/OccupancyPage";
import { parsePlannerSearch, type PlannerSearch } from "../../../features/occupancy/search";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/occupancy")({
  validateSearch: (s: Record<string, unknown>): PlannerSearch => parsePlannerSearch(s),
  component: function OccupancyRoute() {
    usePageTexts(occupancyPageTexts);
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
