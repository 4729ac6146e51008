// What each registry page keeps in its address, read back with anything unknown dropped. The
// routes validate with these, so the pages stay out of the console's first chunk.
import { CATEGORIES, HULL_TYPES, URGENCIES, type CustomerCategory, type DeadlineUrgency, type HullType } from "./api";

const text = (v: unknown) => (typeof v === "string" && v.trim() !== "" ? v : undefined);

export const CUSTOMER_TABS = ["details", "vessels", "documents", "deadlines", "consents"] as const;
export type CustomerTab = (typeof CUSTOMER_TABS)[number];

export function customerTab(v: unknown): CustomerTab | undefined {
  return CUSTOMER_TABS.find((x) => x === v && x !== "details");
}

export interface CustomerSearch {
  q?: string;
  category?: CustomerCategory;
  tag?: string;
  archived?: boolean;
  cursor?: string;
  create?: boolean;
}

/** The list's state as the address keeps it; anything unknown is dropped. */
export function customerSearch(s: Record<string, unknown>): CustomerSearch {
  const category = CATEGORIES.find((c) => c === s.category);
  return {
    q: text(s.q),
    category,
    tag: text(s.tag),
    archived: s.archived === true || s.archived === "true" ? true : undefined,
    cursor: text(s.cursor),
    create: s.create === true || s.create === "true" ? true : undefined,
  };
}

export interface DeadlineSearch {
  urgency?: DeadlineUrgency;
  cursor?: string;
}

export function deadlineSearch(s: Record<string, unknown>): DeadlineSearch {
  return {
    urgency: URGENCIES.find((u) => u === s.urgency),
    cursor: typeof s.cursor === "string" && s.cursor !== "" ? s.cursor : undefined,
  };
}

export interface VesselSearch {
  q?: string;
  hull_type?: HullType;
  archived?: boolean;
  cursor?: string;
}

export function vesselSearch(s: Record<string, unknown>): VesselSearch {
  return {
    q: text(s.q),
    hull_type: HULL_TYPES.find((h) => h === s.hull_type),
    archived: s.archived === true || s.archived === "true" ? true : undefined,
    cursor: text(s.cursor),
  };
}
