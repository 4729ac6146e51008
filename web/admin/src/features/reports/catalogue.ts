// The texts of the reports area, in Italian and English, under the "reports" key.
export const reportsTexts = {
  it: { reports: {} },
  en: { reports: {} },
};

// The texts of its pages are in catalogue.pages.ts, loaded with the pages.
