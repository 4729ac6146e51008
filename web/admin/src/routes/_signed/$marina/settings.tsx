import { createFileRoute } from "@tanstack/react-router";
import { SettingsPage } from "../../../features/settings/SettingsPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/settings")({
  component: function SettingsRoute() {
    return <AreaGate area="settings">{(marina) => <SettingsPage marina={marina.name} />}</AreaGate>;
  },
});
