import { createFileRoute } from "@tanstack/react-router";
import { parsePricingSearch, PricingPage } from "../../../features/pricing/PricingPage";
import { AreaGate } from "../../../app/AreaGate";
import { api } from "../../../app/api";

export const Route = createFileRoute("/_signed/$marina/pricing")({
  validateSearch: parsePricingSearch,
  component: function PricingRoute() {
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    const { marina } = Route.useParams();
    return (
      <AreaGate area="pricing">
        {(m) => (
          <PricingPage
            api={api}
            marinaId={m.id}
            marinaName={m.name}
            search={search}
            onSearch={(next) => void navigate({ search: next })}
            onOpenList={(id) => void navigate({ to: "/$marina/pricing/lists/$priceListId", params: { marina, priceListId: id } })}
          />
        )}
      </AreaGate>
    );
  },
});
