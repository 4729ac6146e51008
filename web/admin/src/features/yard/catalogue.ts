// The texts of the yard area, in Italian and English, under the "yard" key.
export const yardTexts = {
  it: { yard: {} },
  en: { yard: {} },
};
