import { createFileRoute } from "@tanstack/react-router";
import { MembersSection } from "../../../features/settings/MembersSection";
import { SectionGate } from "../../../features/settings/SettingsLayout";

export const Route = createFileRoute("/_signed/$marina/settings/members")({
  component: function SettingsMembersRoute() {
    const { api, marina, me } = Route.useRouteContext();
    return (
      <SectionGate section="members" permissions={marina.permissions}>
        <MembersSection api={api} marinaId={marina.id} selfId={me.user.id} />
      </SectionGate>
    );
  },
});
