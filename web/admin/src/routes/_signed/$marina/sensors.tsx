import { createFileRoute } from "@tanstack/react-router";
import { SensorsPage } from "../../../features/sensors/SensorsPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/sensors")({
  component: function SensorsRoute() {
    return <AreaGate area="sensors">{(marina) => <SensorsPage marina={marina.name} />}</AreaGate>;
  },
});
