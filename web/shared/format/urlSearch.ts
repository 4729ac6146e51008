// Search parameters as the router writes them: it quotes a text that reads as a number or a truth
// value ("2" → %222%22), so those travel as the number or the truth value and read back as text.

export type TextSearch = Record<string, string | string[]>;

export function toUrlSearch(s: TextSearch): Record<string, string | number | boolean | string[]> {
  const out: Record<string, string | number | boolean | string[]> = {};
  for (const [k, v] of Object.entries(s)) {
    if (v === "" || (Array.isArray(v) && v.length === 0)) continue;
    if (Array.isArray(v)) out[k] = v;
    else if (v === "true" || v === "false") out[k] = v === "true";
    else if (/^(0|[1-9]\d{0,14})$/.test(v)) out[k] = Number(v);
    else out[k] = v;
  }
  return out;
}

/** The search read back as text, numbers and truth values written out. */
export function fromUrlSearch(s: Record<string, unknown>): TextSearch {
  const out: TextSearch = {};
  for (const [k, v] of Object.entries(s)) {
    if (typeof v === "string" && v !== "") out[k] = v;
    else if (typeof v === "number" && Number.isFinite(v)) out[k] = String(v);
    else if (typeof v === "boolean") out[k] = String(v);
    else if (Array.isArray(v)) {
      const list = v.filter((x): x is string => typeof x === "string" && x !== "");
      if (list.length > 0) out[k] = list;
    }
  }
  return out;
}
