// A list the server hands over whole (the ageing, a reconciliation's report), shown a page at a
// time: the page asked for is clamped to the pages there are, so a stale address still shows rows.

export interface Slice<T> {
  rows: T[];
  page: number;
  pages: number;
}

export function sliceOf<T>(all: readonly T[], page: number | undefined, size: number): Slice<T> {
  const pages = Math.max(1, Math.ceil(all.length / size));
  const p = Math.min(Math.max(1, Math.floor(page ?? 1)), pages);
  return { rows: all.slice((p - 1) * size, p * size), page: p, pages };
}
