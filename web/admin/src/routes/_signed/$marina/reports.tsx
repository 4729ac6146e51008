import { createFileRoute } from "@tanstack/react-router";
import { ReportsPage } from "../../../features/reports/ReportsPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/reports")({
  component: function ReportsRoute() {
    return <AreaGate area="reports">{(marina) => <ReportsPage marina={marina.name} />}</AreaGate>;
  },
});
