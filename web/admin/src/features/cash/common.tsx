// Small pieces the cash desk's pages share: money and dates in the user's locale, a state as a
// word with a coloured edge, and the customer field that searches the registry.
import { Anchor, Text, type AnchorProps } from "@mantine/core";
import { createLink } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { formatCivilDate, formatMoney, formatQuantity } from "@vorlo/shared/format/money";
import { forwardRef, type AnchorHTMLAttributes, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { CustomerPicker } from "@vorlo/shared/ui/CustomerPicker";

export const CURRENCY = "EUR";

const AnchorBase = forwardRef<HTMLAnchorElement, AnchorProps & AnchorHTMLAttributes<HTMLAnchorElement>>(function AnchorBase(props, ref) {
  return <Anchor ref={ref} {...props} />;
});
/** A Mantine link to a typed route of the console. */
export const AnchorLink = createLink(AnchorBase);

export function useFormat() {
  const { i18n } = useTranslation();
  const locale = i18n.language === "en" ? "en-GB" : "it-IT";
  return {
    locale,
    money: (cents: number) => formatMoney(cents, CURRENCY, locale),
    qty: (milli: number) => formatQuantity(milli, locale),
    date: (d: string | undefined | null) => (d ? formatCivilDate(d.slice(0, 10), locale) : "—"),
    instant: (t: string | undefined | null) => (t ? new Intl.DateTimeFormat(locale, { dateStyle: "short", timeStyle: "short" }).format(new Date(t)) : "—"),
    /** A VAT rate in basis points: 2200 → "22 %". */
    rate: (bp: number) => `${formatQuantity(bp * 10, locale)} %`,
  };
}

/** Cents as the text of an amount field ("1234,56"), which parseMoney reads back. */
export function moneyInput(cents: number, locale: string): string {
  return formatMoney(cents, CURRENCY, locale)
    .replace(/[^\d,.-]/g, "")
    .replace(locale.startsWith("it") ? /\./g : /,/g, "");
}

const COLOURS: Record<string, string> = {
  open: "green",
  closed: "gray",
  pending: "orange",
  issued: "green",
  failed: "red",
  void: "gray",
  connected: "green",
  away: "red",
};

/** A state as a word with a coloured edge: the colour only repeats what the word says. */
export function StateMark({ state, children }: { state: string; children: ReactNode }) {
  const colour = COLOURS[state] ?? "blue";
  return (
    <Text
      span
      size="xs"
      fw={600}
      data-state={state}
      style={{
        display: "inline-block",
        whiteSpace: "nowrap",
        padding: "1px 8px",
        borderRadius: 4,
        borderLeft: `4px solid var(--mantine-color-${colour}-6)`,
        background: `var(--mantine-color-${colour}-0)`,
        color: "var(--mantine-color-dark-9)",
      }}
    >
      {children}
    </Text>
  );
}

/** Picks a customer of the marina by name, the chosen one kept with its name. */
export function CustomerField(props: {
  api: Api;
  marinaId: string;
  label: string;
  value: { id: string; name: string } | undefined;
  onChange: (c: { id: string; name: string } | undefined) => void;
  required?: boolean;
  error?: ReactNode;
  description?: ReactNode;
}) {
  return (
    <CustomerPicker
      api={props.api}
      marinaId={props.marinaId}
      label={props.label}
      description={props.description}
      value={props.value?.id}
      valueName={props.value?.name}
      onChange={(id, name) => props.onChange(id === undefined ? undefined : { id, name: name ?? id })}
      required={props.required}
      error={props.error}
    />
  );
}
