import { createFileRoute } from "@tanstack/react-router";
import { OrganizationSection } from "../../../features/settings/OrganizationSection";
import { SectionGate } from "../../../features/settings/SettingsLayout";

export const Route = createFileRoute("/_signed/$marina/settings/organization")({
  component: function SettingsOrganizationRoute() {
    const { api, marina, me } = Route.useRouteContext();
    return (
      <SectionGate section="organization" permissions={marina.permissions}>
        <OrganizationSection api={api} marinaId={marina.id} organizationId={marina.organization_id} selfId={me.user.id} />
      </SectionGate>
    );
  },
});
