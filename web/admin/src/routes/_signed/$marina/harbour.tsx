import { createFileRoute } from "@tanstack/react-router";
import { HarbourPage } from "../../../features/harbour/HarbourPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/harbour")({
  component: function HarbourRoute() {
    return <AreaGate area="harbour">{(marina) => <HarbourPage marina={marina.name} />}</AreaGate>;
  },
});
