// The texts of the upkeep area, in Italian and English, under the "upkeep" key.
export const upkeepTexts = {
  it: { upkeep: {} },
  en: { upkeep: {} },
};
