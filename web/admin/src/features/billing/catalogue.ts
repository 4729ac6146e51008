// The texts of the billing area, in Italian and English, under the "billing" key.
export const billingTexts = {
  it: { billing: {} },
  en: { billing: {} },
};
