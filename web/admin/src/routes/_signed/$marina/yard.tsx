import { createFileRoute } from "@tanstack/react-router";
import { YardPage } from "../../../features/yard/YardPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/yard")({
  component: function YardRoute() {
    return <AreaGate area="yard">{(marina) => <YardPage marina={marina.name} />}</AreaGate>;
  },
});
