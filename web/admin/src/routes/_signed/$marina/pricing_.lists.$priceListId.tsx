import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { pricingPageTexts } from "../../../features/pricing/catalogue.pages";
import { PriceListEditor } from "../../../features/pricing/PriceListEditor";
import { AreaGate } from "../../../app/AreaGate";
import { api } from "../../../app/api";

export const Route = createFileRoute("/_signed/$marina/pricing_/lists/$priceListId")({
  component: function PriceListRoute() {
    usePageTexts(pricingPageTexts);
    const { marina, priceListId } = Route.useParams();
    const navigate = Route.useNavigate();
    return (
      <AreaGate area="pricing">
        {(m) => (
          <PriceListEditor
            api={api}
            marinaId={m.id}
            marinaName={m.name}
            id={priceListId}
            listsHref={`/admin/${marina}/pricing`}
            onBack={() => void navigate({ to: "/$marina/pricing", params: { marina } })}
            onOpenList={(id) => void navigate({ to: "/$marina/pricing/lists/$priceListId", params: { marina, priceListId: id } })}
          />
        )}
      </AreaGate>
    );
  },
});
