// The preview of the utility charging run: the consumptions waiting to be charged, gathered by
// contract, with the quantity of each kind in thousandths (summed as integers, never as floats).

export interface Waiting {
  contract?: { id: string; code: string };
  kind: string;
  qty_milli: number;
}

export interface RunRow {
  key: string;
  contract?: string;
  count: number;
  byKind: { kind: string; qty: number }[];
}

export function summariseRun(items: readonly Waiting[]): RunRow[] {
  const rows = new Map<string, RunRow>();
  for (const c of items) {
    const key = c.contract?.id ?? "";
    const row = rows.get(key) ?? { key, contract: c.contract?.code, count: 0, byKind: [] };
    row.count += 1;
    const k = row.byKind.find((x) => x.kind === c.kind);
    if (k) k.qty += c.qty_milli;
    else row.byKind.push({ kind: c.kind, qty: c.qty_milli });
    rows.set(key, row);
  }
  // Contracts by code; what no contract holds goes last.
  return [...rows.values()].sort((a, b) => (a.contract === undefined ? 1 : b.contract === undefined ? -1 : a.contract.localeCompare(b.contract)));
}

/**
 * Reads a quantity a person typed ("12,5", "12.5", "1.234,5" in Italian) into integer thousandths,
 * without floating-point arithmetic; undefined when it is not a quantity or has more than three
 * decimals. An empty text is undefined too.
 */
export function parseThousandths(text: string, decimal: "," | "."): number | undefined {
  const group = decimal === "," ? "." : ",";
  let s = text.trim().replace(/[\s\u00a0\u202f]/g, "");
  if (s === "") return undefined;
  // A lone group mark followed by more than three digits is the decimal mark of the other locale.
  if (!s.includes(decimal) && s.split(group).length === 2 && (s.split(group)[1] ?? "").length !== 3) s = s.replace(group, decimal);
  s = s.split(group).join("");
  const m = new RegExp(`^(\\d+)(?:\\${decimal}(\\d{0,3}))?$`).exec(s);
  if (m === null) return undefined;
  const n = Number(m[1]) * 1000 + Number((m[2] ?? "").padEnd(3, "0") || "0");
  return Number.isSafeInteger(n) ? n : undefined;
}
