// Installed language packs: loading them from the back end, mirroring their
// core texts into page storage, and choosing the interface language.
import { listLocales, setUiLanguage } from '../bridge/core';
import type { Catalogue } from './entries';
import { writeLanguageCode, writeLocaleMirror } from './storage';
import { notifyPreferences, setInstalledPackStrings, type PackStrings } from './texts';

export interface InstalledPack {
  locale: string;
  name: string;
  version: string | null;
  author: string;
  // Namespace ("app" for the core, else a plugin id) -> entries.
  strings: PackStrings;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Reads the answer of `list_locales`, leaving out records without a locale
// and namespaces that are not objects.
export function readPacks(answer: unknown): InstalledPack[] {
  if (!Array.isArray(answer)) {
    return [];
  }
  const packs: InstalledPack[] = [];
  for (const item of answer) {
    if (!isRecord(item) || typeof item.locale !== 'string' || item.locale === '') {
      continue;
    }
    const strings: Record<string, Catalogue> = {};
    if (isRecord(item.strings)) {
      for (const [namespace, entries] of Object.entries(item.strings)) {
        if (isRecord(entries)) {
          strings[namespace] = entries as Catalogue;
        }
      }
    }
    packs.push({
      locale: item.locale,
      name: typeof item.name === 'string' ? item.name : item.locale,
      version: typeof item.version === 'string' ? item.version : null,
      author: typeof item.author === 'string' ? item.author : '',
      strings,
    });
  }
  return packs;
}

// Reads `list_locales`, rewrites the mirror, keeps every pack's strings for
// the plugin lookup and dispatches `corvane:preferences`. Rejects with the
// command's failure, leaving everything as it was.
export async function loadLanguagePacks(): Promise<InstalledPack[]> {
  const packs = readPacks(await listLocales());
  writeLocaleMirror(Object.fromEntries(packs.map((pack) => [pack.locale, pack.strings.app ?? {}])));
  setInstalledPackStrings(new Map(packs.map((pack) => [pack.locale, pack.strings])));
  notifyPreferences();
  return packs;
}

// Makes `code` the interface language: stored, announced to every screen,
// and handed to the back end for the web view's next start (a failure
// there changes nothing on the page).
export function chooseLanguage(code: string): void {
  writeLanguageCode(code);
  notifyPreferences();
  setUiLanguage(code).catch(() => undefined);
}
