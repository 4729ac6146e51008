// The texts of the home area, in Italian and English, under the "home" key.
export const homeTexts = {
  it: { home: {} },
  en: { home: {} },
};

// The texts of its pages are in catalogue.pages.ts, loaded with the pages.
