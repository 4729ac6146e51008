// The office of a right-holder marina: the register, transfers, mandates, management fees,
// thousandths tables, common-charge budgets and the holders' instalments, as tabs in the URL.
import { Tabs } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { useTranslation } from "react-i18next";
import { InstallmentsTab, MandatesTab, TransfersTab } from "./ListTabs";
import { RegisterTab } from "./RegisterTab";
import { BudgetsTab, FeesTab, TablesTab } from "./SetupTabs";
import { TABS, type RightsSearch, type Tab } from "./search";

export interface RightsTabProps {
  api: Api;
  marinaId: string;
  slug: string;
  search: RightsSearch;
  setSearch: (patch: Partial<RightsSearch>) => void;
}

export function RightsPage(props: RightsTabProps & { marinaName: string; openTab: (tab: Tab) => void }) {
  const { t } = useTranslation();
  const tab = props.search.tab ?? "register";
  const common: RightsTabProps = { api: props.api, marinaId: props.marinaId, slug: props.slug, search: props.search, setSearch: props.setSearch };
  return (
    <PageFrame title={t("areas.rights.title")} intro={t("areas.rights.intro")} marina={props.marinaName}>
      <Tabs value={tab} onChange={(v) => v !== null && props.openTab(v as Tab)} keepMounted={false}>
        <Tabs.List style={{ flexWrap: "wrap" }}>
          {TABS.map((id) => (
            <Tabs.Tab key={id} value={id}>
              {t(`rights.tabs.${id}`)}
            </Tabs.Tab>
          ))}
        </Tabs.List>
        <Tabs.Panel value="register" pt="sm">
          <RegisterTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="transfers" pt="sm">
          <TransfersTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="mandates" pt="sm">
          <MandatesTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="fees" pt="sm">
          <FeesTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="tables" pt="sm">
          <TablesTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="budgets" pt="sm">
          <BudgetsTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="installments" pt="sm">
          <InstallmentsTab {...common} />
        </Tabs.Panel>
      </Tabs>
    </PageFrame>
  );
}
