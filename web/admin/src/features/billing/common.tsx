// Small pieces the billing pages share: money in the user's locale, the state badge of a charge,
// the customer picker that searches the registry, and a labelled figure.
import { StateBadge as SharedStateBadge } from "@vorlo/shared/ui/StateBadge";
import { Anchor, Stack, Table, Title, type AnchorProps } from "@mantine/core";
import { createLink } from "@tanstack/react-router";
import { formatCivilDate, formatMoney, formatQuantity } from "@vorlo/shared/format/money";
import { forwardRef, type AnchorHTMLAttributes } from "react";
import { useTranslation } from "react-i18next";

export const CURRENCY = "EUR";

/** A Mantine link to a typed route of the console. */
const AnchorBase = forwardRef<HTMLAnchorElement, AnchorProps & AnchorHTMLAttributes<HTMLAnchorElement>>(function AnchorBase(props, ref) {
  return <Anchor ref={ref} {...props} />;
});
export const AnchorLink = createLink(AnchorBase);

/** Cents as the text of an amount field ("1.234,56"), which parseMoney reads back. */
export function moneyInput(cents: number, locale: string): string {
  return formatMoney(cents, CURRENCY, locale).replace(/[^\d.,-]/g, "");
}

/** The user's locale for numbers and dates ("it-IT", "en-GB"). */
export function useLocale(): string {
  const { i18n } = useTranslation();
  return i18n.language === "en" ? "en-GB" : "it-IT";
}

export function useFormat() {
  const locale = useLocale();
  return {
    locale,
    money: (cents: number, currency: string = CURRENCY) => formatMoney(cents, currency, locale),
    date: (d: string | undefined | null) => (d ? formatCivilDate(d.slice(0, 10), locale) : "—"),
    instant: (t: string | undefined | null) =>
      t ? new Intl.DateTimeFormat(locale, { dateStyle: "short", timeStyle: "short" }).format(new Date(t)) : "—",
  };
}

const STATE_COLOURS: Record<string, string> = {
  open: "orange",
  partially_paid: "yellow",
  paid: "green",
  cancelled: "gray",
  expired: "gray",
  failed: "red",
  active: "green",
  pending: "orange",
  revoked: "gray",
};

/** A state as a word with a coloured edge: the colour only repeats what the word says. */
export function StateBadge({ state, label }: { state: string; label: string }) {
  return <SharedStateBadge tone={STATE_COLOURS[state] ?? "blue"} label={label} state={state} />;
}

export { Figure } from "@vorlo/shared/ui/Figure";

export { CustomerPicker } from "@vorlo/shared/ui/CustomerPicker";

/** A VAT rate in basis points as the office reads it: 2200 → "22 %", 1050 → "10,5 %". */
export function vatRate(rateBp: number, locale: string): string {
  return `${formatQuantity(rateBp * 10, locale)} %`;
}

export interface VatRow {
  vat_rate_bp: number;
  vat_nature?: string | null;
  net_cents: number;
  vat_cents: number;
  gross_cents: number;
}

/** The VAT split of a charge or a payment: one row per rate or exemption. */
export function VatSplitTable({ rows, currency }: { rows: readonly VatRow[]; currency?: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  return (
    <Stack gap={4}>
      <Title order={2} size="h4">
        {t("billing.charge.vatSplit")}
      </Title>
      <Table aria-label={t("billing.charge.vatSplit")} verticalSpacing={4}>
        <Table.Thead>
          <Table.Tr>
            <Table.Th>{t("billing.charge.vatRate")}</Table.Th>
            <Table.Th ta="right">{t("billing.charge.net")}</Table.Th>
            <Table.Th ta="right">{t("billing.charge.vat")}</Table.Th>
            <Table.Th ta="right">{t("billing.charge.total")}</Table.Th>
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {rows.map((v) => (
            <Table.Tr key={`${v.vat_rate_bp}-${v.vat_nature ?? ""}`}>
              <Table.Td>{v.vat_nature ?? vatRate(v.vat_rate_bp, fmt.locale)}</Table.Td>
              <Table.Td ta="right">{fmt.money(v.net_cents, currency)}</Table.Td>
              <Table.Td ta="right">{fmt.money(v.vat_cents, currency)}</Table.Td>
              <Table.Td ta="right">{fmt.money(v.gross_cents, currency)}</Table.Td>
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
    </Stack>
  );
}
