// The cash desk: the till first, then the sessions, the registers, the fiscal documents and the
// takings by VAT rate, as tabs kept in the URL.
import { Tabs } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { useTranslation } from "react-i18next";
import { FiscalTab, RegistersTab, SessionsTab, VatTab } from "./Lists";
import { TillTab } from "./TillTab";
import { TABS, type CashSearch, type Tab } from "./search";

export interface CashPageProps {
  api: Api;
  marinaId: string;
  marinaName: string;
  slug: string;
  search: CashSearch;
  setSearch: (patch: Partial<CashSearch>) => void;
  openTab: (tab: Tab) => void;
}

export function CashPage(props: CashPageProps) {
  const { t } = useTranslation();
  const tab = props.search.tab ?? "till";
  const common = { api: props.api, marinaId: props.marinaId, slug: props.slug, search: props.search, setSearch: props.setSearch };
  return (
    <PageFrame title={t("areas.cash.title")} intro={t("areas.cash.intro")} marina={props.marinaName}>
      <Tabs value={tab} onChange={(v) => v !== null && props.openTab(v as Tab)} keepMounted={false}>
        <Tabs.List style={{ flexWrap: "wrap" }}>
          {TABS.map((id) => (
            <Tabs.Tab key={id} value={id}>
              {t(`cash.tabs.${id}`)}
            </Tabs.Tab>
          ))}
        </Tabs.List>
        <Tabs.Panel value="till" pt="sm">
          <TillTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="sessions" pt="sm">
          <SessionsTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="registers" pt="sm">
          <RegistersTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="fiscal" pt="sm">
          <FiscalTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="vat" pt="sm">
          <VatTab {...common} />
        </Tabs.Panel>
      </Tabs>
    </PageFrame>
  );
}
