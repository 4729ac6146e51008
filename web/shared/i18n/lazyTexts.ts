// Texts that only some pages use, added to the running i18next when such a page first renders,
// so they travel in the page's chunk and not in the application's first download.
import type { i18n } from "i18next";
import { useTranslation } from "react-i18next";
import type { Tree } from "./index";

const added = new WeakMap<i18n, Set<object>>();

export function addTexts(instance: i18n, texts: { it: Tree; en: Tree }): void {
  let seen = added.get(instance);
  if (seen === undefined) {
    seen = new Set();
    added.set(instance, seen);
  }
  if (seen.has(texts)) return;
  seen.add(texts);
  instance.addResourceBundle("it", "translation", texts.it, true, false);
  instance.addResourceBundle("en", "translation", texts.en, true, false);
}

/** useTranslation, with a page's own texts added first (deeply, without overwriting). */
export function usePageTexts(texts: { it: Tree; en: Tree }) {
  const result = useTranslation();
  addTexts(result.i18n, texts);
  return result;
}
