import { createFileRoute } from "@tanstack/react-router";
import { MarinaSection } from "../../../features/settings/MarinaSection";
import { SectionGate } from "../../../features/settings/SettingsLayout";

export const Route = createFileRoute("/_signed/$marina/settings/")({
  component: function SettingsMarinaRoute() {
    const { api, marina } = Route.useRouteContext();
    return (
      <SectionGate section="marina" permissions={marina.permissions}>
        <MarinaSection api={api} marinaId={marina.id} organizationId={marina.organization_id} />
      </SectionGate>
    );
  },
});
