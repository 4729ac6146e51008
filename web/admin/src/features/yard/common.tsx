// Small pieces the yard pages share: money, hours and dates in the user's locale, a state as a
// word with a coloured edge, and the customer and vessel pickers of a new quote.
import { StateBadge as SharedStateBadge } from "@vorlo/shared/ui/StateBadge";
import { Select } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { formatHours } from "@vorlo/shared/format/indicators";
import { formatCivilDate, formatMoney, formatQuantity } from "@vorlo/shared/format/money";
import { type CSSProperties, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { CustomerPicker } from "@vorlo/shared/ui/CustomerPicker";
import { useCustomerVessels } from "./api";

export const CURRENCY = "EUR";

/**
 * The frame of the area's pages: Mantine's error red (shade 6) falls short of AA contrast on
 * white, so the errors of these forms use a darker shade.
 */
export const FORM_CONTRAST = { "--mantine-color-error": "var(--mantine-color-red-9)", minWidth: 0 } as CSSProperties;

export function useFormat() {
  const { i18n } = useTranslation();
  const locale = i18n.language === "en" ? "en-GB" : "it-IT";
  return {
    locale,
    money: (cents: number) => formatMoney(cents, CURRENCY, locale),
    qty: (milli: number) => formatQuantity(milli, locale),
    hours: (milli: number) => formatHours(milli, locale),
    date: (d: string | undefined | null) => (d ? formatCivilDate(d.slice(0, 10), locale) : "—"),
    time: (t: string | undefined | null) => (t ? new Intl.DateTimeFormat(locale, { timeStyle: "short" }).format(new Date(t)) : "—"),
    percent: (bp: number) => `${formatQuantity(bp * 10, locale).replace(/,000$|\.000$/, "")} %`,
  };
}

const COLOURS: Record<string, string> = {
  draft: "gray",
  sent: "blue",
  accepted: "green",
  declined: "red",
  expired: "gray",
  planned: "blue",
  in_progress: "orange",
  on_hold: "yellow",
  completed: "teal",
  delivered: "green",
  invoiced: "violet",
  cancelled: "gray",
  todo: "gray",
  done: "green",
  running: "orange",
  submitted: "blue",
  approved: "green",
  rejected: "red",
  voided: "gray",
  requested: "yellow",
  booked: "blue",
};

/** A state as a word with a coloured edge: the colour only repeats what the word says. */
export function StateBadge({ state, label, testId }: { state: string; label: string; testId?: string }) {
  return <SharedStateBadge tone={COLOURS[state] ?? "blue"} label={label} state={state} testId={testId} />;
}

export { Figure } from "@vorlo/shared/ui/Figure";

/** A text of the catalogue in the user's language, Italian when it has no English. */
export function useI18nText() {
  const { i18n } = useTranslation();
  return (t: { it: string; en?: string } | undefined) => (t === undefined ? "" : i18n.language === "en" && t.en ? t.en : t.it);
}

/** Picks the quote's customer by name from the registry. */
export function CustomerField(props: {
  api: Api;
  marinaId: string;
  value: string | undefined;
  onChange: (id: string | undefined) => void;
  error?: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <CustomerPicker
      api={props.api}
      marinaId={props.marinaId}
      label={t("yard.quote.customer")}
      value={props.value}
      onChange={(id) => props.onChange(id)}
      required
      error={props.error}
    />
  );
}

/** Picks one of the customer's vessels. */
export function VesselField(props: {
  api: Api;
  marinaId: string;
  customerId: string | undefined;
  value: string | undefined;
  onChange: (id: string | undefined) => void;
  error?: ReactNode;
}) {
  const { t } = useTranslation();
  const vessels = useCustomerVessels(props.api, props.marinaId, props.customerId);
  return (
    <Select
      label={t("yard.quote.vessel")}
      data={(vessels.data?.items ?? []).map((v) => ({ value: v.id, label: v.name }))}
      value={props.value ?? null}
      onChange={(v) => props.onChange(v ?? undefined)}
      disabled={props.customerId === undefined}
      withAsterisk
      error={props.error}
      nothingFoundMessage={t("yard.quote.noVessel")}
    />
  );
}

/**
 * A wide table or board that scrolls sideways on a phone, reachable by keyboard to scroll it.
 * Positioned, so that visually hidden labels inside it are clipped with the rest.
 */
export function Scroll({ label, minWidth, children }: { label: string; minWidth?: number; children: ReactNode }) {
  return (
    <div role="region" aria-label={label} tabIndex={0} style={{ position: "relative", overflowX: "auto", width: "100%", maxWidth: "100%", minWidth: 0 }}>
      <div style={{ minWidth }}>{children}</div>
    </div>
  );
}
