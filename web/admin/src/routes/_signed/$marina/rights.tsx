import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { rightsPageTexts } from "../../../features/rights/catalogue.pages";
import { RightsPage } from "../../../features/rights/RightsPage";
import { validateRightsSearch, type RightsSearch } from "../../../features/rights/search";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/rights")({
  validateSearch: validateRightsSearch,
  component: function RightsRoute() {
    usePageTexts(rightsPageTexts);
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    const { api } = Route.useRouteContext();
    const setSearch = (patch: Partial<RightsSearch>) =>
      void navigate({
        search: (s) => validateRightsSearch({ ...s, ...("cursor" in patch ? {} : { cursor: undefined }), ...patch } as Record<string, unknown>),
        replace: true,
      });
    return (
      <AreaGate area="rights">
        {(marina) => (
          <RightsPage
            api={api}
            marinaId={marina.id}
            marinaName={marina.name}
            slug={marina.slug}
            search={search}
            setSearch={setSearch}
            openTab={(tab) => void navigate({ search: tab === "register" ? {} : { tab } })}
          />
        )}
      </AreaGate>
    );
  },
});
