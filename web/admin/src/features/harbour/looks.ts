// What the night's day view says about each place, as the map draws and names it.
import type { TFunction } from "i18next";
import { OCCUPANCY_STATES, type OccupancyState } from "@vorlo/shared/ui/occupancy";
import type { DayElement, DayView } from "./api";
import type { Place } from "./geometry";
import type { PlaceLook } from "./MapCanvas";

export function stateOf(e: DayElement | undefined): OccupancyState {
  const s = e?.status;
  return s !== undefined && (OCCUPANCY_STATES as readonly string[]).includes(s) ? (s as OccupancyState) : "free";
}

/**
 * The accessible name of a place: its code first, then its state, then who holds it and what
 * happens tonight ("A-12, Contratto, ORM-2026-0045, Aurora, arriva oggi").
 */
export function placeName(t: TFunction, p: Place, e: DayElement | undefined): string {
  const parts = [p.code];
  if (!p.active) parts.push(t("harbour.name.inactive"));
  parts.push(t(`occupancy.states.${stateOf(e)}`));
  if (e?.contract !== undefined) parts.push(e.contract.code);
  if (e?.vessel !== undefined && e.vessel.name !== "") parts.push(e.vessel.name);
  if (e?.arrival_today === true) parts.push(t("harbour.name.arriving"));
  if (e?.departure_today === true) parts.push(t("harbour.name.leaving"));
  if (e !== undefined && e.anomalies.length > 0) parts.push(t("harbour.name.anomalies", { count: e.anomalies.length }));
  return parts.join(", ");
}

export function looksOf(t: TFunction, places: readonly Place[], day: DayView | undefined): Map<string, PlaceLook> {
  const byId = new Map<string, DayElement>();
  for (const e of day?.elements ?? []) byId.set(e.resource_id, e);
  const out = new Map<string, PlaceLook>();
  for (const p of places) {
    const e = byId.get(p.id);
    out.set(p.id, {
      state: stateOf(e),
      arriving: e?.arrival_today === true,
      leaving: e?.departure_today === true,
      anomalies: e?.anomalies.length ?? 0,
      name: placeName(t, p, e),
    });
  }
  return out;
}

export interface DayCounts {
  byState: Partial<Record<OccupancyState, number>>;
  arriving: number;
  leaving: number;
  anomalies: number;
}

/** The night's figures: places by state, movements, and the anomalies the server counted. */
export function countsOf(day: DayView | undefined): DayCounts {
  const c: DayCounts = { byState: {}, arriving: 0, leaving: 0, anomalies: day?.counts.anomalies ?? 0 };
  for (const e of day?.elements ?? []) {
    const s = stateOf(e);
    c.byState[s] = (c.byState[s] ?? 0) + 1;
    if (e.arrival_today) c.arriving++;
    if (e.departure_today) c.leaving++;
  }
  return c;
}

/** Metres for people from centimetres ("12,5"), in the user's language. */
export function metres(cm: number, locale: string): string {
  return new Intl.NumberFormat(locale, { maximumFractionDigits: 2 }).format(cm / 100);
}

/** Centimetres from a length in metres as typed; undefined when it is not a positive length. */
export function centimetres(m: number | string | undefined): number | undefined {
  const n = typeof m === "string" ? Number(m.replace(",", ".")) : m;
  if (n === undefined || !Number.isFinite(n) || n <= 0 || n > 10_000) return undefined;
  return Math.round(n * 100);
}
