// What the upkeep page keeps in its URL: the tab, the list filters, the open task, the month of
// the calendar.
import { compact, oneOf, searchText } from "@vorlo/shared/format/searchParams";

export const UPKEEP_TABS = ["tasks", "calendar", "equipment", "plans", "meters", "readings", "consumptions", "settings"] as const;
export type UpkeepTab = (typeof UPKEEP_TABS)[number];
export const TASK_STATUSES = ["open", "scheduled", "in_progress", "done", "cancelled"] as const;
export const READING_STATUSES = ["valid", "anomaly", "confirmed", "void"] as const;
export const CONSUMPTION_STATUSES = ["pending", "anomaly", "unassigned", "charged", "excluded"] as const;

export interface UpkeepSearch {
  tab?: UpkeepTab;
  task?: string;
  status?: (typeof TASK_STATUSES)[number];
  rstatus?: (typeof READING_STATUSES)[number];
  cstatus?: (typeof CONSUMPTION_STATUSES)[number];
  month?: string;
  cursor?: string;
  /** The meters list shown as the harbour's pedestals, and the pedestal chosen on it. */
  view?: "map";
  pedestal?: string;
}

function month(v: unknown): string | undefined {
  return typeof v === "string" && /^\d{4}-(0[1-9]|1[0-2])$/.test(v) ? v : undefined;
}

export function validateUpkeepSearch(raw: Record<string, unknown>): UpkeepSearch {
  return compact({
    tab: oneOf(UPKEEP_TABS, raw.tab),
    task: searchText(raw.task),
    status: oneOf(TASK_STATUSES, raw.status),
    rstatus: oneOf(READING_STATUSES, raw.rstatus),
    cstatus: oneOf(CONSUMPTION_STATUSES, raw.cstatus),
    month: month(raw.month),
    cursor: searchText(raw.cursor),
    view: oneOf(["map"] as const, raw.view),
    pedestal: searchText(raw.pedestal),
  });
}
