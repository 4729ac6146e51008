import { createFileRoute, useNavigate } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { harbourPageTexts } from "../../../features/harbour/catalogue.pages";
import { HarbourPage } from "../../../features/harbour/HarbourPage";
import { parseHarbourSearch, type HarbourSearch } from "../../../features/harbour/search";
import { MapPrintLink } from "../../../features/documents/MapPrintLink";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/harbour")({
  validateSearch: (s: Record<string, unknown>): HarbourSearch => parseHarbourSearch(s),
  component: function HarbourRoute() {
    usePageTexts(harbourPageTexts);
    const { api } = Route.useRouteContext();
    const search = Route.useSearch();
    const navigate = useNavigate({ from: Route.fullPath });
    const onSearch = (patch: Partial<HarbourSearch>, replace = false) =>
      void navigate({ search: (prev) => ({ ...prev, ...patch }), replace });
    return (
      <AreaGate area="harbour">
        {(marina) => (
          <HarbourPage
            api={api}
            marina={marina}
            search={search}
            onSearch={onSearch}
            printLink={(mapId, date) => <MapPrintLink marinaId={marina.id} mapId={mapId} date={date} />}
          />
        )}
      </AreaGate>
    );
  },
});
