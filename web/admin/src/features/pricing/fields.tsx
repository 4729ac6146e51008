// The typed fields of the pricing forms: money in integer cents, percentages in basis points,
// each typed and shown in the user's locale, never through a float.
import { TextInput, type TextInputProps } from "@mantine/core";
import { useEffect, useState, type CSSProperties } from "react";
import { useTranslation } from "react-i18next";
import { formatMoney, parseMoney } from "@vorlo/shared/format/money";
import { formatPercentBp, parsePercentBp } from "./model";

export const CURRENCY = "EUR";

/** The locale of the user's language, for numbers and dates. */
export function useLocale(): string {
  const { i18n } = useTranslation();
  return i18n.language === "en" ? "en-GB" : "it-IT";
}

/** Integer cents as the text of an input: 123450 → "1.234,50" in it-IT. */
export function centsText(cents: number, locale: string): string {
  const neg = cents < 0;
  const abs = BigInt(Math.abs(cents));
  const nf = new Intl.NumberFormat(locale, { useGrouping: true });
  const decimal = new Intl.NumberFormat(locale).formatToParts(1.5).find((p) => p.type === "decimal")?.value ?? ",";
  const frac = (abs % 100n).toString().padStart(2, "0");
  return `${neg ? "-" : ""}${nf.format(abs / 100n)}${decimal}${frac}`;
}

export function Money({ cents }: { cents: number | undefined | null }) {
  const locale = useLocale();
  if (cents === undefined || cents === null) return <>—</>;
  return <span style={{ fontVariantNumeric: "tabular-nums", whiteSpace: "nowrap" }}>{formatMoney(cents, CURRENCY, locale)}</span>;
}

type Base = Omit<TextInputProps, "value" | "onChange" | "defaultValue">;

function useTypedText<T>(
  value: T | undefined,
  show: (v: T) => string,
  read: (s: string) => T | undefined,
  onChange: (v: T | undefined) => void,
) {
  const [text, setText] = useState(value === undefined ? "" : show(value));
  const [bad, setBad] = useState(false);
  // A value set from outside (a reset, a reload) replaces what is typed unless both agree.
  useEffect(() => {
    setText((cur) => (read(cur) === value || (value === undefined && cur === "") ? cur : value === undefined ? "" : show(value)));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [value]);
  return {
    text,
    bad,
    change: (s: string) => {
      setText(s);
      if (s.trim() === "") {
        setBad(false);
        onChange(undefined);
        return;
      }
      const v = read(s);
      setBad(v === undefined);
      if (v !== undefined) onChange(v);
    },
    blur: () => {
      const v = read(text);
      if (v !== undefined) setText(show(v));
    },
  };
}

/** An amount of money typed in the locale ("1.234,50"), held as integer cents. */
export function MoneyInput(props: Base & { value: number | undefined; onChange: (cents: number | undefined) => void }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const { value, onChange, error, ...rest } = props;
  const f = useTypedText(value, (c) => centsText(c, locale), (s) => parseMoney(s, locale), onChange);
  return (
    <TextInput
      {...rest}
      inputMode="decimal"
      value={f.text}
      onChange={(e) => f.change(e.currentTarget.value)}
      onBlur={f.blur}
      rightSection={<span aria-hidden>€</span>}
      error={f.bad ? t("pricing.common.invalidAmount") : error}
      styles={{ input: { textAlign: "right", fontVariantNumeric: "tabular-nums" } }}
    />
  );
}

/** A percentage typed with up to two decimals ("22", "10,5"), held as basis points. */
export function PercentInput(
  props: Base & { value: number | undefined; onChange: (bp: number | undefined) => void; signed?: boolean },
) {
  const { t } = useTranslation();
  const locale = useLocale();
  const { value, onChange, error, signed, ...rest } = props;
  const f = useTypedText(value, (bp) => formatPercentBp(bp, locale), (s) => parsePercentBp(s, locale, signed), onChange);
  return (
    <TextInput
      {...rest}
      inputMode="decimal"
      value={f.text}
      onChange={(e) => f.change(e.currentTarget.value)}
      onBlur={f.blur}
      rightSection={<span aria-hidden>%</span>}
      error={f.bad ? t("pricing.common.invalidPercent") : error}
      styles={{ input: { textAlign: "right" } }}
    />
  );
}

/** An I18nText in the user's language, Italian when the English is missing. */
export function useName() {
  const { i18n } = useTranslation();
  return (n: { it?: string; en?: string } | undefined) => (i18n.language === "en" ? n?.en || n?.it : n?.it || n?.en) ?? "";
}

/**
 * The area's frame for forms: Mantine's error red (shade 6) falls short of AA contrast on white,
 * so the errors of these forms use a darker shade.
 */
export const FORM_CONTRAST = { "--mantine-color-error": "var(--mantine-color-red-9)" } as CSSProperties;

/** Alert titles in near-black: the light yellow and green titles fall short of AA contrast. */
export const ALERT_TITLE = { title: { color: "var(--mantine-color-dark-8)" } };
