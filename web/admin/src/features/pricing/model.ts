// The pure side of the price-list editor: the document as the form holds it, where each of the
// server's issues belongs in that form, and the typed forms of percentages and lengths.
import { parseMoney } from "@vorlo/shared/format/money";
import type { PriceListDocument, PriceListIssue, PriceListSave, PriceRule } from "./api";

/** The part of a stored list that a save sends back: the form edits exactly this. */
export function toSave(doc: PriceListDocument): PriceListSave {
  return {
    code: doc.code,
    name: { ...doc.name },
    valid_from: doc.valid_from,
    valid_to: doc.valid_to,
    contract_types: [...doc.contract_types],
    settings: structuredClone(doc.settings),
    periods: structuredClone(doc.periods),
    bands: structuredClone(doc.bands),
    rules: structuredClone(doc.rules),
  };
}

/** A new rule's client key: the server names an unsaved rule's issues by it. */
export function newRuleKey(): string {
  return `new-${crypto.randomUUID()}`;
}

/** A fresh base rule at the end of the list. */
export function blankRule(rules: readonly PriceRule[]): PriceRule {
  const key = newRuleKey();
  const seq = rules.reduce((m, r) => Math.max(m, r.seq), 0) + 1;
  return {
    id: "",
    key,
    seq,
    stage: "base",
    name: "",
    priority: 100,
    stackable: false,
    basis: "per_berth",
    unit: "night",
    conditions: {},
    effect: {},
    scope: {},
    active: true,
  };
}

/** The row an issue refers to, by the id or the client key (an unsaved row) the server names. */
function indexOf(rows: readonly { id?: string; key?: string }[], id: string | undefined): number {
  if (id === undefined || id === "") return -1;
  return rows.findIndex((r) => (r.id !== undefined && r.id !== "" && r.id === id) || r.key === id);
}

// The fields each kind of row shows, so an issue naming another member lands on the row's name.
const FIELDS: Record<string, readonly string[]> = {
  list: ["code", "name", "valid_from", "valid_to", "contract_types"],
  period: ["code", "name", "kind", "ranges"],
  band: ["code", "max_cm", "category"],
  rule: [
    "name", "stage", "priority", "stackable", "item_id", "basis", "unit", "amount_cents", "unit_cents", "amounts",
    "active", "discount_kind", "promo_code", "target_item_types", "effect.percent_bp", "effect.amount_cents",
    "conditions.min_nights", "conditions.max_nights", "scope.periods", "scope.categories", "scope.contract_types",
    "scope.channels", "scope.customer_categories",
  ],
};

/**
 * The form path an issue belongs to ("rules.3.amount_cents"), or undefined when it names
 * nothing the form shows (it is then listed above the form only).
 */
export function issuePath(values: PriceListSave, issue: PriceListIssue): string | undefined {
  const { kind, id } = issue.ref;
  const field = issue.ref.field ?? "";
  const first = field.split(/[.[]/)[0] ?? "";
  switch (kind) {
    case "list":
      return FIELDS.list!.includes(first) ? first : undefined;
    case "settings":
      return first === "" ? undefined : `settings.${first}`;
    case "period":
    case "band":
    case "rule": {
      const rows = kind === "period" ? values.periods : kind === "band" ? values.bands : values.rules;
      const i = indexOf(rows, id);
      if (i < 0) return undefined;
      const group = kind === "period" ? "periods" : kind === "band" ? "bands" : "rules";
      const shown = FIELDS[kind]!;
      const member = shown.includes(field) ? field : shown.includes(first) ? first : kind === "rule" ? "name" : "code";
      return `${group}.${i}.${member}`;
    }
    default:
      return undefined;
  }
}

/** A validation error's field as the server writes it ("rules[2].amount_cents") as a form path. */
export function formPath(field: string): string {
  return field.replace(/\[(\d+)\]/g, ".$1").replace(/^\./, "");
}

/**
 * A percentage typed with up to two decimals ("22", "10,5") in basis points, within 0–100 %
 * (−100–100 % when signed, for a surcharge or a reduction); undefined when not one.
 */
export function parsePercentBp(text: string, locale: string, signed = false): number | undefined {
  const bp = parseMoney(text.replace("%", ""), locale);
  return bp === undefined || bp < (signed ? -10_000 : 0) || bp > 10_000 ? undefined : bp;
}

/** Basis points as a percentage for a field: 2200 → "22", 1050 → "10,5". */
export function formatPercentBp(bp: number, locale: string): string {
  return new Intl.NumberFormat(locale, { maximumFractionDigits: 2 }).format((bp / 100) as number);
}

/** A length in metres with up to two decimals ("12", "12,35") in centimetres. */
export function parseMetresCm(text: string, locale: string): number | undefined {
  const cm = parseMoney(text.replace(/m$/i, ""), locale);
  return cm === undefined || cm <= 0 ? undefined : cm;
}

/** One probe of a coverage grid: priced, missing a price (a gap), or failed for another reason. */
export type CoverageState = "covered" | "gap" | "failed";

export interface CoverageCell {
  state: CoverageState;
  totalCents?: number;
  /** The gap's reason without its "no_price:" mark, or the failure's code. */
  reason?: string;
}

export interface CoverageGrid {
  rows: string[];
  columns: string[];
  /** cells[row][column]; a probe the server did not return counts as failed. */
  cells: CoverageCell[][];
  gaps: number;
}

const NO_PRICE = "no_price:";

/** A price matrix read as coverage: a cell is a gap exactly when its error is a missing price,
 *  the same test the server's coverage report makes. Rows named in `omit` are left out (the
 *  report skips the categories a length band already stands for). */
export function coverageGrid(
  m: {
    rows: readonly { key: string }[];
    columns: readonly { key: string }[];
    cells: readonly { row: number; col: number; total_cents?: number; error?: string }[];
  },
  omit: ReadonlySet<string> = new Set(),
): CoverageGrid {
  const all: CoverageCell[][] = m.rows.map(() => m.columns.map(() => ({ state: "failed" as const })));
  const kept = m.rows.map((r) => !omit.has(r.key));
  let gaps = 0;
  for (const c of m.cells) {
    const row = kept[c.row] ? all[c.row] : undefined;
    if (row === undefined || c.col < 0 || c.col >= row.length) continue;
    if (c.error === undefined || c.error === "") {
      row[c.col] = { state: "covered", totalCents: c.total_cents };
    } else if (c.error.startsWith(NO_PRICE)) {
      row[c.col] = { state: "gap", reason: c.error.slice(NO_PRICE.length) };
      gaps++;
    } else {
      row[c.col] = { state: "failed", reason: c.error };
    }
  }
  return {
    rows: m.rows.filter((_, i) => kept[i]).map((r) => r.key),
    columns: m.columns.map((c) => c.key),
    cells: all.filter((_, i) => kept[i]),
    gaps,
  };
}

/** The order the server's coverage report walks the contract types in. */
export const COVERAGE_ORDER = ["annual", "seasonal", "monthly", "transit", "storage", "charter"] as const;
