// The texts of the harbour area, in Italian and English, under the "harbour" key.
export const harbourTexts = {
  it: { harbour: {} },
  en: { harbour: {} },
};
