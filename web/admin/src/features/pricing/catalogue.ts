// The texts of the pricing area, in Italian and English, under the "pricing" key.
export const pricingTexts = {
  it: { pricing: {} },
  en: { pricing: {} },
};
