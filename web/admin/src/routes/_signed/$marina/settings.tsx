import { createFileRoute, Outlet } from "@tanstack/react-router";
import { SettingsLayout } from "../../../features/settings/SettingsLayout";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/settings")({
  component: function SettingsRoute() {
    return (
      <AreaGate area="settings">
        {(marina) => (
          <SettingsLayout slug={marina.slug} marinaName={marina.name} permissions={marina.permissions}>
            <Outlet />
          </SettingsLayout>
        )}
      </AreaGate>
    );
  },
});
