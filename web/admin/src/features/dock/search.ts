// What the dock view keeps in its address: the tab.
export const DOCK_TABS = ["movements", "presences", "meters", "handovers", "queue"] as const;
export type DockTab = (typeof DOCK_TABS)[number];

export interface DockSearch {
  tab?: DockTab;
}

export function validateDockSearch(s: Record<string, unknown>): DockSearch {
  const tab = typeof s.tab === "string" && (DOCK_TABS as readonly string[]).includes(s.tab) ? (s.tab as DockTab) : undefined;
  return tab && tab !== "movements" ? { tab } : {};
}

/** The code and certificate fingerprint of a pairing link's fragment ("#c=AB12-CD34&fp=…"). */
export function pairingFragment(hash: string): { code?: string; fp?: string } {
  const params = new URLSearchParams(hash.replace(/^#/, ""));
  const code = params.get("c")?.trim();
  const fp = params.get("fp")?.trim();
  return { ...(code ? { code: code.slice(0, 32) } : {}), ...(fp ? { fp: fp.slice(0, 200) } : {}) };
}
