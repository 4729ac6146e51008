// The yard area: the board of work orders, the quotes, the timesheets, the planner, the lifts and
// the catalogue, one tab each, the current one kept in the URL.
import { Button, Tabs } from "@mantine/core";
import { IconPlus } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { BoardTab } from "./BoardTab";
import { QuotesTab } from "./QuotesTab";
import { TimesheetsTab } from "./TimesheetsTab";
import { PlannerTab } from "./PlannerTab";
import { LiftingTab } from "./LiftingTab";
import { CatalogueTab } from "./CatalogueTab";
import { FORM_CONTRAST } from "./common";
import { YARD_TABS, type YardSearch, type YardTab } from "./search";

export interface YardNav {
  openOrder: (id: string) => void;
  openQuote: (id: string) => void;
  newQuote: () => void;
}

export interface YardPageProps extends YardNav {
  api: Api;
  marinaId: string;
  marinaName: string;
  manager: boolean;
  search: YardSearch;
  setSearch: (patch: Partial<YardSearch>) => void;
}

export function YardPage(props: YardPageProps) {
  const { t } = useTranslation();
  // A yard hand opens the area on the day's work and its timer; the office on the board.
  const home: YardTab = props.manager ? "board" : "timesheets";
  const tab = props.search.tab ?? home;
  const ctx = { api: props.api, marinaId: props.marinaId };
  return (
    <PageFrame
      title={t("areas.yard.title")}
      intro={t("areas.yard.intro")}
      marina={props.marinaName}
      actions={
        props.manager && (
          <Button leftSection={<IconPlus size={16} />} onClick={props.newQuote}>
            {t("yard.quote.new")}
          </Button>
        )
      }
    >
      <Tabs
        style={FORM_CONTRAST}
        value={tab}
        onChange={(v) => props.setSearch({ tab: v === home || v === null ? undefined : (v as YardTab), cursor: undefined, status: undefined })}
        keepMounted={false}
      >
        <Tabs.List style={{ flexWrap: "wrap" }}>
          {YARD_TABS.map((id) => (
            <Tabs.Tab key={id} value={id}>
              {t(`yard.tabs.${id}`)}
            </Tabs.Tab>
          ))}
        </Tabs.List>
        <Tabs.Panel value="board" pt="md">
          <BoardTab {...ctx} openOrder={props.openOrder} />
        </Tabs.Panel>
        <Tabs.Panel value="quotes" pt="md">
          <QuotesTab {...ctx} search={props.search} setSearch={props.setSearch} openQuote={props.openQuote} />
        </Tabs.Panel>
        <Tabs.Panel value="timesheets" pt="md">
          <TimesheetsTab {...ctx} manager={props.manager} search={props.search} setSearch={props.setSearch} />
        </Tabs.Panel>
        <Tabs.Panel value="planner" pt="md">
          <PlannerTab {...ctx} search={props.search} setSearch={props.setSearch} openOrder={props.openOrder} />
        </Tabs.Panel>
        <Tabs.Panel value="lifting" pt="md">
          <LiftingTab {...ctx} search={props.search} setSearch={props.setSearch} />
        </Tabs.Panel>
        <Tabs.Panel value="catalogue" pt="md">
          <CatalogueTab {...ctx} />
        </Tabs.Panel>
      </Tabs>
    </PageFrame>
  );
}
