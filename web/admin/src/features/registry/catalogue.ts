// The texts of the registry area, in Italian and English, under the "registry" key.
export const registryTexts = {
  it: { registry: {} },
  en: { registry: {} },
};
