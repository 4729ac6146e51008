// Money is integer cents and quantities integer thousandths, end to end: these turn them into
// text and back without floating-point arithmetic.

function decimalString(units: bigint, scale: number): string {
  const neg = units < 0n;
  const abs = neg ? -units : units;
  const digits = abs.toString().padStart(scale + 1, "0");
  const int = digits.slice(0, digits.length - scale);
  const frac = digits.slice(digits.length - scale);
  return `${neg ? "-" : ""}${int}${scale > 0 ? `.${frac}` : ""}`;
}

function toBig(n: number | bigint): bigint {
  if (typeof n === "bigint") return n;
  if (!Number.isSafeInteger(n)) throw new RangeError(`not an integer amount: ${n}`);
  return BigInt(n);
}

/** Formats integer cents in a currency for a locale: formatMoney(123456, "EUR", "it") → "1.234,56 €". */
export function formatMoney(cents: number | bigint, currency: string, locale: string): string {
  const nf = new Intl.NumberFormat(locale, { style: "currency", currency });
  const scale = nf.resolvedOptions().maximumFractionDigits ?? 2;
  // Intl formats a decimal string exactly; cents of a 0-decimal currency are whole units.
  const value = scale === 0 ? decimalString(toBig(cents) / 100n, 0) : decimalString(toBig(cents), 2);
  return nf.format(value as unknown as number);
}

/** Formats integer thousandths as a quantity: formatQuantity(2500, "it") → "2,5". */
export function formatQuantity(thousandths: number | bigint, locale: string): string {
  const nf = new Intl.NumberFormat(locale, { maximumFractionDigits: 3 });
  return nf.format(decimalString(toBig(thousandths), 3) as unknown as number);
}

/**
 * Reads an amount a person typed ("1.234,56", "1234.5", "-3") in a locale into integer cents;
 * undefined when it is not an amount or has more than two decimals.
 */
export function parseMoney(text: string, locale: string): number | undefined {
  const parts = new Intl.NumberFormat(locale).formatToParts(1234567.5);
  const group = parts.find((p) => p.type === "group")?.value ?? ",";
  const decimal = parts.find((p) => p.type === "decimal")?.value ?? ".";
  let s = text.trim().replace(/[\s\u00a0\u202f€$£]/g, "");
  const neg = s.startsWith("-");
  if (neg) s = s.slice(1);
  s = s.split(group).join("");
  if (decimal !== ".") s = s.replace(decimal, ".");
  const m = /^(\d+)(?:\.(\d{0,2}))?$/.exec(s);
  if (m === null) return undefined;
  const cents = BigInt(m[1] ?? "0") * 100n + BigInt((m[2] ?? "").padEnd(2, "0") || "0");
  const n = Number(neg ? -cents : cents);
  return Number.isSafeInteger(n) ? n : undefined;
}

/** Formats a civil date ("2026-12-29") for a locale without moving it through a time zone. */
export function formatCivilDate(date: string, locale: string, style: "short" | "long" = "short"): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (m === null) return date;
  const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  return new Intl.DateTimeFormat(locale, {
    timeZone: "UTC",
    ...(style === "long" ? { weekday: "long", day: "numeric", month: "long", year: "numeric" } : { dateStyle: "short" }),
  }).format(d);
}

/** Today's civil date in a time zone ("Europe/Rome"), as YYYY-MM-DD. */
export function todayIn(timeZone: string, now: Date = new Date()): string {
  return new Intl.DateTimeFormat("en-CA", { timeZone, year: "numeric", month: "2-digit", day: "2-digit" }).format(now);
}
