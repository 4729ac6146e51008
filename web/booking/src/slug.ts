/** The marina's slug from the page address (/b/<slug>/…). */
export function slugFromPath(pathname: string): string | undefined {
  const m = /^\/b\/([a-z0-9-]{3,63})(?:\/|$)/.exec(pathname);
  return m?.[1];
}
