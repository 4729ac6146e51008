// Small pieces the contracts pages share: formats in the user's locale, the state badge, a
// labelled figure, the customer-and-boat picker and the links to the records a contract names.
import { StateBadge as SharedStateBadge } from "@vorlo/shared/ui/StateBadge";
import { Anchor, Group, Select, type AnchorProps } from "@mantine/core";
import { createLink } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { formatCivilDate, formatMoney, todayIn } from "@vorlo/shared/format/money";
import { forwardRef, type AnchorHTMLAttributes } from "react";
import { useTranslation } from "react-i18next";
import { CustomerPicker } from "@vorlo/shared/ui/CustomerPicker";
import { useCustomerVessels } from "./api";

export const CURRENCY = "EUR";
export const today = () => todayIn("Europe/Rome");

const AnchorBase = forwardRef<HTMLAnchorElement, AnchorProps & AnchorHTMLAttributes<HTMLAnchorElement>>(function AnchorBase(props, ref) {
  return <Anchor ref={ref} {...props} />;
});
export const AnchorLink = createLink(AnchorBase);

export function useFormat() {
  const { i18n } = useTranslation();
  const locale = i18n.language === "en" ? "en-GB" : "it-IT";
  return {
    locale,
    money: (cents: number) => formatMoney(cents, CURRENCY, locale),
    date: (d: string | undefined | null) => (d ? formatCivilDate(d.slice(0, 10), locale) : "—"),
    instant: (t: string | undefined | null) =>
      t ? new Intl.DateTimeFormat(locale, { dateStyle: "short", timeStyle: "short" }).format(new Date(t)) : "—",
    metres: (cm: number | undefined) => (cm === undefined ? "—" : `${new Intl.NumberFormat(locale, { maximumFractionDigits: 2 }).format(cm / 100)} m`),
  };
}

const COLOURS: Record<string, string> = {
  draft: "gray",
  sent: "blue",
  accepted: "green",
  declined: "gray",
  expired: "gray",
  awaiting_signature: "orange",
  awaiting_approval: "orange",
  active: "green",
  suspended: "yellow",
  renewed: "teal",
  terminated: "red",
  cancelled: "gray",
  held: "orange",
  pending_payment: "orange",
  confirmed: "blue",
  arrived: "green",
  departed: "teal",
  no_show: "red",
  scheduled: "gray",
  issued: "blue",
  partially_paid: "yellow",
  paid: "green",
  overdue: "red",
  open: "blue",
  quoted: "teal",
  booked: "green",
};

/** A state as a word with a coloured edge: the colour only repeats what the word says. */
export function StateBadge({ state, label, testId }: { state: string; label: string; testId?: string }) {
  return <SharedStateBadge tone={COLOURS[state] ?? "blue"} label={label} state={state} testId={testId} />;
}

export { Figure } from "@vorlo/shared/ui/Figure";

export interface Party {
  customerId?: string;
  customerName?: string;
  vesselId?: string;
  vesselName?: string;
  loaCm?: number;
  beamCm?: number;
  draftCm?: number;
}

/** Picks a customer by name from the registry, then one of the customer's boats. */
export function PartyPicker(props: {
  api: Api;
  marinaId: string;
  value: Party;
  onChange: (p: Party) => void;
  errors?: { customer?: string; vessel?: string };
  /** Only the customer, without the boat. */
  customerOnly?: boolean;
}) {
  const { t } = useTranslation();
  const vessels = useCustomerVessels(props.api, props.marinaId, props.customerOnly ? undefined : props.value.customerId);
  const boats = vessels.data?.items ?? [];
  return (
    <Group grow align="flex-start" wrap="wrap">
      <CustomerPicker
        api={props.api}
        marinaId={props.marinaId}
        label={t("contracts.common.customer")}
        value={props.value.customerId}
        valueName={props.value.customerName}
        onChange={(id, name) => props.onChange({ customerId: id, customerName: name })}
        required
        error={props.errors?.customer}
        miw={200}
      />
      {!props.customerOnly && (
      <Select
        label={t("contracts.common.vessel")}
        placeholder={props.value.customerId ? t("contracts.common.vesselPick") : t("contracts.common.vesselFirst")}
        data={boats.map((b) => ({ value: b.id, label: b.name }))}
        value={props.value.vesselId ?? null}
        disabled={props.value.customerId === undefined}
        onChange={(v) => {
          const b = boats.find((x) => x.id === v);
          props.onChange({
            ...props.value,
            vesselId: v ?? undefined,
            vesselName: b?.name,
            loaCm: b?.loa_cm ?? undefined,
            beamCm: b?.beam_cm ?? undefined,
          });
        }}
        withAsterisk
        nothingFoundMessage={t("contracts.common.noVessel")}
        error={props.errors?.vessel}
        comboboxProps={{ withinPortal: true }}
        miw={180}
      />
      )}
    </Group>
  );
}

/** Adds days to a civil date ("2026-05-01" + 3 → "2026-05-04"). */
export function addDays(d: string, n: number): string {
  const x = new Date(`${d}T12:00:00Z`);
  x.setUTCDate(x.getUTCDate() + n);
  return x.toISOString().slice(0, 10);
}
