// Periods a person picks for a report or a dashboard, as civil dates (YYYY-MM-DD) of the marina.

export type PeriodPreset = "ytd" | "month" | "last_month" | "last_30" | "last_year";
export const PERIOD_PRESETS: readonly PeriodPreset[] = ["ytd", "month", "last_month", "last_30", "last_year"];

export interface Period {
  from: string;
  to: string;
}

function parts(date: string): [number, number, number] {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (m === null) throw new RangeError(`not a civil date: ${date}`);
  return [Number(m[1]), Number(m[2]), Number(m[3])];
}

function civil(d: Date): string {
  return d.toISOString().slice(0, 10);
}

/** A civil date moved by a number of days: addDays("2026-03-01", -1) → "2026-02-28". */
export function addDays(date: string, days: number): string {
  const [y, m, d] = parts(date);
  return civil(new Date(Date.UTC(y, m - 1, d + days)));
}

/** The period a preset names on a given day. */
export function presetPeriod(preset: PeriodPreset, today: string): Period {
  const [y, m] = parts(today);
  const pad = (n: number) => String(n).padStart(2, "0");
  switch (preset) {
    case "ytd":
      return { from: `${y}-01-01`, to: today };
    case "month":
      return { from: `${y}-${pad(m)}-01`, to: today };
    case "last_month": {
      const first = civil(new Date(Date.UTC(y, m - 2, 1)));
      return { from: first, to: addDays(`${y}-${pad(m)}-01`, -1) };
    }
    case "last_30":
      return { from: addDays(today, -29), to: today };
    case "last_year":
      return { from: `${y - 1}-01-01`, to: `${y - 1}-12-31` };
  }
}

/** The preset a period equals on a given day, if any. */
export function presetOf(period: Period, today: string): PeriodPreset | undefined {
  return PERIOD_PRESETS.find((p) => {
    const q = presetPeriod(p, today);
    return q.from === period.from && q.to === period.to;
  });
}

/** Whether a text is a civil date that exists. */
export function isCivilDate(s: unknown): s is string {
  if (typeof s !== "string" || !/^\d{4}-\d{2}-\d{2}$/.test(s)) return false;
  const [y, m, d] = parts(s);
  const back = new Date(Date.UTC(y, m - 1, d));
  return back.getUTCFullYear() === y && back.getUTCMonth() === m - 1 && back.getUTCDate() === d;
}
