// The texts of the rental area, in Italian and English, under the "rental" key.
export const rentalTexts = {
  it: { rental: {} },
  en: { rental: {} },
};
