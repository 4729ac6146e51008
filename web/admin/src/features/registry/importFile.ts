// What the browser reads of an import file before the server sees it: the fields each registry
// import takes, the header of a CSV read the way the server reads it, and a first mapping of
// fields onto columns.
/** The fields each registry import takes, in the order the server declares them. */
export const IMPORT_FIELDS = {
  customers_vessels: [
    "kind",
    "first_name",
    "last_name",
    "company_name",
    "fiscal_code",
    "vat_number",
    "email",
    "phone",
    "address_line1",
    "postal_code",
    "city",
    "province",
    "country",
    "locale",
    "vessel_name",
    "vessel_registration",
    "vessel_loa_cm",
    "vessel_beam_cm",
    "vessel_draft_cm",
    "vessel_hull_type",
  ],
  deadlines: ["kind", "due_on", "customer_fiscal_code", "vessel_registration", "note"],
} as const;
export type RegistryImportEntity = keyof typeof IMPORT_FIELDS;

export type ImportDelimiter = "semicolon" | "comma" | "tab";
const DELIMITER_CHAR: Record<ImportDelimiter, string> = { semicolon: ";", comma: ",", tab: "\t" };

/**
 * The first record of a CSV text split into its cells, read as the server reads it: a byte-order
 * mark dropped, blank lines skipped, the delimiter chosen by the same rule when none is given
 * (more commas than semicolons on the first line means commas), double quotes undone.
 */
export function csvHeader(text: string, delimiter?: ImportDelimiter): string[] {
  const body = text.replace(/^\uFEFF/, "");
  const line = body.split(/\r?\n/).find((l) => l.trim() !== "" && l.replace(/[;,\t\s]/g, "") !== "") ?? "";
  const first = body.split("\n")[0] ?? "";
  const sep =
    delimiter !== undefined
      ? DELIMITER_CHAR[delimiter]
      : (first.match(/,/g)?.length ?? 0) > (first.match(/;/g)?.length ?? 0)
        ? ","
        : ";";
  const cells: string[] = [];
  let cur = "";
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const ch = line[i]!;
    if (quoted) {
      if (ch === '"' && line[i + 1] === '"') {
        cur += '"';
        i++;
      } else if (ch === '"') quoted = false;
      else cur += ch;
    } else if (ch === '"' && cur.trim() === "") {
      quoted = true;
      cur = "";
    } else if (ch === sep) {
      cells.push(cur.trim());
      cur = "";
    } else cur += ch;
  }
  cells.push(cur.trim());
  return line === "" ? [] : cells;
}

const norm = (s: string) =>
  s
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_|_$/g, "");

const bare = (s: string) => norm(s).replace(/_/g, "");

/**
 * Maps each field to the column whose header names it, by the field's own name or one of its
 * `aliases` (the names the office reads on the page), letter case, spaces, signs and accents aside.
 */
export function guessMapping(
  fields: readonly string[],
  header: readonly string[],
  aliases: Readonly<Record<string, string>> = {},
): Record<string, number> {
  const out: Record<string, number> = {};
  const taken = new Set<number>();
  for (const f of fields) {
    const names = [bare(f), ...(aliases[f] ? [bare(aliases[f])] : [])];
    const i = header.findIndex((h, j) => !taken.has(j) && names.includes(bare(h)));
    if (i >= 0) {
      out[f] = i;
      taken.add(i);
    }
  }
  return out;
}

/** A spreadsheet's column name: 0 is "A", 25 "Z", 26 "AA". */
export function columnLetter(i: number): string {
  let s = "";
  for (let n = i + 1; n > 0; n = Math.floor((n - 1) / 26)) s = String.fromCharCode(65 + ((n - 1) % 26)) + s;
  return s;
}

/** Lead days as typed ("60, 15"): whole numbers, or undefined when anything else is there. */
export function parseLeadDays(text: string): number[] | undefined {
  const parts = text.split(/[\s,;]+/).filter((p) => p !== "");
  if (parts.length === 0 || parts.some((p) => !/^\d{1,4}$/.test(p))) return undefined;
  return parts.map(Number);
}
