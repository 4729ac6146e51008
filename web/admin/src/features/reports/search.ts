// A report page's parameters as the URL holds them: numbers and truth values as such (so the
// address reads page=2, not page="2"), texts, and lists for repeated parameters.
import { fromUrlSearch, toUrlSearch } from "@vorlo/shared/format/urlSearch";

export function parseReportSearch(s: Record<string, unknown>) {
  const named = Object.fromEntries(Object.entries(s).filter(([k]) => /^[a-z_]{1,40}$/.test(k)));
  return toUrlSearch(fromUrlSearch(named));
}
