// The plugin manifest as the interface reads it: the API version check, host
// patterns, safe package paths and the validation every enable and install
// runs. Validation stops at the first failing rule and raises
// `PluginManifestError` with that rule's message.

export const EXTENSION_API_VERSION = '1.29';

export const PLUGIN_PERMISSIONS = [
  'data.read',
  'data.write',
  'relations.write',
  'workspace.ui',
  'editor.extension',
  'data.sync',
  'network',
  'notifications',
  'media.read',
  'media.write',
] as const;

// Accepted so that older packages still validate; they grant nothing.
export const RETIRED_PERMISSIONS = ['filesystem.read', 'filesystem.write', 'files.private', 'files.granted'] as const;

export type PluginPermission = (typeof PLUGIN_PERMISSIONS)[number];

export type { PluginManifest, ThemeManifest } from './corvane-plugin-api';
import type { PluginManifest } from './corvane-plugin-api';

export class PluginManifestError extends Error {
  readonly manifestId: string;

  constructor(message: string, manifestId: string) {
    super(message);
    this.name = 'PluginManifestError';
    this.manifestId = manifestId;
  }
}

const ID_PATTERN = /^[a-z0-9]+(?:[-.][a-z0-9]+)*$/;
const HOST_LABEL = /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/;
const ALL_DIGITS = /^[0-9]+$/;
const NON_NEGATIVE_INTEGER = /^[0-9]+$/;
const MAX_HOST_LENGTH = 253;
const MAX_NETWORK_HOSTS = 20;
const MAX_THEME_NAME = 60;
const MAX_THEME_DESCRIPTION = 300;
const MAX_GUIDE = 20_000;
const SYNC_MODES = ['none', 'settings', 'data'];
const THEME_MODES = ['light', 'dark'];

// Major and minor of a version text, or null when either is not a
// non-negative integer. A missing minor counts as 0.
function majorMinor(version: string): [number, number] | null {
  const parts = version.trim().split('.');
  const major = parts[0] ?? '';
  const minor = parts[1] ?? '0';
  if (!NON_NEGATIVE_INTEGER.test(major) || !NON_NEGATIVE_INTEGER.test(minor)) {
    return null;
  }
  return [Number(major), Number(minor)];
}

// Packages written for 0.x still run on a 1.x host.
export function isApiVersionCompatible(declared: string, host: string = EXTENSION_API_VERSION): boolean {
  const wanted = majorMinor(String(declared));
  const offered = majorMinor(String(host));
  if (wanted === null || offered === null) {
    return false;
  }
  if (wanted[0] === 0 && offered[0] === 1) {
    return true;
  }
  return wanted[0] === offered[0] && wanted[1] <= offered[1];
}

// A lower-case DNS name of two labels or more, optionally "*."-prefixed;
// bare IPv4 addresses fail because the last label may not be all digits.
export function isNetworkHostPattern(pattern: unknown): boolean {
  if (typeof pattern !== 'string') {
    return false;
  }
  const name = pattern.startsWith('*.') ? pattern.slice(2) : pattern;
  if (name.length > MAX_HOST_LENGTH) {
    return false;
  }
  const labels = name.split('.');
  if (labels.length < 2 || !labels.every((label) => HOST_LABEL.test(label))) {
    return false;
  }
  return !ALL_DIGITS.test(labels[labels.length - 1]);
}

// A relative path that cannot leave its package directory.
export function isSafeRelativePath(path: unknown): boolean {
  if (typeof path !== 'string') {
    return false;
  }
  const normalised = path.replaceAll('\\', '/');
  if (normalised === '' || normalised.startsWith('/')) {
    return false;
  }
  return normalised
    .split('/')
    .every((segment) => segment !== '' && segment !== '.' && segment !== '..' && !segment.includes(':') && !segment.includes('\0'));
}

// `relative` inside `directory`; an unsafe relative path is refused.
export function pathInside(directory: string, relative: string): string {
  if (!isSafeRelativePath(relative)) {
    throw new Error(`plugin path must stay inside its directory: ${relative}`);
  }
  const base = directory.endsWith('/') || directory.endsWith('\\') ? directory.slice(0, -1) : directory;
  return `${base}/${relative.replaceAll('\\', '/')}`;
}

