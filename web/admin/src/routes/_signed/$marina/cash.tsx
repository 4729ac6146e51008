import { createFileRoute } from "@tanstack/react-router";
import { CashPage } from "../../../features/cash/CashPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/cash")({
  component: function CashRoute() {
    return <AreaGate area="cash">{(marina) => <CashPage marina={marina.name} />}</AreaGate>;
  },
});
