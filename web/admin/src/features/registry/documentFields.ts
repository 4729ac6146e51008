// A document's fields as the form edits them, and what the form's values change on the server:
// only the fields that differ are sent, and an emptied field is sent empty, which clears it.
import type { DocumentType, RegistryDocument } from "./api";

export interface DocumentValues {
  type: DocumentType;
  number: string;
  issuer: string;
  issued_on: string;
  expires_on: string;
  notes: string;
}

export function documentValues(d: RegistryDocument): DocumentValues {
  return {
    type: d.type,
    number: d.number ?? "",
    issuer: d.issuer ?? "",
    issued_on: d.issued_on ?? "",
    expires_on: d.expires_on ?? "",
    notes: d.notes,
  };
}

/** The fields of `v` that differ from the document, trimmed; empty where the form cleared a field. */
export function documentPatch(d: RegistryDocument, v: DocumentValues): Partial<DocumentValues> {
  const before = documentValues(d);
  const out: Partial<DocumentValues> = {};
  if (v.type !== before.type) out.type = v.type;
  for (const k of ["number", "issuer", "issued_on", "expires_on", "notes"] as const) {
    const now = v[k].trim();
    if (now !== before[k].trim()) out[k] = now;
  }
  return out;
}

/** Days before its expiry from which a document reads as expiring. */
export const EXPIRING_DAYS = 30;

export type ExpiryState = "expired" | "expiring" | "valid" | "none";

/** Where an expiry stands on the marina's day: the expiry day itself is still valid. */
export function expiryState(expiresOn: string | null, today: string | undefined): ExpiryState {
  if (!expiresOn) return "none";
  if (today === undefined) return "valid";
  if (expiresOn < today) return "expired";
  const limit = new Date(`${today}T00:00:00Z`);
  limit.setUTCDate(limit.getUTCDate() + EXPIRING_DAYS);
  return expiresOn <= limit.toISOString().slice(0, 10) ? "expiring" : "valid";
}
