import { createFileRoute } from "@tanstack/react-router";
import { OnlineSection } from "../../../features/settings/OnlineSection";
import { SectionGate } from "../../../features/settings/SettingsLayout";

export const Route = createFileRoute("/_signed/$marina/settings/online")({
  component: function SettingsOnlineRoute() {
    const { api, marina } = Route.useRouteContext();
    return (
      <SectionGate section="online" permissions={marina.permissions}>
        <OnlineSection api={api} marinaId={marina.id} />
      </SectionGate>
    );
  },
});
