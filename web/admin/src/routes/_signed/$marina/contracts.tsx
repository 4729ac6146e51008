import { createFileRoute } from "@tanstack/react-router";
import { ContractsPage } from "../../../features/contracts/ContractsPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/contracts")({
  component: function ContractsRoute() {
    return <AreaGate area="contracts">{(marina) => <ContractsPage marina={marina.name} />}</AreaGate>;
  },
});
