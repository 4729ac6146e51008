// The texts of the contracts area, in Italian and English, under the "contracts" key.
export const contractsTexts = {
  it: { contracts: {} },
  en: { contracts: {} },
};
