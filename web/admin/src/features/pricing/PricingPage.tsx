// The pricing area: its tabs (price lists, items, revenue classes, berth categories, the
// simulator, settings), the current one kept in the URL.
import { Tabs } from "@mantine/core";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { PriceListsTab } from "./PriceListsTab";
import { ItemsTab } from "./ItemsTab";
import { RevenueClassesTab } from "./RevenueClassesTab";
import { CategoriesTab } from "./CategoriesTab";
import { SettingsTab } from "./SettingsTab";
import { SimulatorTab } from "./SimulatorTab";
import { FORM_CONTRAST } from "./fields";
import { PRICING_TABS, type PricingSearch, type PricingTab } from "./search";

export interface PricingPageProps {
  api: Api;
  marinaId: string;
  marinaName: string;
  search: PricingSearch;
  onSearch: (next: PricingSearch) => void;
  onOpenList: (id: string) => void;
}

export function PricingPage(props: PricingPageProps) {
  const { t } = useTranslation();
  const tab = props.search.tab ?? "lists";
  const ctx = { api: props.api, marinaId: props.marinaId };
  return (
    <PageFrame title={t("areas.pricing.title")} intro={t("areas.pricing.intro")} marina={props.marinaName}>
      <Tabs
        value={tab}
        onChange={(v) => props.onSearch({ tab: v === "lists" || v === null ? undefined : (v as PricingTab) })}
        keepMounted={false}
        style={FORM_CONTRAST}
      >
        <Tabs.List style={{ flexWrap: "wrap" }}>
          {PRICING_TABS.map((id) => (
            <Tabs.Tab key={id} value={id}>
              {t(`pricing.tabs.${id}`)}
            </Tabs.Tab>
          ))}
        </Tabs.List>
        <Tabs.Panel value="lists" pt="md">
          <PriceListsTab {...ctx} onOpen={props.onOpenList} />
        </Tabs.Panel>
        <Tabs.Panel value="items" pt="md">
          <ItemsTab {...ctx} search={props.search} onSearch={(s) => props.onSearch({ tab: "items", ...s })} />
        </Tabs.Panel>
        <Tabs.Panel value="classes" pt="md">
          <RevenueClassesTab {...ctx} />
        </Tabs.Panel>
        <Tabs.Panel value="categories" pt="md">
          <CategoriesTab {...ctx} />
        </Tabs.Panel>
        <Tabs.Panel value="simulator" pt="md">
          <SimulatorTab {...ctx} />
        </Tabs.Panel>
        <Tabs.Panel value="settings" pt="md">
          <SettingsTab {...ctx} />
        </Tabs.Panel>
      </Tabs>
    </PageFrame>
  );
}
