import { createFileRoute, Outlet } from "@tanstack/react-router";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/registry")({
  component: function RegistryRoute() {
    return <AreaGate area="registry">{() => <Outlet />}</AreaGate>;
  },
});
