// Pieces the renewal pages share: the state badges of campaigns and proposals and the price list
// picker.
import { Select } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { StateBadge, type StateTone } from "@vorlo/shared/ui/StateBadge";
import { useTranslation } from "react-i18next";
import { usePriceLists, type CampaignStatus, type ProposalStatus } from "./api";

const CAMPAIGN_TONES: Record<CampaignStatus, StateTone> = {
  draft: "gray",
  sending: "blue",
  open: "teal",
  closed: "violet",
  discarded: "gray",
};

const PROPOSAL_TONES: Record<ProposalStatus, StateTone> = {
  previewed: "gray",
  proposed: "yellow",
  sent: "blue",
  accepted: "teal",
  signed: "green",
  completed: "green",
  declined: "red",
  expired: "gray",
  excluded: "orange",
};

export function CampaignBadge({ status, testId }: { status: CampaignStatus; testId?: string }) {
  const { t } = useTranslation();
  return <StateBadge tone={CAMPAIGN_TONES[status]} state={status} label={t(`renewals.campaignStates.${status}`)} testId={testId} />;
}

export function ProposalBadge({ status }: { status: ProposalStatus }) {
  const { t } = useTranslation();
  return <StateBadge tone={PROPOSAL_TONES[status]} state={status} label={t(`renewals.proposalStates.${status}`)} />;
}

/** The marina's active price lists; empty means the list each contract would use. */
export function PriceListSelect(props: { api: Api; marinaId: string; label: string; description: string; value: string | undefined; onChange: (v: string | undefined) => void }) {
  const { i18n } = useTranslation();
  const lists = usePriceLists(props.api, props.marinaId);
  const data = (lists.data?.items ?? [])
    .filter((l) => l.status === "active")
    .map((l) => ({ value: l.id, label: `${l.code} · ${(i18n.language === "en" ? l.name.en : undefined) ?? l.name.it}` }));
  return (
    <Select
      label={props.label}
      description={props.description}
      data={data}
      value={props.value ?? null}
      onChange={(v) => props.onChange(v ?? undefined)}
      clearable
      searchable
      disabled={lists.isPending}
    />
  );
}
