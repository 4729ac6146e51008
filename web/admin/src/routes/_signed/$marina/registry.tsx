import { createFileRoute } from "@tanstack/react-router";
import { RegistryPage } from "../../../features/registry/RegistryPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/registry")({
  component: function RegistryRoute() {
    return <AreaGate area="registry">{(marina) => <RegistryPage marina={marina.name} />}</AreaGate>;
  },
});
