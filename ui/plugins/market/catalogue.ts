// The market's catalogues and release manifests: the plugin catalogue is
// strict (any violation fails it whole), the theme catalogue keeps the
// entries it can use. Compatibility, the official release rule and the
// market entry's derived fields are here too. Pure.
import { APP_VERSION } from '../../common/version';
import { compareVersions } from '../manager';
import { isApiVersionCompatible } from '../manifest';
import { readRepository, type Repository } from './repository';

export const CATALOGUE_MAX_BYTES = 524_288;
export const RELEASE_MANIFEST_MAX_BYTES = 524_288;
export const PACKAGE_MAX_BYTES = 52_428_800;
const PLUGIN_SCHEMA = 2;
const THEME_SCHEMA = 1;
const MAX_THEME_ID = 64;
const MAX_THEME_NAME = 60;
const MAX_DESCRIPTION = 300;
const MAX_PERMISSIONS = 32;
const MAX_NETWORK_HOSTS = 20;
const RELEASE_SEGMENTS = 6;

const PLUGIN_ID = /^[a-z0-9]+(\.[a-z0-9-]+)+$/;
const THEME_ID = /^[a-z0-9]+(?:[-.][a-z0-9]+)*$/;
const REPO = /^[A-Za-z0-9_.-]+\/[A-Za-z0-9_.-]+$/;
const CORE_VERSION = /^\d+\.\d+\.\d+$/;
const API_VERSION = /^\d+\.\d+$/;
const SEMVER = /^(\d+)\.(\d+)\.(\d+)(?:-([0-9A-Za-z.-]+))?$/;
const CATALOGUE_MEMBERS = ['schemaVersion', 'generatedAt', 'plugins'];
const ENTRY_MEMBERS = ['id', 'name', 'author', 'description', 'repo', 'minCoreVersion', 'apiVersion'];

export interface PluginCatalogueEntry {
  id: string;
  name: string;
  author: string;
  description: string;
  repo: string;
  minCoreVersion: string;
  apiVersion: string;
}

export interface ThemeCatalogueEntry {
  id: string;
  name: string;
  author: string;
  description: string;
  repo: Repository;
}

export interface ReleaseManifest {
  id: string;
  version: string;
  apiVersion: string;
  minCoreVersion: string;
  maxCoreVersion: string | null;
  isTheme: boolean;
  permissions: string[];
  networkHosts: string[];
}

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function nonBlank(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

function unexpected(record: Record<string, unknown>, allowed: readonly string[], where: string): void {
  const extra = Object.keys(record).filter((key) => !allowed.includes(key));
  if (extra.length > 0) {
    throw new Error(`${where} has unexpected fields: ${extra.join(', ')}`);
  }
}

function requireText(record: Record<string, unknown>, member: string, label: string): string {
  const value = record[member];
  if (typeof value !== 'string' || value === '') {
    throw new Error(`${label} must be a non-empty string`);
  }
  return value;
}

function validRepo(repo: string): boolean {
  return REPO.test(repo) && repo.split('/').every((part) => part !== '.' && part !== '..');
}

function pluginEntry(item: unknown, seen: Set<string>): PluginCatalogueEntry {
  if (!isObject(item)) {
    throw new Error('catalog.plugins entries must be objects');
  }
  unexpected(item, ENTRY_MEMBERS, 'catalog entry');
  const id = requireText(item, 'id', 'entry.id');
  if (!PLUGIN_ID.test(id)) {
    throw new Error(`invalid entry.id: ${id}`);
  }
  if (seen.has(id)) {
    throw new Error(`duplicate catalog entry: ${id}`);
  }
  seen.add(id);
  const name = requireText(item, 'name', 'entry.name');
  if (name.trim() === '') {
    throw new Error('entry.name must not be empty');
  }
  const author = requireText(item, 'author', 'entry.author');
  if (author.trim() === '') {
    throw new Error('entry.author must not be empty');
  }
  if (typeof item.description !== 'string') {
    throw new Error('entry.description must be a string');
  }
  const repo = requireText(item, 'repo', 'entry.repo');
  if (!REPO.test(repo)) {
    throw new Error(`entry.repo must be "owner/name": ${repo}`);
  }
  if (!validRepo(repo)) {
    throw new Error(`entry.repo must not contain "." or ".." path segments: ${repo}`);
  }
  const minCoreVersion = requireText(item, 'minCoreVersion', 'entry.minCoreVersion');
  if (!CORE_VERSION.test(minCoreVersion)) {
    throw new Error(`entry.minCoreVersion must be x.y.z: ${minCoreVersion}`);
  }
  const apiVersion = requireText(item, 'apiVersion', 'entry.apiVersion');
  if (!API_VERSION.test(apiVersion)) {
    throw new Error(`entry.apiVersion must be major.minor: ${apiVersion}`);
  }
  return { id, name, author, description: item.description, repo, minCoreVersion, apiVersion };
}

// The plugin catalogue's entries; throws the first violation's message.
export function validatePluginCatalogue(value: unknown): PluginCatalogueEntry[] {
  if (!isObject(value) || value.schemaVersion !== PLUGIN_SCHEMA) {
    throw new Error('unsupported plugin catalog schema');
  }
  unexpected(value, CATALOGUE_MEMBERS, 'catalog');
  const generatedAt = requireText(value, 'generatedAt', 'generatedAt');
  if (Number.isNaN(Date.parse(generatedAt))) {
    throw new Error('generatedAt must be an ISO date');
  }
  if (!Array.isArray(value.plugins)) {
    throw new Error('catalog.plugins must be an array');
  }
  const seen = new Set<string>();
  return value.plugins.map((item) => pluginEntry(item, seen));
}

// The theme catalogue's usable entries; entries that break a rule are skipped.
export function validateThemeCatalogue(value: unknown, codeHost: string): ThemeCatalogueEntry[] {
  if (!isObject(value)) {
    throw new Error('the theme catalogue is not an object');
  }
  if (value.schemaVersion !== THEME_SCHEMA) {
    throw new Error('unsupported theme catalogue schema');
  }
  if (!Array.isArray(value.themes)) {
    throw new Error('the theme catalogue has no themes list');
  }
  const seen = new Set<string>();
  const entries: ThemeCatalogueEntry[] = [];
  for (const item of value.themes as unknown[]) {
    if (!isObject(item)) {
      continue;
    }
    const { id, name, author, repo } = item;
    if (typeof id !== 'string' || id.length > MAX_THEME_ID || !THEME_ID.test(id) || seen.has(id)) {
      continue;
    }
    if (!nonBlank(name) || name.length > MAX_THEME_NAME || !nonBlank(author) || typeof repo !== 'string' || !validRepo(repo)) {
      continue;
    }
    const repository = readRepository(repo, codeHost);
    if (repository === null) {
      continue;
    }
    seen.add(id);
    const description = typeof item.description === 'string' ? item.description.slice(0, MAX_DESCRIPTION) : '';
    entries.push({ id, name, author, description, repo: repository });
  }
  return entries;
}

function texts(value: unknown, limit: number): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string').slice(0, limit) : [];
}

