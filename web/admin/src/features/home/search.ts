// The dashboard's query as the URL holds it.
import { addDays, isCivilDate, type Period } from "@vorlo/shared/format/periods";
import type { DashboardQuery } from "./api";

export type HomeSearch = DashboardQuery;

/** The dashboard's query as the URL may hold it: anything else is dropped. */
export function parseHomeSearch(s: Record<string, unknown>): HomeSearch {
  const out: HomeSearch = {};
  if (isCivilDate(s.from)) out.from = s.from;
  if (isCivilDate(s.to)) out.to = s.to;
  if (s.compare === "none" || s.compare === "previous_year") out.compare = s.compare;
  if (s.align === "date" || s.align === "weekday") out.align = s.align;
  return out;
}

/** Whether a period is one the server reports on: from no later than to, 400 days at most. */
export function periodFits(p: Period): boolean {
  return p.from <= p.to && addDays(p.from, 399) >= p.to;
}
