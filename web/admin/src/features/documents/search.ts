// What the signature and template pages keep in their URL. Unknown values are dropped.

export const SIGNATURE_STATES = ["pending_document", "sent", "partially_signed", "signed", "declined", "expired", "cancelled"] as const;
export const SIGNATURE_SUBJECTS = ["contract", "addendum", "right_transfer", "rental"] as const;

export interface SignaturesSearch {
  status?: (typeof SIGNATURE_STATES)[number];
  subject?: (typeof SIGNATURE_SUBJECTS)[number];
  cursor?: string;
}

export interface TemplateSearch {
  locale?: "it" | "en";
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

export function validateSignaturesSearch(raw: Record<string, unknown>): SignaturesSearch {
  return compact({ status: oneOf(SIGNATURE_STATES, raw.status), subject: oneOf(SIGNATURE_SUBJECTS, raw.subject), cursor: text(raw.cursor) });
}

export function validateTemplateSearch(raw: Record<string, unknown>): TemplateSearch {
  return compact({ locale: oneOf(["it", "en"] as const, raw.locale) });
}
