// The texts of the settings area, in Italian and English, under the "settings" key.
export const settingsTexts = {
  it: { settings: {} },
  en: { settings: {} },
};
