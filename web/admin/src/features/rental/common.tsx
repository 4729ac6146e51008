// Small pieces the rental pages share: numbers and times in the user's locale, the badges of a
// booking's and a deposit's state (each with its word, never colour alone), and a typed link.
import { Anchor, Button, Text, type AnchorProps, type ButtonProps } from "@mantine/core";
import { createLink } from "@tanstack/react-router";
import { formatCivilDate, formatMoney } from "@vorlo/shared/format/money";
import { forwardRef, type AnchorHTMLAttributes } from "react";
import { useTranslation } from "react-i18next";
import type { BookingStatus, SlotPoint } from "./api";
import { slotLabel } from "./slots";

export const CURRENCY = "EUR";

const AnchorBase = forwardRef<HTMLAnchorElement, AnchorProps & AnchorHTMLAttributes<HTMLAnchorElement>>(function AnchorBase(props, ref) {
  return <Anchor ref={ref} {...props} />;
});
export const AnchorLink = createLink(AnchorBase);

const ButtonBase = forwardRef<HTMLAnchorElement, ButtonProps & AnchorHTMLAttributes<HTMLAnchorElement>>(function ButtonBase(props, ref) {
  return <Button component="a" ref={ref} {...props} />;
});
/** A button that is a link to a typed route of the console (a hand-over, a booking). */
export const ButtonLink = createLink(ButtonBase);

export function useFormat() {
  const { i18n } = useTranslation();
  const locale = i18n.language === "en" ? "en-GB" : "it-IT";
  return {
    locale,
    money: (cents: number) => formatMoney(cents, CURRENCY, locale),
    date: (d: string | undefined) => (d ? formatCivilDate(d.slice(0, 10), locale) : "—"),
    /** A slot point as "04/07/26 10:00", or only the time when it is on `sameDay`. */
    point: (p: SlotPoint, sameDay?: string) => (p.date === sameDay ? slotLabel(p.slot) : `${formatCivilDate(p.date, locale)} ${slotLabel(p.slot)}`),
    instant: (t: string | undefined) => (t ? new Intl.DateTimeFormat(locale, { dateStyle: "short", timeStyle: "short" }).format(new Date(t)) : "—"),
  };
}

/** A state as a word with a coloured edge: the colour only repeats what the word says. */
export function Tag({ colour, children, strong }: { colour: string; children: React.ReactNode; strong?: boolean }) {
  return (
    <Text
      span
      size="xs"
      fw={600}
      style={{
        display: "inline-block",
        whiteSpace: "nowrap",
        padding: "1px 8px",
        borderRadius: 4,
        borderLeft: `4px solid var(--mantine-color-${colour}-${strong ? 8 : 6})`,
        background: `var(--mantine-color-${colour}-${strong ? 1 : 0})`,
        color: "var(--mantine-color-dark-9)",
      }}
    >
      {children}
    </Text>
  );
}

const STATUS_COLOURS: Record<BookingStatus, string> = {
  held: "yellow",
  confirmed: "blue",
  checked_out: "grape",
  returned: "teal",
  closed: "gray",
  cancelled: "red",
  no_show: "orange",
};

export function StatusBadge({ status }: { status: BookingStatus }) {
  const { t } = useTranslation();
  return <Tag colour={STATUS_COLOURS[status]}>{t(`rental.status.${status}`)}</Tag>;
}

export function DepositBadge({ status }: { status: string }) {
  const { t } = useTranslation();
  const colour = status === "held" || status === "authorized" ? "teal" : status === "none" || status === "pending" ? "orange" : "gray";
  return <Tag colour={colour}>{t("rental.deposit.badge", { status: t(`rental.depositStatus.${status}`) })}</Tag>;
}
