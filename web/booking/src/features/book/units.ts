// Lengths the guest types in metres (or feet) turned into whole centimetres without floating point.

/** "12,5" or "12.50" metres → 1250 cm; undefined when it is not a positive length of at most two decimals. */
export function metresToCm(text: string): number | undefined {
  const m = /^\s*(\d{1,3})(?:[.,](\d{1,2}))?\s*$/.exec(text);
  if (!m) return undefined;
  const cm = Number(m[1]) * 100 + Number((m[2] ?? "").padEnd(2, "0"));
  return cm > 0 ? cm : undefined;
}

/** 1250 → "12,50 m" in the locale. */
export function formatMetres(cm: number, locale: string): string {
  const whole = Math.trunc(cm / 100);
  const frac = String(cm % 100).padStart(2, "0");
  const sep = new Intl.NumberFormat(locale).formatToParts(1.5).find((p) => p.type === "decimal")?.value ?? ".";
  return `${whole}${sep}${frac} m`;
}

/** Whole feet of a length in centimetres (30.48 cm a foot), rounded half up, integer arithmetic. */
export function cmToFeet(cm: number): number {
  return Math.floor((cm * 100 + 1524) / 3048);
}

/** Minutes and seconds left until an instant, "m:ss"; "0:00" once passed. */
export function countdown(untilMs: number, nowMs: number): string {
  const left = Math.max(0, Math.ceil((untilMs - nowMs) / 1000));
  return `${Math.floor(left / 60)}:${String(left % 60).padStart(2, "0")}`;
}

/** The civil date n days after a YYYY-MM-DD date. */
export function addDays(date: string, n: number): string {
  const [y, m, d] = date.split("-").map(Number) as [number, number, number];
  const t = new Date(Date.UTC(y, m - 1, d + n));
  return t.toISOString().slice(0, 10);
}

/** Today's civil date in the browser's zone. */
export function today(now = new Date()): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${p(now.getMonth() + 1)}-${p(now.getDate())}`;
}
