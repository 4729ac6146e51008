// The rental desk: the day on the dock, the planner, the bookings and the fleet, as tabs kept in
// the URL.
import { Tabs } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { useTranslation } from "react-i18next";
import { BookingsTab } from "./BookingsTab";
import { DayBoard } from "./DayBoard";
import { FleetTab } from "./FleetTab";
import { PlannerTab } from "./PlannerTab";
import { TABS, type RentalSearch, type Tab } from "./search";

export interface RentalPageProps {
  api: Api;
  marinaId: string;
  marinaName: string;
  slug: string;
  search: RentalSearch;
  setSearch: (patch: Partial<RentalSearch>) => void;
  openTab: (tab: Tab) => void;
}

export function RentalPage(props: RentalPageProps) {
  const { t } = useTranslation();
  const tab = props.search.tab ?? "day";
  const common = { api: props.api, marinaId: props.marinaId, slug: props.slug, search: props.search, setSearch: props.setSearch };
  return (
    <PageFrame title={t("areas.rental.title")} intro={t("areas.rental.intro")} marina={props.marinaName}>
      <Tabs value={tab} onChange={(v) => v !== null && props.openTab(v as Tab)} keepMounted={false}>
        <Tabs.List style={{ flexWrap: "wrap" }}>
          {TABS.map((id) => (
            <Tabs.Tab key={id} value={id}>
              {t(`rental.tabs.${id}`)}
            </Tabs.Tab>
          ))}
        </Tabs.List>
        <Tabs.Panel value="day" pt="sm">
          <DayBoard {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="planner" pt="sm">
          <PlannerTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="bookings" pt="sm">
          <BookingsTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="fleet" pt="sm">
          <FleetTab {...common} />
        </Tabs.Panel>
      </Tabs>
    </PageFrame>
  );
}
