// The contracts area: contracts, quotes, the desk's transits, instalments, inquiries, charter and
// the contract settings, as tabs kept in the URL; new quote and new transit top right.
import { Anchor, Button, Tabs } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { ContractsTab, InstallmentsTab, QuotesTab, TransitsTab } from "./ListTabs";
import { InquiriesTab, SettingsTab } from "./OtherTabs";
import { CharterTab } from "./Charter";
import { NewContractDialog, NewQuoteDialog, NewTransitDialog, type Prefill } from "./NewDialogs";
import { TABS, type ContractsSearch, type Tab } from "./search";

export interface TabProps {
  api: Api;
  marinaId: string;
  slug: string;
  search: ContractsSearch;
  setSearch: (patch: Partial<ContractsSearch>) => void;
  /** Opens the new quote or new transit dialog, filled in from what the caller knows. */
  start: (what: "quote" | "transit", prefill?: Prefill) => void;
}

export function ContractsPage(props: {
  api: Api;
  marinaId: string;
  marinaName: string;
  slug: string;
  search: ContractsSearch;
  setSearch: (patch: Partial<ContractsSearch>) => void;
  openTab: (tab: Tab) => void;
}) {
  const { t } = useTranslation();
  const tab = props.search.tab ?? "contracts";
  const s = props.search;
  const [contractDialog, setContractDialog] = useState(false);
  const [dialog, setDialog] = useState<{ what: "quote" | "transit"; prefill?: Prefill } | undefined>(
    s.new === undefined ? undefined : { what: s.new, prefill: { arrival: s.arrival, departure: s.departure, loaCm: s.loa, beamCm: s.beam } },
  );
  const closeDialog = () => {
    setDialog(undefined);
    if (s.new !== undefined) props.setSearch({ new: undefined, arrival: undefined, departure: undefined, loa: undefined, beam: undefined });
  };
  const start = (what: "quote" | "transit", prefill?: Prefill) => setDialog({ what, prefill });
  const common: TabProps = { api: props.api, marinaId: props.marinaId, slug: props.slug, search: props.search, setSearch: props.setSearch, start };
  const base = `/admin/${props.slug}/contracts`;
  return (
    <PageFrame
      title={t("areas.contracts.title")}
      intro={t("contracts.page.intro")}
      marina={props.marinaName}
      actions={
        <>
          <Button onClick={() => start("transit")}>{t("contracts.transit.new")}</Button>
          <Button variant="default" onClick={() => start("quote")}>
            {t("contracts.quote.new")}
          </Button>
          <Button variant="default" onClick={() => setContractDialog(true)}>
            {t("contracts.contract.new")}
          </Button>
          <Anchor href={`${base}/renewals`} size="sm" px={6}>
            {t("contracts.page.renewals")}
          </Anchor>
          <Anchor href={`${base}/signatures`} size="sm" px={6}>
            {t("contracts.page.signatures")}
          </Anchor>
        </>
      }
    >
      <Tabs value={tab} onChange={(v) => v !== null && props.openTab(v as Tab)} keepMounted={false}>
        <Tabs.List style={{ flexWrap: "wrap" }}>
          {TABS.map((id) => (
            <Tabs.Tab key={id} value={id}>
              {t(`contracts.tabs.${id}`)}
            </Tabs.Tab>
          ))}
        </Tabs.List>
        <Tabs.Panel value="contracts" pt="sm">
          <ContractsTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="quotes" pt="sm">
          <QuotesTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="transits" pt="sm">
          <TransitsTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="installments" pt="sm">
          <InstallmentsTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="inquiries" pt="sm">
          <InquiriesTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="charter" pt="sm">
          <CharterTab {...common} />
        </Tabs.Panel>
        <Tabs.Panel value="settings" pt="sm">
          <SettingsTab {...common} />
        </Tabs.Panel>
      </Tabs>
      {contractDialog && <NewContractDialog api={props.api} marinaId={props.marinaId} slug={props.slug} onClose={() => setContractDialog(false)} />}
      {dialog?.what === "quote" && <NewQuoteDialog api={props.api} marinaId={props.marinaId} slug={props.slug} prefill={dialog.prefill} onClose={closeDialog} />}
      {dialog?.what === "transit" && (
        <NewTransitDialog api={props.api} marinaId={props.marinaId} slug={props.slug} prefill={dialog.prefill} onClose={closeDialog} />
      )}
    </PageFrame>
  );
}
