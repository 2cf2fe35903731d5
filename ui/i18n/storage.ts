// Page storage of the chosen language and of the installed packs' core
// texts. Reads fall back to the defaults on a missing or malformed value
// (or storage that throws); writes ignore storage errors.
import type { Catalogue } from './entries';

export const LANGUAGE_KEY = 'corvane-language';
export const LOCALE_MIRROR_KEY = 'corvane-locale-mirror';

// Pack locale -> that pack's "app" entries.
export type LocaleMirror = Readonly<Record<string, Catalogue>>;

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    // Reading the property itself throws where storage is forbidden.
    return null;
  }
}

function read(key: string): string | null {
  try {
    return pageStorage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    pageStorage()?.setItem(key, value);
  } catch {
    // Quota or private mode: the page keeps working without it.
  }
}

export function readLanguageCode(): string | null {
  return read(LANGUAGE_KEY);
}

export function writeLanguageCode(code: string): void {
  write(LANGUAGE_KEY, code);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Whatever the stored text holds, the answer is an object of objects: a
// value that is not JSON or not an object counts as empty, and a locale
// whose strings are not an object is left out.
export function readLocaleMirror(): LocaleMirror {
  const raw = read(LOCALE_MIRROR_KEY);
  if (raw === null) {
    return {};
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return {};
  }
  if (!isRecord(parsed)) {
    return {};
  }
  const mirror: Record<string, Catalogue> = {};
  for (const [locale, strings] of Object.entries(parsed)) {
    if (isRecord(strings)) {
      mirror[locale] = strings as Catalogue;
    }
  }
  return mirror;
}

export function writeLocaleMirror(mirror: LocaleMirror): void {
  write(LOCALE_MIRROR_KEY, JSON.stringify(mirror));
}
