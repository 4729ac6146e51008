import { createFileRoute } from "@tanstack/react-router";
import { BillingPage } from "../../../features/billing/BillingPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/billing")({
  component: function BillingRoute() {
    return <AreaGate area="billing">{(marina) => <BillingPage marina={marina.name} />}</AreaGate>;
  },
});
