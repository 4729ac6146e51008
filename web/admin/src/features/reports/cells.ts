// How a report's members are written: the unit a member carries is in its JSON name (amounts in
// cents end in "_cents", ratios in basis points in "_bp", thousandths in "_milli", lengths in "_cm").
import { formatFigure, unitOfField } from "@vorlo/shared/format/indicators";
import { formatCivilDate } from "@vorlo/shared/format/money";

export interface CellContext {
  locale: string;
  currency: string;
  /** A code the server sends ("transit", "open") in the user's language, or the code itself. */
  value: (code: string) => string;
  yes: string;
  no: string;
}

const ID = /(^id$|_id$|_ids$)/;

/** Whether a member is worth a column: a plain value that is not an identifier. */
export function isColumn(name: string, sample: unknown): boolean {
  if (ID.test(name) || name === "ref" || name === "unit") return false;
  return sample === null || ["string", "number", "boolean"].includes(typeof sample);
}

/** The columns of a list of rows: the plain members of the first rows, in their order. */
export function columnsOf(rows: readonly Record<string, unknown>[]): string[] {
  const seen = new Map<string, unknown>();
  for (const r of rows.slice(0, 20)) {
    for (const [k, v] of Object.entries(r)) if (!seen.has(k) || seen.get(k) === null) seen.set(k, v);
  }
  return [...seen].filter(([k, v]) => isColumn(k, v)).map(([k]) => k);
}

/** Whether a member is a figure to be right-aligned and totalled. */
export function isFigure(name: string, sample: unknown): boolean {
  return typeof sample === "number" || (sample === null && unitOfField(name) !== undefined);
}

export function formatCell(name: string, v: unknown, ctx: CellContext): string {
  if (v === null || v === undefined || v === "") return "—";
  if (typeof v === "boolean") return v ? ctx.yes : ctx.no;
  if (typeof v === "number") {
    return formatFigure(v, unitOfField(name) ?? "count", { locale: ctx.locale, currency: ctx.currency });
  }
  if (typeof v === "string") {
    if (/^\d{4}-\d{2}-\d{2}$/.test(v)) return formatCivilDate(v, ctx.locale);
    if (/^\d{4}-\d{2}-\d{2}T/.test(v)) {
      const d = new Date(v);
      return Number.isNaN(d.getTime()) ? v : new Intl.DateTimeFormat(ctx.locale, { dateStyle: "short", timeStyle: "short" }).format(d);
    }
    if (/^\d{4}-\d{2}$/.test(v)) {
      const [y, m] = v.split("-").map(Number) as [number, number];
      return new Intl.DateTimeFormat(ctx.locale, { timeZone: "UTC", month: "long", year: "numeric" }).format(new Date(Date.UTC(y, m - 1, 1)));
    }
    if (/^[a-z][a-z0-9_]*$/.test(v)) return ctx.value(v);
    return v;
  }
  return String(v);
}

/** Where a row's reference opens in the console, when its record has a page. */
export function refHref(slug: string, ref: { type: string; id: string } | undefined): string | undefined {
  if (ref === undefined) return undefined;
  const base = `/admin/${encodeURIComponent(slug)}`;
  const id = encodeURIComponent(ref.id);
  const at: Record<string, string> = {
    customer: `registry/customers/${id}`,
    vessel: `registry/vessels/${id}`,
    contract: `contracts/${id}`,
    transit: `occupancy/transits/${id}`,
    charge: `billing/charges/${id}`,
    payment: `billing/payments/${id}`,
    refund: `billing/refunds/${id}`,
    fiscal_document: `billing/documents/${id}`,
    berth: `harbour/berths/${id}`,
    cash_session: `cash/sessions/${id}`,
    right: `rights/${id}`,
    work_order: `yard/orders/${id}`,
    maintenance_task: `upkeep/tasks/${id}`,
    utility_meter: `upkeep/meters/${id}`,
    rental_unit: `rental/units/${id}`,
    rental_booking: `rental/bookings/${id}`,
  };
  const path = at[ref.type];
  return path === undefined ? undefined : `${base}/${path}`;
}