function isBlank(value: unknown): boolean {
  return typeof value !== 'string' || value.trim() === '';
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function validateNetworkHosts(manifest: PluginManifest, id: string): void {
  const hosts: unknown = manifest.networkHosts;
  if (hosts === undefined) {
    return;
  }
  if (!Array.isArray(hosts) || hosts.length > MAX_NETWORK_HOSTS || !hosts.every(isNetworkHostPattern)) {
    throw new PluginManifestError(`networkHosts must be up to 20 host names like "example.org" or "*.example.org": ${id}`, id);
  }
  if (hosts.length > 0 && !(manifest.permissions ?? []).includes('network')) {
    throw new PluginManifestError(`networkHosts needs the network permission: ${id}`, id);
  }
}

function validateTheme(manifest: PluginManifest, id: string): void {
  const theme: unknown = manifest.theme;
  if (theme === undefined) {
    return;
  }
  if (!isPlainObject(theme)) {
    throw new PluginManifestError(`theme must be an object: ${id}`, id);
  }
  if (isBlank(theme.name) || (theme.name as string).length > MAX_THEME_NAME) {
    throw new PluginManifestError(`theme.name must be 1-60 characters: ${id}`, id);
  }
  if (!THEME_MODES.includes(theme.mode as string)) {
    throw new PluginManifestError(`theme.mode must be "light" or "dark": ${id}`, id);
  }
  const description = theme.description;
  if (description !== undefined && (typeof description !== 'string' || description.length > MAX_THEME_DESCRIPTION)) {
    throw new PluginManifestError(`theme.description must be up to 300 characters: ${id}`, id);
  }
  if (manifest.entry !== undefined) {
    throw new PluginManifestError(`a theme pack cannot contain code (entry): ${id}`, id);
  }
  if (!Array.isArray(manifest.styles) || manifest.styles.length === 0) {
    throw new PluginManifestError(`a theme pack must declare styles: ${id}`, id);
  }
}

// Raises `PluginManifestError` with the first failing rule's message.
export function validatePluginManifest(value: unknown): asserts value is PluginManifest {
  const manifest = (isPlainObject(value) ? value : {}) as unknown as PluginManifest;
  const id = typeof manifest.id === 'string' ? manifest.id : String(manifest.id);
  if (typeof manifest.id !== 'string' || !ID_PATTERN.test(manifest.id)) {
    throw new PluginManifestError(`Invalid plugin id: ${id}`, id);
  }
  if (isBlank(manifest.name) || isBlank(manifest.version) || isBlank(manifest.apiVersion)) {
    throw new PluginManifestError(`Incomplete manifest: ${id}`, id);
  }
  if (!isApiVersionCompatible(manifest.apiVersion)) {
    throw new PluginManifestError(`Plugin ${id} needs API ${manifest.apiVersion}; this host offers ${EXTENSION_API_VERSION}`, id);
  }
  const known: readonly string[] = [...PLUGIN_PERMISSIONS, ...RETIRED_PERMISSIONS];
  const permissions: unknown = manifest.permissions ?? [];
  for (const permission of Array.isArray(permissions) ? permissions : [permissions]) {
    if (!known.includes(permission as string)) {
      throw new PluginManifestError(`Unknown permission: ${String(permission)}`, id);
    }
  }
  validateNetworkHosts(manifest, id);
  if (manifest.sync !== undefined && !SYNC_MODES.includes(manifest.sync)) {
    throw new PluginManifestError(`Unknown sync mode: ${String(manifest.sync)}`, id);
  }
  validateTheme(manifest, id);
  const guide: unknown = manifest.guide;
  if (guide !== undefined) {
    if (typeof guide !== 'string') {
      throw new PluginManifestError(`guide must be a markdown string: ${id}`, id);
    }
    if (guide.length > MAX_GUIDE) {
      throw new PluginManifestError(`guide is over 20 000 characters: ${id}`, id);
    }
  }
}

// The only members the code's own manifest must share with plugin.json.
export function sameIdentity(a: PluginManifest, b: PluginManifest): boolean {
  return a.id === b.id && a.version === b.version && a.apiVersion === b.apiVersion;
}

// Whether the manifest lists `permission`.
export function declares(manifest: PluginManifest, permission: string): boolean {
  return ((manifest.permissions ?? []) as readonly string[]).includes(permission);
}
