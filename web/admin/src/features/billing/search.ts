// What the billing page keeps in its URL: the tab, the filters of each list and its cursor.
// Anything that is not one of the known values is dropped, so a hand-edited address opens the
// page rather than a failed request.

export const TABS = ["charges", "payments", "credits", "requests", "reminders", "exports", "overview", "settings"] as const;
export type Tab = (typeof TABS)[number];

export const CHARGE_STATES = ["open", "partially_paid", "paid", "cancelled"] as const;
export const ORIGINS = [
  "installment",
  "holder_installment",
  "transit",
  "contract_trueup",
  "counter_sale",
  "termination",
  "deposit_retention",
  "manual",
  "adjustment",
  "opening_balance",
  "utility",
  "work_order",
] as const;
export const PAYMENT_METHODS = ["cash", "card_pos", "bank_transfer", "cheque", "other", "card_online", "wallet", "sepa_debit", "credit_note"] as const;
export const RECORD_METHODS = ["cash", "card_pos", "bank_transfer", "cheque", "other"] as const;
export const REQUEST_STATES = ["open", "paid", "cancelled", "expired"] as const;

export interface ChargeFilters {
  state?: (typeof CHARGE_STATES)[number];
  origin?: (typeof ORIGINS)[number];
  customer?: string;
  dueFrom?: string;
  dueTo?: string;
  overdue?: boolean;
  revenueClass?: string;
  q?: string;
}

export interface BillingSearch extends ChargeFilters {
  tab?: Tab;
  cursor?: string;
  method?: (typeof PAYMENT_METHODS)[number];
  from?: string;
  to?: string;
  unallocated?: boolean;
  rstate?: (typeof REQUEST_STATES)[number];
  /** The page of a list the server hands over whole (the ageing by customer), from 1. */
  page?: number;
}

function oneOf<T extends string>(list: readonly T[], v: unknown): T | undefined {
  return typeof v === "string" && (list as readonly string[]).includes(v) ? (v as T) : undefined;
}

function text(v: unknown): string | undefined {
  if (typeof v === "number") return String(v);
  if (typeof v !== "string") return undefined;
  const s = v.trim();
  return s === "" ? undefined : s.slice(0, 200);
}

function date(v: unknown): string | undefined {
  return typeof v === "string" && /^\d{4}-\d{2}-\d{2}$/.test(v) ? v : undefined;
}

function flag(v: unknown): boolean | undefined {
  return v === true || v === "true" || v === 1 || v === "1" ? true : undefined;
}

function pageNumber(v: unknown): number | undefined {
  const n = typeof v === "number" ? v : typeof v === "string" && /^\d{1,6}$/.test(v) ? Number(v) : NaN;
  return Number.isInteger(n) && n > 1 ? n : undefined;
}

/** Drops the absent values, so the URL carries only what is set. */
function compact<T extends object>(o: T): T {
  return Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined)) as T;
}

export function validateBillingSearch(raw: Record<string, unknown>): BillingSearch {
  return compact({
    tab: oneOf(TABS, raw.tab),
    cursor: text(raw.cursor),
    state: oneOf(CHARGE_STATES, raw.state),
    origin: oneOf(ORIGINS, raw.origin),
    customer: text(raw.customer),
    dueFrom: date(raw.dueFrom),
    dueTo: date(raw.dueTo),
    overdue: flag(raw.overdue),
    revenueClass: text(raw.revenueClass),
    q: text(raw.q),
    method: oneOf(PAYMENT_METHODS, raw.method),
    from: date(raw.from),
    to: date(raw.to),
    unallocated: flag(raw.unallocated),
    rstate: oneOf(REQUEST_STATES, raw.rstate),
    page: pageNumber(raw.page),
  });
}

/**
 * The charge filters that the server's totals (what the open charges still owe) cannot apply: the
 * revenue class and the search; a state other than open, since settled charges owe nothing.
 */
export function filtersOutsideTotals(f: ChargeFilters): (keyof ChargeFilters)[] {
  const out: (keyof ChargeFilters)[] = [];
  if (f.state !== undefined && f.state !== "open" && f.state !== "partially_paid") out.push("state");
  for (const k of ["revenueClass", "q"] as const) if (f[k] !== undefined) out.push(k);
  return out;
}

export interface OpenCharge {
  id: string;
  residual_cents: number;
}

/**
 * Spreads a payment over open charges in the order given (oldest due first): each charge gets
 * what it still owes until the amount runs out. What is left over stays unallocated on the payment.
 */
export function allocate(amountCents: number, charges: readonly OpenCharge[]): { charge_id: string; amount_cents: number }[] {
  let left = amountCents > 0 ? amountCents : 0;
  const out: { charge_id: string; amount_cents: number }[] = [];
  for (const c of charges) {
    if (left <= 0) break;
    if (c.residual_cents <= 0) continue;
    const take = Math.min(left, c.residual_cents);
    out.push({ charge_id: c.id, amount_cents: take });
    left -= take;
  }
  return out;
}
