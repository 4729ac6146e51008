// What the yard area keeps in its address: the tab, the quote filter, the planner's first day and
// the lifting day. Anything unknown is dropped, so a hand-edited address still opens the page.
export const YARD_TABS = ["board", "quotes", "timesheets", "planner", "lifting", "catalogue"] as const;
export type YardTab = (typeof YARD_TABS)[number];

export const QUOTE_STATUSES = ["draft", "sent", "accepted", "declined", "expired"] as const;
export type QuoteStatus = (typeof QUOTE_STATUSES)[number];
export const TIMESHEET_STATUSES = ["running", "submitted", "approved", "rejected", "voided"] as const;
export type TimesheetStatusFilter = (typeof TIMESHEET_STATUSES)[number];

export interface YardSearch {
  tab?: YardTab;
  status?: QuoteStatus;
  ts?: TimesheetStatusFilter;
  from?: string;
  day?: string;
  cursor?: string;
}

function oneOf<T extends string>(list: readonly T[], v: unknown): T | undefined {
  return typeof v === "string" && (list as readonly string[]).includes(v) ? (v as T) : undefined;
}

function civil(v: unknown): string | undefined {
  return typeof v === "string" && /^\d{4}-\d{2}-\d{2}$/.test(v) ? v : undefined;
}

export function validateYardSearch(raw: Record<string, unknown>): YardSearch {
  const out: YardSearch = {
    tab: oneOf(YARD_TABS, raw.tab),
    status: oneOf(QUOTE_STATUSES, raw.status),
    ts: oneOf(TIMESHEET_STATUSES, raw.ts),
    from: civil(raw.from),
    day: civil(raw.day),
    cursor: typeof raw.cursor === "string" && raw.cursor !== "" ? raw.cursor.slice(0, 200) : undefined,
  };
  return Object.fromEntries(Object.entries(out).filter(([, v]) => v !== undefined)) as YardSearch;
}

/** The new quote's address: the customer and vessel it starts from, when it opens from a record. */
export interface NewQuoteSearch {
  customer?: string;
  vessel?: string;
}

export function validateNewQuoteSearch(raw: Record<string, unknown>): NewQuoteSearch {
  const id = (v: unknown) => (typeof v === "string" && /^[\w-]{1,64}$/.test(v) ? v : undefined);
  const out = { customer: id(raw.customer), vessel: id(raw.vessel) };
  return Object.fromEntries(Object.entries(out).filter(([, v]) => v !== undefined)) as NewQuoteSearch;
}