// A release's plugin.json as the market reads it. `expectedId`, when given,
// must be the manifest's id.
export function readReleaseManifest(value: unknown, expectedId?: string): ReleaseManifest {
  if (!isObject(value)) {
    throw new Error('plugin.json is not an object');
  }
  const member = (name: string): string => {
    const text = value[name];
    if (!nonBlank(text)) {
      throw new Error(`plugin.json is missing ${name}`);
    }
    return text;
  };
  const id = member('id');
  const version = member('version');
  const apiVersion = member('apiVersion');
  const minCoreVersion = member('minCoreVersion');
  const maxCoreVersion = nonBlank(value.maxCoreVersion) ? value.maxCoreVersion : null;
  if (expectedId !== undefined && id !== expectedId) {
    throw new Error('the GitHub release and the catalog entry name different plugin ids');
  }
  if (!SEMVER.test(version)) {
    throw new Error(`plugin.json version is not a semantic version: ${version}`);
  }
  return {
    id,
    version,
    apiVersion,
    minCoreVersion,
    maxCoreVersion,
    isTheme: isObject(value.theme),
    permissions: texts(value.permissions, MAX_PERMISSIONS),
    networkHosts: texts(value.networkHosts, MAX_NETWORK_HOSTS),
  };
}

function atLeast(version: string, floor: string): boolean {
  try {
    return compareVersions(version, floor) >= 0;
  } catch {
    return false;
  }
}

// The API is offered, this build is not older than the minimum and, when a
// maximum is given, not newer than it.
export function isCompatible(release: ReleaseManifest, appVersion: string = APP_VERSION): boolean {
  return (
    isApiVersionCompatible(release.apiVersion) &&
    atLeast(appVersion, release.minCoreVersion) &&
    (release.maxCoreVersion === null || atLeast(release.maxCoreVersion, appVersion))
  );
}

// https on the code host, six non-empty segments naming a tagged or latest
// release file, of an owner (any case) in the official list.
export function isOfficialReleaseUrl(url: string, codeHost: string, officialOwners: readonly string[]): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (parsed.protocol !== 'https:' || codeHost === '' || parsed.host.toLowerCase() !== codeHost.toLowerCase()) {
    return false;
  }
  const segments = parsed.pathname.split('/').slice(1);
  if (segments.length !== RELEASE_SEGMENTS || segments.some((segment) => segment === '')) {
    return false;
  }
  const [owner, , releases, a, b] = segments as [string, string, string, string, string, string];
  const shape = releases === 'releases' && ((a === 'download' && b !== '') || (a === 'latest' && b === 'download'));
  return shape && officialOwners.some((official) => official.toLowerCase() === owner.toLowerCase());
}
