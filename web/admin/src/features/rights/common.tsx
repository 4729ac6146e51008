// Small pieces the rights pages share: dates and money in the user's locale, the state badge,
// a labelled figure, typed links, and the customer picker that searches the registry.
import { StateBadge as SharedStateBadge } from "@vorlo/shared/ui/StateBadge";
import { Anchor, Paper, Text, type AnchorProps } from "@mantine/core";
import { createLink } from "@tanstack/react-router";
import { formatCivilDate, formatMoney, formatQuantity } from "@vorlo/shared/format/money";
import { forwardRef, type AnchorHTMLAttributes, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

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
    money: (cents: number | undefined | null) => (cents === undefined || cents === null ? "—" : formatMoney(cents, CURRENCY, locale)),
    date: (d: string | undefined | null) => (d ? formatCivilDate(d.slice(0, 10), locale) : "—"),
    instant: (t: string | undefined | null) =>
      t ? new Intl.DateTimeFormat(locale, { dateStyle: "short", timeStyle: "short" }).format(new Date(t)) : "—",
    /** Basis points as a percentage: 5000 → "50 %". */
    percent: (bp: number | undefined | null) => (bp === undefined || bp === null ? "—" : `${formatQuantity(bp * 10, locale)} %`),
  };
}

const STATE_COLOURS: Record<string, string> = {
  active: "green",
  draft: "orange",
  awaiting_signature: "yellow",
  completed: "green",
  transferred: "gray",
  ended: "gray",
  cancelled: "gray",
  discarded: "gray",
  archived: "gray",
  approved: "green",
  closed: "gray",
  issued: "blue",
  scheduled: "orange",
  partially_paid: "yellow",
  paid: "green",
};

/** A state as a word with a coloured edge: the colour only repeats what the word says. */
export function StateBadge({ state, label, testId }: { state: string; label: string; testId?: string }) {
  return <SharedStateBadge tone={STATE_COLOURS[state] ?? "blue"} label={label} state={state} testId={testId} />;
}

export { Figure } from "@vorlo/shared/ui/Figure";

export { CustomerPicker } from "@vorlo/shared/ui/CustomerPicker";

/** A boxed notice on the page: a coloured edge, a dark title and text, so contrast holds on any colour. */
export function Notice({ tone, title, children, role }: { tone: "green" | "blue" | "orange" | "red"; title: string; children: ReactNode; role?: string }) {
  return (
    <Paper withBorder p="sm" role={role} style={{ borderLeft: `4px solid var(--mantine-color-${tone}-6)` }}>
      <Text fw={600} size="sm" mb={4}>
        {title}
      </Text>
      <div style={{ fontSize: "var(--mantine-font-size-sm)" }}>{children}</div>
    </Paper>
  );
}

/** A budget's name with its year, unless the name already says it ("Spese comuni 2026"). */
export function budgetName(b: { name: string; year: number }): string {
  const name = b.name.trim();
  if (name === "") return String(b.year);
  return name.includes(String(b.year)) ? name : `${name} ${b.year}`;
}
