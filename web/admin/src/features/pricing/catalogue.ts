// The pricing area's texts the console needs before any of its pages: none. The pages' texts are in
// catalogue.pages.ts and travel with the pages.
export const pricingTexts = {
  it: { pricing: {} },
  en: { pricing: {} },
};
