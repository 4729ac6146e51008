// What the rights pages keep in their URL: the tab, each list's filters and its cursor. Anything
// that is not one of the known values is dropped, so a hand-edited address opens the page rather
// than a failed request.

export const TABS = ["register", "transfers", "mandates", "fees", "tables", "budgets", "installments"] as const;
export type Tab = (typeof TABS)[number];

export const RIGHT_STATES = ["active", "transferred", "ended", "cancelled"] as const;
export const TRANSFER_STATES = ["draft", "awaiting_signature", "completed", "cancelled"] as const;
export const MANDATE_STATES = ["active", "ended", "cancelled"] as const;
export const INSTALLMENT_STATES = ["scheduled", "issued", "partially_paid", "paid", "cancelled", "overdue"] as const;
export const INSTALLMENT_SOURCES = ["management_fee", "common_advance", "common_balance", "transfer_fee"] as const;

export interface RightsSearch {
  tab?: Tab;
  cursor?: string;
  status?: (typeof RIGHT_STATES)[number];
  customer?: string;
  tstatus?: (typeof TRANSFER_STATES)[number];
  mstatus?: (typeof MANDATE_STATES)[number];
  istatus?: (typeof INSTALLMENT_STATES)[number];
  source?: (typeof INSTALLMENT_SOURCES)[number];
  year?: number;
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

function year(v: unknown): number | undefined {
  const n = typeof v === "number" ? v : typeof v === "string" && /^\d{4}$/.test(v) ? Number(v) : NaN;
  return Number.isInteger(n) && n >= 2000 && n <= 2100 ? n : undefined;
}

/** Drops the absent values, so the URL carries only what is set. */
function compact<T extends object>(o: T): T {
  return Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined)) as T;
}

export function validateRightsSearch(raw: Record<string, unknown>): RightsSearch {
  return compact({
    tab: oneOf(TABS, raw.tab),
    cursor: text(raw.cursor),
    status: oneOf(RIGHT_STATES, raw.status),
    customer: text(raw.customer),
    tstatus: oneOf(TRANSFER_STATES, raw.tstatus),
    mstatus: oneOf(MANDATE_STATES, raw.mstatus),
    istatus: oneOf(INSTALLMENT_STATES, raw.istatus),
    source: oneOf(INSTALLMENT_SOURCES, raw.source),
    year: year(raw.year),
  });
}

export interface StatementSearch {
  from?: string;
  to?: string;
}

function date(v: unknown): string | undefined {
  return typeof v === "string" && /^\d{4}-\d{2}-\d{2}$/.test(v) ? v : undefined;
}

export function validateStatementSearch(raw: Record<string, unknown>): StatementSearch {
  return compact({ from: date(raw.from), to: date(raw.to) });
}

export interface LensSearch {
  lens?: "rights";
  /** The customer whose berths the lens marks. */
  holder?: string;
}

/** The harbour map's lens kept in its address: "rights" shows who holds each berth, `holder` one holder's berths. */
export function parseLens(raw: Record<string, unknown>): LensSearch {
  if (raw.lens !== "rights") return {};
  const holder = typeof raw.holder === "string" && /^[0-9a-f-]{36}$/i.test(raw.holder) ? raw.holder : undefined;
  return holder ? { lens: "rights", holder } : { lens: "rights" };
}
