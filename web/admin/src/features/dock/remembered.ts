// The marina the phone was paired with and the user it works for, kept so that the dock view
// opens without a network. Only names and identifiers: the session lives in the server's cookies.
export interface RememberedMarina {
  id: string;
  slug: string;
  name: string;
  userId: string;
}

const KEY = "vorlo-dock-marina";

export function rememberMarina(m: RememberedMarina): void {
  try {
    localStorage.setItem(KEY, JSON.stringify(m));
  } catch {
    // A private window without storage: the dock view then needs the network to open.
  }
}

export function rememberedMarina(slug: string): RememberedMarina | undefined {
  try {
    const v = JSON.parse(localStorage.getItem(KEY) ?? "null") as Partial<RememberedMarina> | null;
    if (v && v.slug === slug && typeof v.id === "string" && typeof v.name === "string" && typeof v.userId === "string") {
      return { id: v.id, slug: v.slug, name: v.name, userId: v.userId };
    }
  } catch {
    // Unreadable: as if nothing were kept.
  }
  return undefined;
}
