import { createFileRoute } from "@tanstack/react-router";
import { ApiKeysSection } from "../../../features/settings/ApiKeysSection";
import { SectionGate } from "../../../features/settings/SettingsLayout";

export const Route = createFileRoute("/_signed/$marina/settings/api-keys")({
  component: function SettingsApiKeysRoute() {
    const { api, marina } = Route.useRouteContext();
    return (
      <SectionGate section="apiKeys" permissions={marina.permissions}>
        <ApiKeysSection api={api} marinaId={marina.id} held={marina.permissions} />
      </SectionGate>
    );
  },
});
