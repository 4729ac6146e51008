// The texts of the sensors area, in Italian and English, under the "sensors" key.
export const sensorsTexts = {
  it: { sensors: {} },
  en: { sensors: {} },
};
