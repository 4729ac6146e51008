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
