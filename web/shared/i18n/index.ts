// i18next set up with the shared texts and an application's own; the language follows the
// user's locale once known, else the browser's.
import i18next, { type i18n, type Resource } from "i18next";
import { initReactI18next } from "react-i18next";
import { shared } from "./catalogue";

export const LANGUAGES = ["it", "en"] as const;
export type Language = (typeof LANGUAGES)[number];

export function pickLanguage(candidates: readonly (string | undefined | null)[]): Language {
  for (const c of candidates) {
    const lang = c?.toLowerCase().split(/[-_]/)[0];
    if (lang === "it" || lang === "en") return lang;
  }
  return "it";
}

export type Tree = { [key: string]: string | Tree };

/** Two text trees as one, the second's texts over the first's, key by key at every depth. */
export function mergeTexts(a: Tree, b: Tree): Tree {
  const out: Tree = { ...a };
  for (const [k, v] of Object.entries(b)) {
    const prev = out[k];
    out[k] = typeof v === "object" && typeof prev === "object" ? mergeTexts(prev, v) : v;
  }
  return out;
}

export function createI18n(app: { it: Tree; en: Tree }, lng?: Language): i18n {
  const resources: Resource = {
    it: { translation: mergeTexts(shared.it as unknown as Tree, app.it) },
    en: { translation: mergeTexts(shared.en as unknown as Tree, app.en) },
  };
  const instance = i18next.createInstance();
  void instance.use(initReactI18next).init({
    resources,
    lng: lng ?? pickLanguage(typeof navigator === "undefined" ? [] : navigator.languages),
    fallbackLng: "en",
    interpolation: { escapeValue: false },
    initAsync: false,
  });
  instance.on("languageChanged", (l) => {
    if (typeof document !== "undefined") document.documentElement.lang = l;
  });
  if (typeof document !== "undefined") document.documentElement.lang = instance.language;
  return instance;
}
