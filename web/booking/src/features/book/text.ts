// Texts the marina writes in both languages, read in the guest's.
export function localText(text: { it?: string; en?: string } | undefined, lang: string): string {
  if (!text) return "";
  return (lang === "en" ? text.en || text.it : text.it || text.en) ?? "";
}
