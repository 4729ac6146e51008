// The occupancy area's texts the console needs before any of its pages: none. The pages' texts are in
// catalogue.pages.ts and travel with the pages.
export const occupancyTexts = {
  it: { occupancy: {} },
  en: { occupancy: {} },
};
