import { createFileRoute } from "@tanstack/react-router";
import { RightsPage } from "../../../features/rights/RightsPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/rights")({
  component: function RightsRoute() {
    return <AreaGate area="rights">{(marina) => <RightsPage marina={marina.name} />}</AreaGate>;
  },
});
