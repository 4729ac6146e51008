// The texts of the cash area, in Italian and English, under the "cash" key.
export const cashTexts = {
  it: { cash: {} },
  en: { cash: {} },
};
