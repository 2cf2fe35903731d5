export type { Catalogue, Entry, PluralEntry, Values } from './entries';
export { NEVER_TRANSLATED } from './entries';
export { chooseLanguage, loadLanguagePacks, readPacks, type InstalledPack } from './packs';
export { useInterfaceLanguage, usePreferencesGeneration, useT } from './react';
export { formatDay, formatMoment } from './format';
export { LANGUAGE_KEY, LOCALE_MIRROR_KEY } from './storage';
export {
  applyDocumentLanguage,
  dateLocale,
  dateLocaleFor,
  interfaceLanguage,
  notifyPreferences,
  PREFERENCES_EVENT,
  t,
  translate,
  trayTexts,
  type PluginCatalogue,
} from './texts';
