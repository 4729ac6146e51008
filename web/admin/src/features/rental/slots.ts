// Rental time is counted in half-hour slots of the marina's day: slot s starts s × 30 minutes after
// midnight; a start point uses 0..47, an end point 1..48 (48 is the day's 24:00).

export interface Point {
  date: string;
  slot: number;
}

/** The slot boundary as a clock time: 16 → "08:00", 33 → "16:30", 48 → "24:00". */
export function slotLabel(slot: number): string {
  const s = Math.min(48, Math.max(0, Math.trunc(slot)));
  return `${String(Math.floor(s / 2)).padStart(2, "0")}:${s % 2 === 1 ? "30" : "00"}`;
}

/** The slot boundaries of a day as choices of a time field, "00:00" to "24:00". */
export const TIMES = Array.from({ length: 49 }, (_, s) => ({ value: String(s), label: slotLabel(s) }));

export function addDays(date: string, n: number): string {
  const d = new Date(`${date}T00:00:00Z`);
  d.setUTCDate(d.getUTCDate() + n);
  return d.toISOString().slice(0, 10);
}

export function daysBetween(from: string, to: string): number {
  return Math.round((Date.parse(`${to}T00:00:00Z`) - Date.parse(`${from}T00:00:00Z`)) / 86_400_000);
}

/** The Monday of the week a date lies in. */
export function weekStart(date: string): string {
  const wd = new Date(`${date}T00:00:00Z`).getUTCDay();
  return addDays(date, -((wd + 6) % 7));
}

/** The number of half hours from a start point to an end point; 0 when the end is not after it. */
export function slotCount(start: Point, end: Point): number {
  const n = daysBetween(start.date, end.date) * 48 + end.slot - start.slot;
  return n > 0 ? n : 0;
}

/** Where a range (start to exclusive end) lies within one day's columns from..to: the first and past-last slot, or none. */
export function clipToDay(start: Point, end: Point, date: string, from: number, to: number): { first: number; last: number } | undefined {
  const s = start.date < date ? 0 : start.date > date ? 49 : start.slot;
  const e = end.date > date ? 48 : end.date < date ? -1 : end.slot;
  const first = Math.max(s, from);
  const last = Math.min(e, to);
  return last > first ? { first, last } : undefined;
}

/** Whether a range touches a civil date (a range ending at slot 0 of a date does not). */
export function touchesDate(start: Point, end: Point, date: string): boolean {
  return clipToDay(start, end, date, 0, 48) !== undefined;
}

/**
 * The range a desk's two clicks on one row make: from the earlier cell's start to the later
 * cell's end, whatever order they came in.
 */
export function selectionRange(a: Point, b: Point): { start: Point; end: Point } {
  const [lo, hi] = a.date < b.date || (a.date === b.date && a.slot <= b.slot) ? [a, b] : [b, a];
  return { start: { date: lo.date, slot: lo.slot }, end: { date: hi.date, slot: hi.slot + 1 } };
}

/** Engine hours typed as a decimal ("123,5") into thousandths; undefined when not a number. */
export function parseMilli(text: string): number | undefined {
  const s = text.trim().replace(",", ".");
  const m = /^(\d+)(?:\.(\d{0,3}))?$/.exec(s);
  if (m === null) return undefined;
  return Number(m[1]) * 1000 + Number((m[2] ?? "").padEnd(3, "0") || "0");
}
