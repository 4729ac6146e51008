import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { upkeepPageTexts } from "../../../features/upkeep/catalogue.pages";
import { UpkeepPage } from "../../../features/upkeep/UpkeepPage";
import { validateUpkeepSearch, type UpkeepSearch } from "../../../features/upkeep/search";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/upkeep")({
  validateSearch: validateUpkeepSearch,
  component: function UpkeepRoute() {
    usePageTexts(upkeepPageTexts);
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    const { api } = Route.useRouteContext();
    const setSearch = (patch: Partial<UpkeepSearch>) =>
      void navigate({ search: (s) => validateUpkeepSearch({ ...s, ...patch } as Record<string, unknown>), replace: true });
    return (
      <AreaGate area="upkeep">
        {(marina) => (
          <UpkeepPage
            api={api}
            marinaId={marina.id}
            marinaName={marina.name}
            search={search}
            setSearch={setSearch}
            openTab={(tab) => void navigate({ search: tab === "tasks" ? {} : { tab } })}
          />
        )}
      </AreaGate>
    );
  },
});
