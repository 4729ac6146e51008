import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { pricingPageTexts } from "../../../features/pricing/catalogue.pages";
import { PricingPage } from "../../../features/pricing/PricingPage";
import { parsePricingSearch } from "../../../features/pricing/search";
import { AreaGate } from "../../../app/AreaGate";
import { api } from "../../../app/api";

export const Route = createFileRoute("/_signed/$marina/pricing")({
  validateSearch: parsePricingSearch,
  component: function PricingRoute() {
    usePageTexts(pricingPageTexts);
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
