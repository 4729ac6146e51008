import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { yardPageTexts } from "../../../features/yard/catalogue.pages";
import { YardPage } from "../../../features/yard/YardPage";
import { validateYardSearch, type YardSearch } from "../../../features/yard/search";
import { AreaGate } from "../../../app/AreaGate";
import { api } from "../../../app/api";

export const Route = createFileRoute("/_signed/$marina/yard")({
  validateSearch: validateYardSearch,
  component: function YardRoute() {
    usePageTexts(yardPageTexts);
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    const { marina } = Route.useParams();
    const setSearch = (patch: Partial<YardSearch>) =>
      void navigate({ search: (s) => validateYardSearch({ ...s, ...patch } as Record<string, unknown>), replace: true });
    return (
      <AreaGate area="yard">
        {(m) => (
          <YardPage
            api={api}
            marinaId={m.id}
            marinaName={m.name}
            manager={(m.permissions as readonly string[]).includes("yard.manage")}
            search={search}
            setSearch={setSearch}
            openOrder={(id) => void navigate({ to: "/$marina/yard/orders/$workOrderId", params: { marina, workOrderId: id } })}
            openQuote={(id) => void navigate({ to: "/$marina/yard/quotes/$quoteId", params: { marina, quoteId: id } })}
            newQuote={() => void navigate({ to: "/$marina/yard/quotes/new", params: { marina } })}
          />
        )}
      </AreaGate>
    );
  },
});
