import { createFileRoute } from "@tanstack/react-router";
import { RentalPage } from "../../../features/rental/RentalPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/rental")({
  component: function RentalRoute() {
    return <AreaGate area="rental">{(marina) => <RentalPage marina={marina.name} />}</AreaGate>;
  },
});
