// Upkeep of the harbour: maintenance tasks and their calendar, the equipment and the plans, and
// the utilities metering (meters, readings, consumptions and their charging). One page, its lists
// as tabs kept in the URL.
import { Tabs } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { useTranslation } from "react-i18next";
import { CalendarTab } from "./CalendarTab";
import { EquipmentTab, PlansTab } from "./EquipmentTab";
import { TasksTab } from "./TasksTab";
import { ConsumptionsTab, MetersTab, ReadingsTab } from "./UtilitiesTabs";
import { UtilitySettingsTab } from "./UtilitySettingsTab";
import { UPKEEP_TABS, type UpkeepSearch, type UpkeepTab } from "./search";

export interface UpkeepPageProps {
  api: Api;
  marinaId: string;
  marinaName: string;
  search: UpkeepSearch;
  setSearch: (patch: Partial<UpkeepSearch>) => void;
  openTab: (tab: UpkeepTab) => void;
}

export function UpkeepPage(props: UpkeepPageProps) {
  const { t } = useTranslation();
  const tab = props.search.tab ?? "tasks";
  const common = { api: props.api, marinaId: props.marinaId, search: props.search, setSearch: props.setSearch };
  return (
    <PageFrame title={t("areas.upkeep.title")} intro={t("areas.upkeep.intro")} marina={props.marinaName}>
      <Tabs value={tab} onChange={(v) => v !== null && props.openTab(v as UpkeepTab)} keepMounted={false}>
        <Tabs.List style={{ flexWrap: "wrap" }}>
          {UPKEEP_TABS.map((id) => (
            <Tabs.Tab key={id} value={id}>
              {t(`upkeep.tabs.${id}`)}
            </Tabs.Tab>
          ))}
        </Tabs.List>
        <Tabs.Panel value="tasks" pt="sm">
          <TasksTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="calendar" pt="sm">
          <CalendarTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="equipment" pt="sm">
          <EquipmentTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="plans" pt="sm">
          <PlansTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="meters" pt="sm">
          <MetersTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="readings" pt="sm">
          <ReadingsTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="consumptions" pt="sm">
          <ConsumptionsTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="settings" pt="sm">
          <UtilitySettingsTab api={props.api} marinaId={props.marinaId} />
        </Tabs.Panel>
      </Tabs>
    </PageFrame>
  );
}
