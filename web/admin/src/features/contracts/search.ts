// What the contracts page keeps in its URL: the tab, each list's filters and its cursor. Anything
// that is not one of the known values is dropped, so a hand-edited address still opens the page.

export const TABS = ["contracts", "quotes", "transits", "installments", "inquiries", "charter", "settings"] as const;
export type Tab = (typeof TABS)[number];

export const CONTRACT_STATES = ["draft", "awaiting_signature", "active", "suspended", "expired", "renewed", "terminated", "cancelled"] as const;
export const TRANSIT_STATES = ["held", "pending_payment", "confirmed", "arrived", "departed", "no_show", "cancelled", "awaiting_approval"] as const;
export const TERMS = ["annual", "seasonal", "monthly", "period"] as const;
export const KINDS = ["mooring", "storage", "charter"] as const;
export const QUOTE_STATES = ["draft", "sent", "accepted", "declined", "expired"] as const;
export const INSTALLMENT_STATES = ["scheduled", "issued", "partially_paid", "overdue", "paid", "cancelled"] as const;
export const INQUIRY_OUTCOMES = ["open", "quoted", "booked", "declined_no_space", "declined_size", "declined_other", "lost"] as const;

export interface ContractsSearch {
  tab?: Tab;
  cursor?: string;
  q?: string;
  state?: (typeof CONTRACT_STATES)[number];
  term?: (typeof TERMS)[number];
  kind?: (typeof KINDS)[number];
  /** Contracts in force on that night (the expiry filter: in force on a date or not). */
  on?: string;
  qstate?: (typeof QUOTE_STATES)[number];
  tstate?: (typeof TRANSIT_STATES)[number];
  /** The transits' arrival day. */
  day?: string;
  istate?: (typeof INSTALLMENT_STATES)[number];
  from?: string;
  to?: string;
  outcome?: (typeof INQUIRY_OUTCOMES)[number];
  /** Opens the new quote or new transit dialog, filled in with the nights and the boat's size (cm). */
  new?: "quote" | "transit";
  arrival?: string;
  departure?: string;
  loa?: number;
  beam?: number;
}

function cm(v: unknown): number | undefined {
  const n = typeof v === "number" ? v : typeof v === "string" ? Number(v) : NaN;
  return Number.isInteger(n) && n > 0 && n < 10_000 ? n : undefined;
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

export function validateContractsSearch(s: Record<string, unknown>): ContractsSearch {
  const out: ContractsSearch = {
    tab: oneOf(TABS, s.tab),
    cursor: text(s.cursor),
    q: text(s.q),
    state: oneOf(CONTRACT_STATES, s.state),
    term: oneOf(TERMS, s.term),
    kind: oneOf(KINDS, s.kind),
    on: date(s.on),
    qstate: oneOf(QUOTE_STATES, s.qstate),
    tstate: oneOf(TRANSIT_STATES, s.tstate),
    day: date(s.day),
    istate: oneOf(INSTALLMENT_STATES, s.istate),
    from: date(s.from),
    to: date(s.to),
    outcome: oneOf(INQUIRY_OUTCOMES, s.outcome),
    new: oneOf(["quote", "transit"] as const, s.new),
    arrival: date(s.arrival),
    departure: date(s.departure),
    loa: cm(s.loa),
    beam: cm(s.beam),
  };
  if (out.tab === "contracts") out.tab = undefined;
  return Object.fromEntries(Object.entries(out).filter(([, v]) => v !== undefined)) as ContractsSearch;
}

export interface RecordSearch {
  /** A dialog the record opens on ("terminate", "addendum", …), so a link can start an action. */
  act?: "activate" | "terminate" | "addendum" | "replan";
}

export function validateRecordSearch(s: Record<string, unknown>): RecordSearch {
  const act = oneOf(["activate", "terminate", "addendum", "replan"] as const, s.act);
  return act === undefined ? {} : { act };
}
