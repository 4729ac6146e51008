import { createFileRoute } from "@tanstack/react-router";
import { ChannelsSection } from "../../../features/settings/ChannelsSection";
import { SectionGate } from "../../../features/settings/SettingsLayout";

export const Route = createFileRoute("/_signed/$marina/settings/channels")({
  component: function SettingsChannelsRoute() {
    const { api, marina } = Route.useRouteContext();
    return (
      <SectionGate section="channels" permissions={marina.permissions}>
        <ChannelsSection api={api} marinaId={marina.id} slug={marina.slug} />
      </SectionGate>
    );
  },
});
