import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { billingPageTexts } from "../../../features/billing/catalogue.pages";
import { ChargePage } from "../../../features/billing/ChargePage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/billing_/charges/$chargeId")({
  component: function ChargeRoute() {
    usePageTexts(billingPageTexts);
    const { chargeId } = Route.useParams();
    const { api } = Route.useRouteContext();
    return (
      <AreaGate area="billing">
        {(m) => <ChargePage key={chargeId} api={api} marinaId={m.id} marinaName={m.name} slug={m.slug} chargeId={chargeId} />}
      </AreaGate>
    );
  },
});
