// What the storage page keeps in its URL: the tab, the area, the open scenario and the day of the
// movements list.
import { compact, oneOf, searchDate, searchText } from "@vorlo/shared/format/searchParams";

export const STORAGE_TABS = ["plan", "scenarios", "movements"] as const;
export type StorageTab = (typeof STORAGE_TABS)[number];
export const MOVEMENT_STATUSES = ["pending", "done", "cancelled"] as const;

export interface StorageSearch {
  tab?: StorageTab;
  area?: string;
  scenario?: string;
  day?: string;
  /** The last night of the plan's window. */
  until?: string;
  status?: (typeof MOVEMENT_STATUSES)[number];
}

export function validateStorageSearch(raw: Record<string, unknown>): StorageSearch {
  return compact({
    tab: oneOf(STORAGE_TABS, raw.tab),
    area: searchText(raw.area),
    scenario: searchText(raw.scenario),
    day: searchDate(raw.day),
    until: searchDate(raw.until),
    status: oneOf(MOVEMENT_STATUSES, raw.status),
  });
}
