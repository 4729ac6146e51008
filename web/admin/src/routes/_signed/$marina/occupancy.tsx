import { createFileRoute } from "@tanstack/react-router";
import { OccupancyPage } from "../../../features/occupancy/OccupancyPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/occupancy")({
  component: function OccupancyRoute() {
    return <AreaGate area="occupancy">{(marina) => <OccupancyPage marina={marina.name} />}</AreaGate>;
  },
});
