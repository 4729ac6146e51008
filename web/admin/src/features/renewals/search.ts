// What the renewal pages keep in their URL: the campaign list's state filter and cursor, and on a
// campaign the column of the board that filters its proposals. Unknown values are dropped.

export const CAMPAIGN_STATES = ["draft", "sending", "open", "closed", "discarded"] as const;
export const PROPOSAL_STATES = ["previewed", "proposed", "sent", "accepted", "signed", "completed", "declined", "expired", "excluded"] as const;

export interface CampaignsSearch {
  status?: (typeof CAMPAIGN_STATES)[number];
  cursor?: string;
}

export interface CampaignSearch {
  status?: (typeof PROPOSAL_STATES)[number];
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

function compact<T extends object>(o: T): T {
  return Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined)) as T;
}

export function validateCampaignsSearch(raw: Record<string, unknown>): CampaignsSearch {
  return compact({ status: oneOf(CAMPAIGN_STATES, raw.status), cursor: text(raw.cursor) });
}

export function validateCampaignSearch(raw: Record<string, unknown>): CampaignSearch {
  return compact({ status: oneOf(PROPOSAL_STATES, raw.status), cursor: text(raw.cursor) });
}
