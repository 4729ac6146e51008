import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { rightsPageTexts } from "../../../features/rights/catalogue.pages";
import { MandatePage } from "../../../features/rights/MandatePage";
import { validateStatementSearch } from "../../../features/rights/search";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/rights_/mandates/$mandateId")({
  validateSearch: validateStatementSearch,
  component: function MandateRoute() {
    usePageTexts(rightsPageTexts);
    const { mandateId } = Route.useParams();
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    const { api } = Route.useRouteContext();
    return (
      <AreaGate area="rights">
        {(m) => (
          <MandatePage
            key={mandateId}
            api={api}
            marinaId={m.id}
            marinaName={m.name}
            slug={m.slug}
            mandateId={mandateId}
            search={search}
            setSearch={(s) => void navigate({ search: validateStatementSearch(s as Record<string, unknown>), replace: true })}
          />
        )}
      </AreaGate>
    );
  },
});
