import { createFileRoute, Outlet } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { settingsPageTexts } from "../../../features/settings/catalogue.pages";
import { SettingsLayout } from "../../../features/settings/SettingsLayout";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/settings")({
  component: function SettingsRoute() {
    usePageTexts(settingsPageTexts);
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
