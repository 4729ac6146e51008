// The texts of the occupancy area, in Italian and English, under the "occupancy" key.
export const occupancyTexts = {
  it: { occupancy: {} },
  en: { occupancy: {} },
};
