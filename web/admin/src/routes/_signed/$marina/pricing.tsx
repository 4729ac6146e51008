import { createFileRoute } from "@tanstack/react-router";
import { PricingPage } from "../../../features/pricing/PricingPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/pricing")({
  component: function PricingRoute() {
    return <AreaGate area="pricing">{(marina) => <PricingPage marina={marina.name} />}</AreaGate>;
  },
});
