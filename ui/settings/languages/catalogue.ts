// The language catalogue and the repositories language packs come from:
// reading a repository from what the user typed, validating the catalogue,
// comparing versions and choosing what the "Available" list offers. Pure.
import { latestReleaseFile, readRepository, type Repository } from '../../plugins/market/repository';

export { readRepository, type Repository } from '../../plugins/market/repository';

export interface CatalogueEntry {
  locale: string;
  name: string;
  author: string;
  repo: Repository;
  // Starts with three dot-separated numbers, else null.
  version: string | null;
  description: string;
}

export const CATALOGUE_MAX_BYTES = 512 * 1024;
export const PACK_MAX_BYTES = 256 * 1024;
const MAX_LOCALE_LENGTH = 12;
const MAX_NAME_LENGTH = 60;
const MAX_DESCRIPTION_LENGTH = 300;
const SUPPORTED_SCHEMA = 1;

const LOCALE = /^[A-Za-z0-9-]+$/;
const VERSION_START = /^\d+\.\d+\.\d+/;
const PLAIN_VERSION = /^(\d+)\.(\d+)\.(\d+)(?:-([0-9A-Za-z.-]+))?$/;

// Where a repository's latest release keeps its language.json.
export function packDownloadUrl(repo: Repository, codeHost: string): string {
  return latestReleaseFile(repo, codeHost, 'language.json');
}

export type CatalogueResult = { ok: true; entries: CatalogueEntry[] } | { ok: false; error: string };

function nonBlank(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

export function validateCatalogue(value: unknown, codeHost: string): CatalogueResult {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    return { ok: false, error: 'the language catalogue is not an object' };
  }
  const record = value as Record<string, unknown>;
  if (record.schemaVersion !== SUPPORTED_SCHEMA) {
    return { ok: false, error: 'unsupported language catalogue schema' };
  }
  if (!Array.isArray(record.languages)) {
    return { ok: false, error: 'the language catalogue has no languages list' };
  }
  const seen = new Set<string>();
  const entries: CatalogueEntry[] = [];
  for (const item of record.languages as unknown[]) {
    if (item === null || typeof item !== 'object') {
      continue;
    }
    const e = item as Record<string, unknown>;
    const locale = e.locale;
    if (typeof locale !== 'string' || locale.length < 1 || locale.length > MAX_LOCALE_LENGTH || !LOCALE.test(locale)) {
      continue;
    }
    if (locale.toLowerCase() === 'en' || seen.has(locale)) {
      continue;
    }
    if (!nonBlank(e.name) || e.name.length > MAX_NAME_LENGTH || !nonBlank(e.author) || typeof e.repo !== 'string') {
      continue;
    }
    const repo = readRepository(e.repo, codeHost);
    if (repo === null) {
      continue;
    }
    seen.add(locale);
    entries.push({
      locale,
      name: e.name,
      author: e.author,
      repo,
      version: typeof e.version === 'string' && VERSION_START.test(e.version) ? e.version : null,
      description: typeof e.description === 'string' ? e.description.slice(0, MAX_DESCRIPTION_LENGTH) : '',
    });
  }
  return { ok: true, entries };
}

interface PlainVersion {
  numbers: [number, number, number];
  pre: string[] | null;
}

function plainVersion(text: string): PlainVersion | null {
  const m = PLAIN_VERSION.exec(text);
  if (m === null) {
    return null;
  }
  return { numbers: [Number(m[1]), Number(m[2]), Number(m[3])], pre: m[4] === undefined ? null : m[4].split('.') };
}

function comparePre(a: string[] | null, b: string[] | null): number {
  if (a === null || b === null) {
    // A release ranks above any of its pre-releases.
    return a === b ? 0 : a === null ? 1 : -1;
  }
  for (let i = 0; i < Math.max(a.length, b.length); i += 1) {
    const x = a[i];
    const y = b[i];
    if (x === undefined || y === undefined) {
      return x === undefined ? -1 : 1;
    }
    const xn = /^\d+$/.test(x);
    const yn = /^\d+$/.test(y);
    if (xn && yn && Number(x) !== Number(y)) {
      return Number(x) < Number(y) ? -1 : 1;
    }
    if (xn !== yn) {
      return xn ? -1 : 1;
    }
    if (!xn && x !== y) {
      return x < y ? -1 : 1;
    }
  }
  return 0;
}

// Semantic version order of two plain versions (three numbers and an optional
// pre-release part); null when either is not one.
export function compareVersions(a: string, b: string): number | null {
  const x = plainVersion(a);
  const y = plainVersion(b);
  if (x === null || y === null) {
    return null;
  }
  for (let i = 0; i < 3; i += 1) {
    if (x.numbers[i] !== y.numbers[i]) {
      return x.numbers[i]! < y.numbers[i]! ? -1 : 1;
    }
  }
  return comparePre(x.pre, y.pre);
}

export interface InstalledVersion {
  locale: string;
  version: string | null;
}

export interface Offer {
  entry: CatalogueEntry;
  action: 'install' | 'update';
}

// What "Available" lists: entries not installed ("Install"), and installed
// ones whose catalogue version is greater than the installed one, both known
// and comparable ("Update").
export function offers(entries: readonly CatalogueEntry[], installed: readonly InstalledVersion[]): Offer[] {
  const byLocale = new Map(installed.map((pack) => [pack.locale, pack.version]));
  const out: Offer[] = [];
  for (const entry of entries) {
    if (!byLocale.has(entry.locale)) {
      out.push({ entry, action: 'install' });
      continue;
    }
    const have = byLocale.get(entry.locale) ?? null;
    if (entry.version !== null && have !== null && (compareVersions(entry.version, have) ?? 0) > 0) {
      out.push({ entry, action: 'update' });
    }
  }
  return out;
}

export { isNotFound } from '../../plugins/market/download';

// A download that never reached its server (no network, no name lookup, a
// refused connection or a time-out): the back end words these "could not
// fetch {url}: {reason}". Answers that came back (a status, a body too large)
// are worded otherwise.
export function isUnreachable(error: string): boolean {
  return /^could not fetch \S+: /.test(error);
}

export const CATALOGUE_OFFLINE = 'The list of language packs could not be loaded: Corvane cannot reach the internet right now. Installed languages keep working; open this page again once you are online.';
export const INSTALL_OFFLINE = 'The language pack could not be downloaded: Corvane cannot reach the internet right now. Try again once you are online.';
