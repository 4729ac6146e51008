// The accountant's desk: one page, its lists as tabs kept in the URL.
import { Tabs } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { useTranslation } from "react-i18next";
import { ChargesTab } from "./ChargesTab";
import { CreditsTab } from "./CreditsTab";
import { SettingsTab } from "./SettingsTab";
import { ExportsTab } from "./ExportsTab";
import { OverviewTab } from "./OverviewTab";
import { PaymentsTab } from "./PaymentsTab";
import { RemindersTab } from "./RemindersTab";
import { RequestsTab } from "./RequestsTab";
import { TABS, type BillingSearch, type Tab } from "./search";

export interface BillingPageProps {
  api: Api;
  marinaId: string;
  marinaName: string;
  slug: string;
  search: BillingSearch;
  setSearch: (patch: Partial<BillingSearch>) => void;
  /** Another tab, with the filters of the one left behind dropped. */
  openTab: (tab: Tab) => void;
}

export function BillingPage(props: BillingPageProps) {
  const { t } = useTranslation();
  const tab = props.search.tab ?? "charges";
  const common = { api: props.api, marinaId: props.marinaId, slug: props.slug, search: props.search, setSearch: props.setSearch };
  return (
    <PageFrame title={t("areas.billing.title")} intro={t("areas.billing.intro")} marina={props.marinaName}>
      <Tabs value={tab} onChange={(v) => v !== null && props.openTab(v as Tab)} keepMounted={false}>
        <Tabs.List style={{ flexWrap: "wrap" }}>
          {TABS.map((id) => (
            <Tabs.Tab key={id} value={id}>
              {t(`billing.tabs.${id}`)}
            </Tabs.Tab>
          ))}
        </Tabs.List>
        <Tabs.Panel value="charges" pt="sm">
          <ChargesTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="payments" pt="sm">
          <PaymentsTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="credits" pt="sm">
          <CreditsTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="requests" pt="sm">
          <RequestsTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="reminders" pt="sm">
          <RemindersTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="exports" pt="sm">
          <ExportsTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="overview" pt="sm">
          <OverviewTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="settings" pt="sm">
          <SettingsTab api={props.api} marinaId={props.marinaId} />
        </Tabs.Panel>
      </Tabs>
    </PageFrame>
  );
}
