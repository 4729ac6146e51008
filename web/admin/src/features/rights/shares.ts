// Thousandths as the office types them and the server keeps them: whole numbers from 0 to 1000,
// a table's or a right's holders adding up to exactly 1000.

export const WHOLE = 1000;

/** The thousandths in a field ("250", " 1000 "), or undefined for anything that is not a whole number in 0..1000. */
export function parseMillis(text: string): number | undefined {
  const s = text.trim();
  if (!/^\d{1,4}$/.test(s)) return undefined;
  const n = Number(s);
  return n <= WHOLE ? n : undefined;
}

export interface ShareCheck {
  /** The sum of the fields that read as thousandths. */
  sum: number;
  /** What is still missing to 1000 (negative when over). */
  missing: number;
  /** The positions of the fields that do not read. */
  invalid: number[];
  ok: boolean;
}

/** The live check of a list of share fields: their sum, what is missing, and the fields that do not read. */
export function checkShares(texts: readonly string[]): ShareCheck {
  let sum = 0;
  const invalid: number[] = [];
  texts.forEach((t, i) => {
    const n = parseMillis(t);
    if (n === undefined) invalid.push(i);
    else sum += n;
  });
  return { sum, missing: WHOLE - sum, invalid, ok: invalid.length === 0 && sum === WHOLE && texts.length > 0 };
}

/** A total split by thousandths per holder, summed over allocation rows: customer → cents. */
export function sumByHolder<T extends { customer?: { id: string; display_name?: string }; amount_cents: number }>(
  rows: readonly T[],
): { id: string | undefined; name: string | undefined; cents: number; rows: number }[] {
  const by = new Map<string, { id: string | undefined; name: string | undefined; cents: number; rows: number }>();
  for (const r of rows) {
    const k = r.customer?.id ?? "";
    const cur = by.get(k) ?? { id: r.customer?.id, name: r.customer?.display_name, cents: 0, rows: 0 };
    cur.cents += r.amount_cents;
    cur.rows += 1;
    by.set(k, cur);
  }
  // The holders by name, the marina's own share (no customer) last.
  return [...by.values()].sort((a, b) =>
    a.id === undefined ? 1 : b.id === undefined ? -1 : (a.name ?? "").localeCompare(b.name ?? "") || a.id.localeCompare(b.id),
  );
}
