// What the pricing area keeps in its address. The route validates with it, so the area's pages
// stay out of the console's first chunk.
export const PRICING_TABS = ["lists", "items", "classes", "categories", "simulator", "settings"] as const;
export type PricingTab = (typeof PRICING_TABS)[number];

export interface PricingSearch {
  tab?: PricingTab;
  q?: string;
  type?: string;
  cursor?: string;
}

/** The search of the area's URL, from whatever the address bar holds. */
export function parsePricingSearch(s: Record<string, unknown>): PricingSearch {
  const str = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);
  const tab = str(s.tab);
  return {
    tab: PRICING_TABS.includes(tab as PricingTab) ? (tab as PricingTab) : undefined,
    q: str(s.q),
    type: str(s.type),
    cursor: str(s.cursor),
  };
}
