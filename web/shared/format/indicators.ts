// The figures of reports and dashboards in their units: money in cents, ratios in basis points,
// counts, hours and lengths, written without floating-point arithmetic on the integers.
import { formatMoney, formatQuantity } from "./money";

/** The units a figure can carry. "hours_milli" is thousandths of an hour. */
export type FigureUnit = "cents" | "cents_per_m" | "cents_per_night" | "bp" | "count" | "cm" | "hours_milli" | "milli";

function fixed(units: number, scale: number): string {
  const neg = units < 0;
  const digits = Math.abs(units).toString().padStart(scale + 1, "0");
  return `${neg ? "-" : ""}${digits.slice(0, digits.length - scale)}.${digits.slice(digits.length - scale)}`;
}

/** Basis points as a percentage: formatPercent(1234, "it") → "12,3%". */
export function formatPercent(bp: number, locale: string, digits = 1): string {
  const nf = new Intl.NumberFormat(locale, { style: "percent", minimumFractionDigits: digits, maximumFractionDigits: digits });
  return nf.format(fixed(bp, 4) as unknown as number);
}

/** A whole count in the locale: formatCount(12345, "it") → "12.345". */
export function formatCount(n: number, locale: string): string {
  return new Intl.NumberFormat(locale, { maximumFractionDigits: 0 }).format(n);
}

/** Centimetres as metres: formatMetres(1250, "it") → "12,5 m". */
export function formatMetres(cm: number, locale: string): string {
  return `${formatQuantity(cm * 10, locale)} m`;
}

/** Thousandths of an hour as hours: formatHours(12500, "it") → "12,5 h". */
export function formatHours(milli: number, locale: string): string {
  const nf = new Intl.NumberFormat(locale, { maximumFractionDigits: 1 });
  return `${nf.format(fixed(milli, 3) as unknown as number)} h`;
}

export interface FigureTexts {
  perMetre: string;
  perNight: string;
}

/** One figure in its unit; an absent value (a fraction over nothing) is a dash. */
export function formatFigure(
  value: number | null | undefined,
  unit: FigureUnit,
  ctx: { locale: string; currency: string; texts?: FigureTexts },
): string {
  if (value === null || value === undefined) return "—";
  const { locale, currency } = ctx;
  switch (unit) {
    case "cents":
      return formatMoney(value, currency, locale);
    case "cents_per_m":
      return `${formatMoney(value, currency, locale)}${ctx.texts?.perMetre ?? "/m"}`;
    case "cents_per_night":
      return `${formatMoney(value, currency, locale)}${ctx.texts?.perNight ?? "/n"}`;
    case "bp":
      return formatPercent(value, locale);
    case "cm":
      return formatMetres(value, locale);
    case "hours_milli":
      return formatHours(value, locale);
    case "milli":
      return formatQuantity(value, locale);
    case "count":
      return formatCount(value, locale);
  }
}

/** A signed change: "+1,2 %" or "−3 pt", the sign always written. */
export function signed(text: string, n: number): string {
  if (n > 0) return `+${text}`;
  if (n < 0) return `−${text.replace(/^-/, "")}`;
  return text;
}

/**
 * The change of a figure against its earlier period as the dashboard writes it: for a ratio in
 * basis points the difference in percentage points, for every other unit the relative change.
 */
export function formatChange(
  tile: { unit: FigureUnit; delta?: number | null; delta_bp?: number | null },
  locale: string,
  points: string,
): string | undefined {
  if (tile.unit === "bp") {
    if (tile.delta === undefined || tile.delta === null) return undefined;
    const nf = new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
    return signed(`${nf.format(fixed(Math.abs(tile.delta), 2) as unknown as number)} ${points}`, tile.delta);
  }
  if (tile.delta_bp === undefined || tile.delta_bp === null) return undefined;
  return signed(formatPercent(Math.abs(tile.delta_bp), locale), tile.delta_bp);
}

/** The unit a column or total of a report carries, read from its JSON name. */
export function unitOfField(name: string): FigureUnit | undefined {
  if (/_cents$/.test(name) || name === "cents") return "cents";
  if (/_bp$/.test(name)) return "bp";
  if (/^hours_milli$|_hours_milli$/.test(name)) return "hours_milli";
  if (/_milli$/.test(name)) return "milli";
  if (/_cm$/.test(name)) return "cm";
  return undefined;
}
