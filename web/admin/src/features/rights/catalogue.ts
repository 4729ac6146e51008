// The texts of the rights area, in Italian and English, under the "rights" key.
export const rightsTexts = {
  it: { rights: {} },
  en: { rights: {} },
};
