// The rows of a management-fee table as the office types them (metres and euros as text) and as
// the server keeps them (centimetres and cents), for each basis of the table.
import { parseMoney } from "@vorlo/shared/format/money";
import type { Schemas } from "@vorlo/shared/api/client";

export type FeeBasis = Schemas["FeeBasis"];
type Row = Schemas["FeeTableRow"];

export interface FeeRowText {
  key: string;
  category: string | null;
  from: string;
  to: string;
  amount: string;
  rate: string;
}

let next = 0;
export function blankFeeRow(): FeeRowText {
  return { key: `r${next++}`, category: null, from: "", to: "", amount: "", rate: "" };
}

function metresText(cm: number | undefined, locale: string): string {
  return cm === undefined ? "" : (cm / 100).toLocaleString(locale, { maximumFractionDigits: 2, useGrouping: false });
}

function moneyText(cents: number | undefined, locale: string): string {
  return cents === undefined ? "" : (cents / 100).toLocaleString(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2, useGrouping: false });
}

export function feeRowsToText(rows: readonly Row[], locale: string): FeeRowText[] {
  return rows.map((r) => ({
    ...blankFeeRow(),
    category: r.category_id ?? null,
    from: metresText(r.from_cm, locale),
    to: metresText(r.to_cm, locale),
    amount: moneyText(r.amount_cents, locale),
    rate: moneyText(r.rate_cents_per_m2, locale),
  }));
}

/** Metres typed with a comma or a point, as whole centimetres; undefined when not a length. */
export function parseMetres(text: string): number | undefined {
  const s = text.trim().replace(",", ".");
  if (!/^\d+(\.\d{1,2})?$/.test(s)) return undefined;
  return Math.round(Number(s) * 100);
}

/**
 * The server's rows of the typed ones, or the first problem per row (by its key): what the basis
 * needs must be there, amounts not negative, a band's end after its start (an empty end: no end).
 */
export function feeRowsFromText(basis: FeeBasis, rows: readonly FeeRowText[], locale: string): { rows: Row[]; errors: Record<string, string> } {
  const out: Row[] = [];
  const errors: Record<string, string> = {};
  for (const r of rows) {
    if (basis === "per_m2_berth") {
      const rate = parseMoney(r.rate, locale);
      if (rate === undefined || rate < 0) errors[r.key] = "rate";
      else out.push({ rate_cents_per_m2: rate });
      continue;
    }
    const amount = parseMoney(r.amount, locale);
    if (amount === undefined || amount < 0) {
      errors[r.key] = "amount";
      continue;
    }
    if (basis === "per_category") {
      if (!r.category) errors[r.key] = "category";
      else out.push({ category_id: r.category, amount_cents: amount });
      continue;
    }
    const from = parseMetres(r.from);
    const to = r.to.trim() === "" ? undefined : parseMetres(r.to);
    if (from === undefined) errors[r.key] = "from";
    else if (r.to.trim() !== "" && (to === undefined || to <= from)) errors[r.key] = "to";
    else out.push({ from_cm: from, ...(to !== undefined ? { to_cm: to } : {}), amount_cents: amount });
  }
  return { rows: out, errors };
}
