// Money, quantities, civil dates and instants in the user's language, for the pages of any area.
import { useTranslation } from "react-i18next";
import { formatCivilDate, formatMoney, formatQuantity } from "./money";

/** The user's locale for numbers and dates ("it-IT", "en-GB"). */
export function useLocale(): string {
  const { i18n } = useTranslation();
  return i18n.language === "en" ? "en-GB" : "it-IT";
}

export function useFormat() {
  const locale = useLocale();
  return {
    locale,
    money: (cents: number | undefined | null, currency = "EUR") => (cents === undefined || cents === null ? "—" : formatMoney(cents, currency, locale)),
    /** A quantity kept in thousandths (kWh, m³, hours). */
    quantity: (thousandths: number) => formatQuantity(thousandths, locale),
    date: (d: string | undefined | null) => (d ? formatCivilDate(d.slice(0, 10), locale) : "—"),
    instant: (t: string | undefined | null) =>
      t ? new Intl.DateTimeFormat(locale, { dateStyle: "short", timeStyle: "short" }).format(new Date(t)) : "—",
  };
}
