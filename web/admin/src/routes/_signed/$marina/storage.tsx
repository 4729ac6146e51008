import { createFileRoute } from "@tanstack/react-router";
import { StoragePage } from "../../../features/storage/StoragePage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/storage")({
  component: function StorageRoute() {
    return <AreaGate area="storage">{(marina) => <StoragePage marina={marina.name} />}</AreaGate>;
  },
});
