// Pure conversions of the registry's pages: lengths (the API keeps centimetres, people read
// metres), the customer form's values to and from the API's records, and the recent records.
import type { Customer, CustomerCategory, CustomerInput, CustomerPatch } from "./api";

/** A length in centimetres as metres in the locale ("12,50 m"); a dash when unknown. */
export function formatMetres(cm: number | null | undefined, locale: string): string {
  if (cm === null || cm === undefined) return "—";
  return `${new Intl.NumberFormat(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(cm / 100)} m`;
}

/**
 * Metres as typed ("12,5", "12.50", " 9 ") to whole centimetres, without float rounding on the
 * way; undefined for anything that is not a plain positive decimal with at most two decimals.
 */
export function parseMetres(text: string): number | undefined {
  const m = /^(\d{1,3})(?:[.,](\d{1,2}))?$/.exec(text.trim());
  if (m === null) return undefined;
  const cm = Number(m[1]) * 100 + Number((m[2] ?? "").padEnd(2, "0"));
  return cm > 0 ? cm : undefined;
}

/** The centimetres of a length as the metres an input shows ("1250" → "12.50"). */
export function metresText(cm: number | null | undefined): string {
  if (cm === null || cm === undefined) return "";
  return `${Math.floor(cm / 100)}.${String(cm % 100).padStart(2, "0")}`;
}

export interface CustomerFormValues {
  kind: "person" | "company";
  first_name: string;
  last_name: string;
  company_name: string;
  fiscal_code: string;
  vat_number: string;
  sdi_code: string;
  pec: string;
  email: string;
  phone: string;
  category: CustomerCategory | "";
  tags: string[];
  locale: "it" | "en";
  line1: string;
  postal_code: string;
  city: string;
  province: string;
  country: string;
  notes: string;
}

export const EMPTY_CUSTOMER: CustomerFormValues = {
  kind: "person",
  first_name: "",
  last_name: "",
  company_name: "",
  fiscal_code: "",
  vat_number: "",
  sdi_code: "",
  pec: "",
  email: "",
  phone: "",
  category: "",
  tags: [],
  locale: "it",
  line1: "",
  postal_code: "",
  city: "",
  province: "",
  country: "IT",
  notes: "",
};

/** The form's values of a stored customer. */
export function customerValues(c: Customer): CustomerFormValues {
  return {
    kind: c.kind,
    first_name: c.first_name,
    last_name: c.last_name,
    company_name: c.company_name,
    fiscal_code: c.fiscal_code ?? "",
    vat_number: c.vat_number ?? "",
    sdi_code: c.sdi_code ?? "",
    pec: c.pec ?? "",
    email: c.emails[0]?.value ?? "",
    phone: c.phones[0]?.value ?? "",
    category: c.category ?? "",
    tags: [...c.tags],
    locale: c.locale,
    line1: c.billing_address.line1 ?? "",
    postal_code: c.billing_address.postal_code ?? "",
    city: c.billing_address.city ?? "",
    province: c.billing_address.province ?? "",
    country: c.billing_address.country ?? "",
    notes: c.notes,
  };
}

/**
 * The form's values as the API's input. The form edits the first e-mail and phone; the other
 * entries of a stored customer are kept as they are (an emptied field removes only the first).
 */
export function customerBody(v: CustomerFormValues, stored?: Customer): CustomerInput & CustomerPatch {
  const contacts = (value: string, kept: readonly { label: string; value: string }[] | undefined) => {
    const rest = (kept ?? []).slice(1);
    const first = value.trim() === "" ? [] : [{ label: kept?.[0]?.label ?? "", value: value.trim() }];
    return [...first, ...rest];
  };
  return {
    kind: v.kind,
    first_name: v.kind === "person" ? v.first_name : stored ? "" : undefined,
    last_name: v.kind === "person" ? v.last_name : stored ? "" : undefined,
    company_name: v.kind === "company" ? v.company_name : stored ? "" : undefined,
    fiscal_code: v.fiscal_code,
    vat_number: v.vat_number,
    sdi_code: v.sdi_code,
    pec: v.pec,
    emails: contacts(v.email, stored?.emails),
    phones: contacts(v.phone, stored?.phones),
    // An empty category clears it on an update; a new customer simply has none.
    category: v.category === "" ? (stored ? ("" as never) : undefined) : v.category,
    tags: v.tags,
    locale: v.locale,
    billing_address: {
      line1: v.line1,
      line2: stored?.billing_address.line2 ?? "",
      postal_code: v.postal_code,
      city: v.city,
      province: v.province,
      country: v.country,
    },
    notes: v.notes,
  };
}

/** The form's field a server's field error belongs on ("billing_address" on the street line). */
export const CUSTOMER_FIELD_OF: Record<string, keyof CustomerFormValues> = {
  kind: "kind",
  first_name: "first_name",
  last_name: "last_name",
  company_name: "company_name",
  fiscal_code: "fiscal_code",
  vat_number: "vat_number",
  sdi_code: "sdi_code",
  pec: "pec",
  emails: "email",
  phones: "phone",
  category: "category",
  tags: "tags",
  locale: "locale",
  billing_address: "line1",
  notes: "notes",
};

export interface RecentRecord {
  kind: "customer" | "vessel";
  id: string;
  label: string;
  detail?: string;
}

/** The recent list after opening `r`: it first, no repeat, at most `max`. */
export function pushRecent(list: readonly RecentRecord[], r: RecentRecord, max = 8): RecentRecord[] {
  return [r, ...list.filter((x) => !(x.kind === r.kind && x.id === r.id))].slice(0, max);
}

/** A stored recent list, read defensively: anything malformed is dropped. */
export function readRecent(text: string | null): RecentRecord[] {
  if (text === null) return [];
  try {
    const v: unknown = JSON.parse(text);
    if (!Array.isArray(v)) return [];
    return v.filter(
      (x): x is RecentRecord =>
        typeof x === "object" &&
        x !== null &&
        (x.kind === "customer" || x.kind === "vessel") &&
        typeof x.id === "string" &&
        typeof x.label === "string",
    );
  } catch {
    return [];
  }
}

