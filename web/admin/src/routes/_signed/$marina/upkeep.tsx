import { createFileRoute } from "@tanstack/react-router";
import { UpkeepPage } from "../../../features/upkeep/UpkeepPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/upkeep")({
  component: function UpkeepRoute() {
    return <AreaGate area="upkeep">{(marina) => <UpkeepPage marina={marina.name} />}</AreaGate>;
  },
});
