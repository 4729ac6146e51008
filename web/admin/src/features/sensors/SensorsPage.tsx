// The harbour's sensors: the watch (what they see against the bookings, and the alerts), the
// devices, gateways and sources with their keys, and the settings. Tabs kept in the URL.
import { Tabs } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { useTranslation } from "react-i18next";
import { DevicesTab, GatewaysTab, SourcesTab } from "./DevicesTab";
import { SettingsTab } from "./SettingsTab";
import { WatchTab } from "./WatchTab";
import { SENSOR_TABS, type SensorSearch, type SensorTab } from "./search";

export interface SensorsPageProps {
  api: Api;
  marinaId: string;
  marinaName: string;
  search: SensorSearch;
  setSearch: (patch: Partial<SensorSearch>) => void;
  openTab: (tab: SensorTab) => void;
}

export function SensorsPage(props: SensorsPageProps) {
  const { t } = useTranslation();
  const tab = props.search.tab ?? "watch";
  const common = { api: props.api, marinaId: props.marinaId, search: props.search, setSearch: props.setSearch };
  return (
    <PageFrame title={t("areas.sensors.title")} intro={t("areas.sensors.intro")} marina={props.marinaName}>
      <Tabs value={tab} onChange={(v) => v !== null && props.openTab(v as SensorTab)} keepMounted={false}>
        <Tabs.List style={{ flexWrap: "wrap" }}>
          {SENSOR_TABS.map((id) => (
            <Tabs.Tab key={id} value={id}>
              {t(`sensors.tabs.${id}`)}
            </Tabs.Tab>
          ))}
        </Tabs.List>
        <Tabs.Panel value="watch" pt="sm">
          <WatchTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="devices" pt="sm">
          <DevicesTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="gateways" pt="sm">
          <GatewaysTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="sources" pt="sm">
          <SourcesTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="settings" pt="sm">
          <SettingsTab api={props.api} marinaId={props.marinaId} />
        </Tabs.Panel>
      </Tabs>
    </PageFrame>
  );
}
