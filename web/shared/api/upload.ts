// What a file upload to the server needs besides its bytes: the kinds of scan the server takes
// and the file's name in the form a request header can carry.

/** The kinds of a scanned paper (a signed contract, a signed sheet) the server stores. */
export const SCAN_TYPES = ["application/pdf", "image/jpeg", "image/png"] as const;

/** A file name as a header may carry it: accents dropped, then printable ASCII only, the rest replaced. */
export function headerFileName(name: string): string {
  const ascii = name
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^\x20-\x7e]/g, "_")
    .replace(/["\\]/g, "_")
    .trim();
  return (ascii === "" ? "scan" : ascii).slice(0, 200);
}
