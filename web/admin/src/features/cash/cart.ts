// The till's basket: catalogue items with quantities in thousandths, and the count at closing.
// Prices and VAT are the server's: the basket holds what is sold, never what it costs.

export interface CartLine {
  itemId: string;
  code: string;
  name: string;
  unit: string;
  qtyMilli: number;
}

/** Adds one of an item: a line already in the basket grows by one unit. */
export function addItem(lines: readonly CartLine[], item: Omit<CartLine, "qtyMilli">): CartLine[] {
  const at = lines.findIndex((l) => l.itemId === item.itemId);
  if (at < 0) return [...lines, { ...item, qtyMilli: 1000 }];
  return lines.map((l, i) => (i === at ? { ...l, qtyMilli: l.qtyMilli + 1000 } : l));
}

/** Sets a line's quantity; zero or less takes the line out. */
export function setQuantity(lines: readonly CartLine[], itemId: string, qtyMilli: number): CartLine[] {
  if (qtyMilli <= 0) return lines.filter((l) => l.itemId !== itemId);
  return lines.map((l) => (l.itemId === itemId ? { ...l, qtyMilli } : l));
}

/**
 * Reads a quantity typed at the till ("2", "1,5", "12.250") into thousandths; undefined when it
 * is not a positive quantity with at most three decimals.
 */
export function parseQuantity(text: string): number | undefined {
  const m = /^(\d{1,9})(?:[.,](\d{1,3}))?$/.exec(text.trim());
  if (m === null) return undefined;
  const n = Number(m[1]) * 1000 + Number((m[2] ?? "").padEnd(3, "0") || "0");
  return n > 0 ? n : undefined;
}

export interface MethodAmount {
  method: string;
  amount_cents: number;
}

/**
 * What the count at closing sends: every method the session expects, with the amount counted for
 * it. A method left blank is sent as counted 0, as the server would store it anyway, so the
 * difference shown before closing is the one the server will store.
 */
export function countedOf(expected: readonly MethodAmount[], counted: Readonly<Record<string, number | undefined>>): MethodAmount[] {
  return expected.map((e) => ({ method: e.method, amount_cents: counted[e.method] ?? 0 }));
}

/** Counted total less expected total, in cents. */
export function differenceOf(expected: readonly MethodAmount[], counted: readonly MethodAmount[]): number {
  const sum = (l: readonly MethodAmount[]) => l.reduce((s, x) => s + x.amount_cents, 0);
  return sum(counted) - sum(expected);
}
