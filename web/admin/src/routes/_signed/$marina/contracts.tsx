import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { contractsPageTexts } from "../../../features/contracts/catalogue.pages";
import { ContractsPage } from "../../../features/contracts/ContractsPage";
import { validateContractsSearch, type ContractsSearch } from "../../../features/contracts/search";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/contracts")({
  validateSearch: validateContractsSearch,
  component: function ContractsRoute() {
    usePageTexts(contractsPageTexts);
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    const { api } = Route.useRouteContext();
    const setSearch = (patch: Partial<ContractsSearch>) =>
      void navigate({
        search: (s) => validateContractsSearch({ ...s, ...("cursor" in patch ? {} : { cursor: undefined }), ...patch } as Record<string, unknown>),
        replace: true,
      });
    return (
      <AreaGate area="contracts">
        {(marina) => (
          <ContractsPage
            api={api}
            marinaId={marina.id}
            marinaName={marina.name}
            slug={marina.slug}
            search={search}
            setSearch={setSearch}
            openTab={(tab) => void navigate({ search: tab === "contracts" ? {} : { tab } })}
          />
        )}
      </AreaGate>
    );
  },
});
