// What the harbour page keeps in its URL: the map, the night, the open berth and the size filter.
export interface HarbourSearch {
  map?: string;
  date?: string;
  berth?: string;
  /** The table in place of the picture. */
  view?: "list" | "settings" | "edit" | "concession" | "collect";
  /** The page of the dock's collectibles. */
  cursor?: string;
  /** The size filter, in centimetres. */
  loa?: number;
  beam?: number;
}

export function parseHarbourSearch(s: Record<string, unknown>): HarbourSearch {
  const out: HarbourSearch = {};
  if (typeof s.map === "string" && s.map !== "") out.map = s.map;
  if (typeof s.date === "string" && /^\d{4}-\d{2}-\d{2}$/.test(s.date)) out.date = s.date;
  if (typeof s.berth === "string" && s.berth !== "") out.berth = s.berth;
  if (s.view === "list" || s.view === "settings" || s.view === "edit" || s.view === "concession" || s.view === "collect") out.view = s.view;
  if (typeof s.cursor === "string" && s.cursor !== "") out.cursor = s.cursor;
  const loa = Number(s.loa);
  const beam = Number(s.beam);
  if (Number.isInteger(loa) && loa > 0 && Number.isInteger(beam) && beam > 0) {
    out.loa = loa;
    out.beam = beam;
  }
  return out;
}
