// The IBAN check of ISO 13616: two letters of country, two check digits, up to 30 letters and
// digits, and the whole, rearranged and read as a number, leaving 1 when divided by 97.

/** The IBAN without blanks, in upper case. */
export function normalIban(s: string): string {
  return s.replace(/\s+/g, "").toUpperCase();
}

export function validIban(s: string): boolean {
  const iban = normalIban(s);
  if (!/^[A-Z]{2}[0-9]{2}[A-Z0-9]{11,30}$/.test(iban)) return false;
  const moved = iban.slice(4) + iban.slice(0, 4);
  let rest = 0;
  for (const ch of moved) {
    const n = ch >= "A" ? ch.charCodeAt(0) - 55 : Number(ch);
    rest = n >= 10 ? (rest * 100 + n) % 97 : (rest * 10 + n) % 97;
  }
  return rest === 1;
}
