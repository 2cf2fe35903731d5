// The text lookup: the interface language, the sources a text is looked up
// in, and the `corvane:preferences` page event that makes every lookup run
// again.
import { en } from './en';
import { fillPlaceholders, NEVER_TRANSLATED, ownEntry, resolveEntry, type Catalogue, type Values } from './entries';
import { pl } from './pl';
import { readLanguageCode, readLocaleMirror, type LocaleMirror } from './storage';

export const PREFERENCES_EVENT = 'corvane:preferences';

const BUILT_IN: Readonly<Record<string, Catalogue>> = { en, pl };

// Namespace -> entries of one installed pack.
export type PackStrings = Readonly<Record<string, Catalogue>>;

// A plugin's packaged catalogue: language -> entries.
export type PluginCatalogue = Readonly<Record<string, Catalogue>>;

interface Snapshot {
  language: string;
  // Pack locale -> its "app" entries.
  app: LocaleMirror;
}

// Full strings of the installed packs once `list_locales` has answered;
// until then the core reads the mirror left in page storage.
let packs: ReadonlyMap<string, PackStrings> | null = null;
let snapshot: Snapshot | null = null;
let generation = 0;
const subscribers = new Set<() => void>();

function currentSnapshot(): Snapshot {
  if (snapshot === null) {
    const app: LocaleMirror =
      packs === null ? readLocaleMirror() : Object.fromEntries([...packs].map(([locale, strings]) => [locale, strings.app ?? {}]));
    const stored = readLanguageCode();
    const known = stored !== null && (Object.hasOwn(BUILT_IN, stored) || Object.hasOwn(app, stored));
    snapshot = { language: known ? stored : 'en', app };
  }
  return snapshot;
}

// "en" unless storage names a built-in language or an installed pack.
export function interfaceLanguage(): string {
  return currentSnapshot().language;
}

export function dateLocaleFor(language: string): string {
  if (language === 'pl') {
    return 'pl-PL';
  }
  if (language === 'en') {
    return 'en-GB';
  }
  try {
    if (Intl.DateTimeFormat.supportedLocalesOf([language]).length > 0) {
      return language;
    }
  } catch {
    // Not a well-formed tag.
  }
  return 'en-GB';
}

// The locale of the dates and numbers the interface shows.
export function dateLocale(): string {
  return dateLocaleFor(interfaceLanguage());
}

function firstDefined(language: string, values: Values | undefined, entries: unknown[]): string | undefined {
  for (const entry of entries) {
    const text = resolveEntry(entry, language, values);
    if (text !== undefined) {
      return text;
    }
  }
  return undefined;
}

// The core lookup: `text` (English) in the interface language.
export function t(text: string, values?: Values): string {
  if (NEVER_TRANSLATED.has(text)) {
    return fillPlaceholders(text, values);
  }
  const { language, app } = currentSnapshot();
  const found = firstDefined(language, values, [ownEntry(app[language], text), ownEntry(BUILT_IN[language], text)]);
  return fillPlaceholders(found ?? text, values);
}

// The plugin lookup: `text` in `namespace` (a plugin id, or "app"), trying
// the installed pack's namespace, the plugin's own catalogue, the pack's
// core entries and the built-in catalogue, in that order.
export function translate(namespace: string, text: string, values?: Values, own?: PluginCatalogue): string {
  if (NEVER_TRANSLATED.has(text)) {
    return fillPlaceholders(text, values);
  }
  const { language, app } = currentSnapshot();
  const found = firstDefined(language, values, [
    ownEntry(ownEntry(packs?.get(language), namespace), text),
    ownEntry(ownEntry(own, language), text),
    ownEntry(app[language], text),
    ownEntry(BUILT_IN[language], text),
  ]);
  return fillPlaceholders(found ?? text, values);
}

// The English tray texts; the shell sends them translated, and again on
// every change of language.
export function trayTexts(): { show: string; quit: string; tooltip: string } {
  return { show: t('Show Corvane'), quit: t('Quit'), tooltip: t('Corvane - a place for what matters') };
}

// Replaces the installed packs' strings (after `list_locales`). Callers
// dispatch `corvane:preferences` afterwards.
export function setInstalledPackStrings(next: ReadonlyMap<string, PackStrings>): void {
  packs = next;
  snapshot = null;
}

// Outside a browser (unit tests in node) the event still flows, on a target
// of its own.
let fallbackTarget: EventTarget | null = null;

function pageTarget(): EventTarget {
  if (typeof window !== 'undefined') {
    return window;
  }
  fallbackTarget ??= new EventTarget();
  return fallbackTarget;
}

export function notifyPreferences(): void {
  pageTarget().dispatchEvent(new Event(PREFERENCES_EVENT));
}

// Sets the document's `lang` to the interface language.
export function applyDocumentLanguage(): void {
  if (typeof document !== 'undefined') {
    document.documentElement.lang = interfaceLanguage();
  }
}

// Whoever dispatches the event (the language choice, a pack load, a plugin
// screen), the stored choice and mirror are read again before any
// subscriber looks a text up.
pageTarget().addEventListener(PREFERENCES_EVENT, () => {
  snapshot = null;
  generation += 1;
  applyDocumentLanguage();
  for (const subscriber of [...subscribers]) {
    subscriber();
  }
});

// Counts `corvane:preferences` events; a changed number means lookups may
// give other texts.
export function preferencesGeneration(): number {
  return generation;
}

export function onPreferencesChange(callback: () => void): () => void {
  subscribers.add(callback);
  return () => {
    subscribers.delete(callback);
  };
}
