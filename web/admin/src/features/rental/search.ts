// What the rental pages keep in their URL: the tab, the day or week shown, the list's filters.
// Anything that is not one of the known values is dropped, so a hand-edited address still opens.

export const TABS = ["day", "planner", "bookings", "fleet"] as const;
export type Tab = (typeof TABS)[number];
export const SPANS = ["day", "week"] as const;
export const STATUSES = ["held", "confirmed", "checked_out", "returned", "closed", "cancelled", "no_show"] as const;

export interface RentalSearch {
  tab?: Tab;
  date?: string;
  span?: (typeof SPANS)[number];
  status?: (typeof STATUSES)[number];
  cursor?: string;
}

function oneOf<T extends string>(list: readonly T[], v: unknown): T | undefined {
  return typeof v === "string" && (list as readonly string[]).includes(v) ? (v as T) : undefined;
}

function date(v: unknown): string | undefined {
  return typeof v === "string" && /^\d{4}-\d{2}-\d{2}$/.test(v) && !Number.isNaN(Date.parse(v)) ? v : undefined;
}

function text(v: unknown): string | undefined {
  return typeof v === "string" && v.trim() !== "" ? v.trim().slice(0, 200) : undefined;
}

export function validateRentalSearch(raw: Record<string, unknown>): RentalSearch {
  const out: RentalSearch = {
    tab: oneOf(TABS, raw.tab),
    date: date(raw.date),
    span: oneOf(SPANS, raw.span),
    status: oneOf(STATUSES, raw.status),
    cursor: text(raw.cursor),
  };
  return Object.fromEntries(Object.entries(out).filter(([, v]) => v !== undefined)) as RentalSearch;
}
