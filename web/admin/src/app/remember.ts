// The marina each user last worked in, remembered in this browser.
const key = (userId: string) => `vorlo.marina.${userId}`;

export function rememberedMarina(userId: string): string | null {
  try {
    return localStorage.getItem(key(userId));
  } catch {
    return null;
  }
}

export function rememberMarina(userId: string, slug: string): void {
  try {
    localStorage.setItem(key(userId), slug);
  } catch {
    // A browser that keeps nothing simply forgets.
  }
}
