// The office's estimate of a manual charge's line while it is typed: the same arithmetic the server
// prices lines with (quantity in thousandths, half-to-even rounding, VAT on top of the net or taken
// out of a price that includes it). The server's figures on the saved charge are the ones that count.

/** Multiplies a by b and divides by c, rounding half to even; exact on integers. */
export function mulRat(a: bigint, b: bigint, c: bigint): bigint {
  const n = a * b;
  const neg = n < 0n !== c < 0n;
  const an = n < 0n ? -n : n;
  const ac = c < 0n ? -c : c;
  let q = an / ac;
  const r = an % ac;
  if (r * 2n > ac || (r * 2n === ac && q % 2n === 1n)) q += 1n;
  return neg ? -q : q;
}

export interface LineFigures {
  net_cents: number;
  vat_cents: number;
  gross_cents: number;
}

/**
 * Net, VAT and gross of a line of `qtyMilli` thousandths at `unitCents` less `discountCents`, at a
 * VAT rate in basis points; with `includesVat` the unit price is gross.
 */
export function priceLine(qtyMilli: number, unitCents: number, discountCents: number, rateBp: number, includesVat: boolean): LineFigures {
  const amount = mulRat(BigInt(qtyMilli), BigInt(unitCents), 1000n) - BigInt(discountCents);
  const rate = BigInt(rateBp);
  if (includesVat) {
    const net = mulRat(amount, 10000n, 10000n + rate);
    return { net_cents: Number(net), vat_cents: Number(amount - net), gross_cents: Number(amount) };
  }
  const vat = mulRat(amount, rate, 10000n);
  return { net_cents: Number(amount), vat_cents: Number(vat), gross_cents: Number(amount + vat) };
}

/**
 * A quantity typed in a locale ("1,5", "2", "0.25" in English) as thousandths; undefined when it is
 * not a positive number or has more than three decimals.
 */
export function parseQuantity(text: string, locale: string): number | undefined {
  const decimal = new Intl.NumberFormat(locale).formatToParts(1.5).find((p) => p.type === "decimal")?.value ?? ".";
  const s = text.trim().replace(decimal, ".");
  const m = /^(\d{1,7})(?:\.(\d{0,3}))?$/.exec(s);
  if (m === null) return undefined;
  const milli = Number(m[1]) * 1000 + Number((m[2] ?? "").padEnd(3, "0") || "0");
  return milli > 0 ? milli : undefined;
}
