import { createFileRoute, Outlet } from "@tanstack/react-router";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/reports")({
  component: function ReportsRoute() {
    return <AreaGate area="reports">{() => <Outlet />}</AreaGate>;
  },
});
