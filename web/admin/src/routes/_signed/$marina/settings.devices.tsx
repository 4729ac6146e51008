import { createFileRoute } from "@tanstack/react-router";
import { DevicesSection } from "../../../features/settings/DevicesSection";
import { SectionGate } from "../../../features/settings/SettingsLayout";

export const Route = createFileRoute("/_signed/$marina/settings/devices")({
  component: function SettingsDevicesRoute() {
    const { api, marina } = Route.useRouteContext();
    return (
      <SectionGate section="devices" permissions={marina.permissions}>
        <DevicesSection api={api} marinaId={marina.id} />
      </SectionGate>
    );
  },
});
