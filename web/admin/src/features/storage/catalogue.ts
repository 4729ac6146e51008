// The texts of the storage area, in Italian and English, under the "storage" key.
export const storageTexts = {
  it: { storage: {} },
  en: { storage: {} },
};
