// What each registry page keeps in its address, read back with anything unknown dropped. The
// routes validate with these, so the pages stay out of the console's first chunk.
import type { CustomerCategory, DeadlineUrgency, HullType } from "./api";
import { CATEGORIES, HULL_TYPES, URGENCIES } from "./kinds";

const text = (v: unknown) => (typeof v === "string" && v.trim() !== "" ? v : undefined);

export const CUSTOMER_TABS = ["details", "vessels", "documents", "deadlines", "consents", "messages"] as const;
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

export const WORK_STATUS_VALUES = ["open", "in_progress", "done", "dismissed"] as const;

/** A work item's kind as the address keeps it; the page's filter offers only the server's kinds. */
export type WorkKindSlug = string & { readonly __workKind?: never };

export interface WorklistSearch {
  kind?: WorkKindSlug;
  status?: (typeof WORK_STATUS_VALUES)[number];
  mine?: boolean;
  cursor?: string;
}

export function worklistSearch(s: Record<string, unknown>): WorklistSearch {
  return {
    kind: typeof s.kind === "string" && /^[a-z_]{1,40}$/.test(s.kind) ? s.kind : undefined,
    status: WORK_STATUS_VALUES.find((k) => k === s.status),
    mine: s.mine === true || s.mine === "true" ? true : undefined,
    cursor: text(s.cursor),
  };
}

export interface ImportSearch {
  cursor?: string;
}

export function importSearch(s: Record<string, unknown>): ImportSearch {
  return { cursor: text(s.cursor) };
}

const civil = (v: unknown) => (typeof v === "string" && /^\d{4}-\d{2}-\d{2}$/.test(v) ? v : undefined);

export interface AuditSearch {
  entity_type?: string;
  entity_id?: string;
  actor_id?: string;
  /** Civil dates, both days included. */
  from?: string;
  to?: string;
  cursor?: string;
}

export function auditSearch(s: Record<string, unknown>): AuditSearch {
  return {
    entity_type: text(s.entity_type),
    entity_id: text(s.entity_id),
    actor_id: text(s.actor_id),
    from: civil(s.from),
    to: civil(s.to),
    cursor: text(s.cursor),
  };
}
