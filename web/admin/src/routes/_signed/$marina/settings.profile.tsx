import { createFileRoute } from "@tanstack/react-router";
import { ProfileSection } from "../../../features/settings/ProfileSection";
import { SectionGate } from "../../../features/settings/SettingsLayout";

export const Route = createFileRoute("/_signed/$marina/settings/profile")({
  component: function SettingsProfileRoute() {
    const { api, marina } = Route.useRouteContext();
    return (
      <SectionGate section="profile" permissions={marina.permissions}>
        <ProfileSection api={api} marinaId={marina.id} slug={marina.slug} />
      </SectionGate>
    );
  },
});
