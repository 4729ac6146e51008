// Which page an address of the booking application opens.
export type Route =
  | { page: "book"; slug: string }
  | { page: "return"; slug: string; bookingId: string }
  | { page: "link"; slug: string; purpose: string; token: string }
  | { page: "pay"; slug: string; token: string; returned: boolean }
  | { page: "account"; slug: string }
  | { page: "profile"; slug: string }
  | { page: "unknown"; slug?: string };

const SLUG = "([a-z0-9-]{3,63})";
const PART = "([A-Za-z0-9_-]{1,200})";

export function routeOf(pathname: string): Route {
  const path = pathname.replace(/\/+$/, "");
  let m = new RegExp(`^/p/${SLUG}$`).exec(path);
  if (m) return { page: "profile", slug: m[1]! };
  m = new RegExp(`^/b/${SLUG}$`).exec(path);
  if (m) return { page: "book", slug: m[1]! };
  m = new RegExp(`^/b/${SLUG}/r/${PART}$`).exec(path);
  if (m) return { page: "return", slug: m[1]!, bookingId: m[2]! };
  m = new RegExp(`^/b/${SLUG}/m/([a-z_]{1,40})/${PART}$`).exec(path);
  if (m) return { page: "link", slug: m[1]!, purpose: m[2]!, token: m[3]! };
  m = new RegExp(`^/b/${SLUG}/pay/${PART}(/return)?$`).exec(path);
  if (m) return { page: "pay", slug: m[1]!, token: m[2]!, returned: m[3] !== undefined };
  m = new RegExp(`^/b/${SLUG}/a$`).exec(path);
  if (m) return { page: "account", slug: m[1]! };
  m = new RegExp(`^/b/${SLUG}(?:/|$)`).exec(path);
  return { page: "unknown", slug: m?.[1] };
}

/** The key and value pairs after "#" (the provider's return address carries them there). */
export function hashParams(hash: string): URLSearchParams {
  return new URLSearchParams(hash.startsWith("#") ? hash.slice(1) : hash);
}

const LANG = "vorlo.booking.lang";

/**
 * The language the guest chose: the address's "lang", else, on the pages the payment provider
 * sends the guest back to (its return addresses carry no language), the one chosen earlier in
 * the tab.
 */
export function chosenLanguage(): string | null {
  const asked = new URLSearchParams(location.search).get("lang");
  const route = routeOf(location.pathname);
  const back = route.page === "return" || (route.page === "pay" && route.returned);
  try {
    if (asked === "it" || asked === "en") sessionStorage.setItem(LANG, asked);
    return asked ?? (back ? sessionStorage.getItem(LANG) : null);
  } catch {
    return asked;
  }
}

/** Keeps the guest's choice for the rest of the visit. */
export function keepLanguage(lang: string): void {
  try {
    sessionStorage.setItem(LANG, lang);
  } catch {
    // Without storage the choice lives in the address only.
  }
}
