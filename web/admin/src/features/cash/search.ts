// What the cash desk keeps in its URL: the tab, the register at the till, the filters of the
// session and fiscal lists with their cursor, and the period of the VAT totals. Anything that is
// not one of the known values is dropped, so a hand-edited address opens the page.

export const TABS = ["till", "sessions", "registers", "fiscal", "vat"] as const;
export type Tab = (typeof TABS)[number];

export const SESSION_STATES = ["open", "closed"] as const;
export const FISCAL_STATES = ["pending", "issued", "failed", "void"] as const;
export const SALE_METHODS = ["cash", "card_pos", "bank_transfer", "cheque", "other"] as const;

export interface CashSearch {
  tab?: Tab;
  register?: string;
  status?: (typeof SESSION_STATES)[number];
  fstatus?: (typeof FISCAL_STATES)[number];
  from?: string;
  to?: string;
  group?: "day" | "month";
  cursor?: string;
}

function oneOf<T extends string>(list: readonly T[], v: unknown): T | undefined {
  return typeof v === "string" && (list as readonly string[]).includes(v) ? (v as T) : undefined;
}

function text(v: unknown): string | undefined {
  if (typeof v !== "string") return undefined;
  const s = v.trim();
  return s === "" ? undefined : s.slice(0, 200);
}

function date(v: unknown): string | undefined {
  return typeof v === "string" && /^\d{4}-\d{2}-\d{2}$/.test(v) ? v : undefined;
}

export function validateCashSearch(s: Record<string, unknown>): CashSearch {
  const out: CashSearch = {
    tab: oneOf(TABS, s.tab),
    register: text(s.register),
    status: oneOf(SESSION_STATES, s.status),
    fstatus: oneOf(FISCAL_STATES, s.fstatus),
    from: date(s.from),
    to: date(s.to),
    group: oneOf(["day", "month"] as const, s.group),
    cursor: text(s.cursor),
  };
  for (const k of Object.keys(out) as (keyof CashSearch)[]) if (out[k] === undefined) delete out[k];
  return out;
}
