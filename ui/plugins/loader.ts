// Turns a plugin directory into a loaded package: plugin.json, its style
// sheets, its translations and, for a code package, the plugin object its
// entry module exports. Every path is checked before anything is read, and
// nothing of a failed load survives (the caller gets only the error).
import {
  isSafeRelativePath,
  pathInside,
  PluginManifestError,
  sameIdentity,
  validatePluginManifest,
  type PluginManifest,
} from './manifest';
import type { CorvanePlugin } from './types';

export interface PluginFileReader {
  readText(pluginId: string, path: string): Promise<string>;
  // A script URL for the file; without it the text is imported from a data: URL.
  scriptUrl?(pluginId: string, path: string): string;
  // Fetches and compiles the module at a script URL without running it, so a
  // later import of the same URL finds it ready.
  preloadScript?(url: string): void;
}

export interface PackageStyle {
  path: string;
  css: string;
}

// Language tag → key → text.
export type PackageLocales = Record<string, Record<string, string>>;

export interface LoadedPackage {
  manifest: PluginManifest;
  plugin?: CorvanePlugin;
  styles: PackageStyle[];
  locales: PackageLocales;
  source: string;
  verified: boolean;
}

export const MAX_STYLES = 16;
export const MAX_LOCALES = 24;
const MAX_TRANSLATION = 300;
const LANGUAGE_TAG = /^[A-Za-z0-9-]{1,12}$/;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// The style sheet paths, checked before any is read.
function stylePaths(manifest: PluginManifest): string[] {
  const paths = manifest.styles ?? [];
  if (paths.length > MAX_STYLES) {
    throw new Error(`plugin declares too many stylesheets (${paths.length} > ${MAX_STYLES}): ${manifest.id}`);
  }
  for (const path of paths) {
    if (!isSafeRelativePath(path)) {
      throw new Error(`plugin path must stay inside package: ${path}`);
    }
    if (!path.toLowerCase().endsWith('.css')) {
      throw new Error(`plugin stylesheets must be .css files: ${path}`);
    }
  }
  return paths;
}

function readStyles(directory: string, manifest: PluginManifest, paths: string[], reader: PluginFileReader): Promise<PackageStyle[]> {
  return Promise.all(paths.map(async (path) => ({ path, css: await reader.readText(manifest.id, pathInside(directory, path)) })));
}

// Keys and texts of 1 to 300 characters; other entries are dropped.
function usableStrings(strings: Record<string, unknown>): Record<string, string> {
  const kept: Record<string, string> = {};
  for (const [key, text] of Object.entries(strings)) {
    if (key.length > 0 && key.length <= MAX_TRANSLATION && typeof text === 'string' && text.length <= MAX_TRANSLATION) {
      kept[key] = text;
    }
  }
  return kept;
}

// The translation files by language tag, checked before any is read.
function localeEntries(manifest: PluginManifest): [string, string][] {
  const entries = Object.entries(manifest.locales ?? {});
  if (entries.length > MAX_LOCALES) {
    throw new Error(`plugin declares too many locales (${entries.length} > ${MAX_LOCALES}): ${manifest.id}`);
  }
  for (const [tag, path] of entries) {
    if (!LANGUAGE_TAG.test(tag)) {
      throw new Error(`plugin declares an unusable language tag: ${tag}`);
    }
    if (!isSafeRelativePath(path) || !path.toLowerCase().endsWith('.json')) {
      throw new Error(`plugin locales must be .json files inside the package: ${path}`);
    }
  }
  return entries;
}

async function readLocales(directory: string, manifest: PluginManifest, entries: [string, string][], reader: PluginFileReader): Promise<PackageLocales> {
  const locales: PackageLocales = {};
  for (const [tag, path] of entries) {
    const parsed: unknown = JSON.parse(await reader.readText(manifest.id, pathInside(directory, path)));
    const strings = isPlainObject(parsed) ? parsed.strings : undefined;
    if (!isPlainObject(strings)) {
      throw new Error(`plugin locale has no strings object: ${path}`);
    }
    locales[tag] = usableStrings(strings);
  }
  return locales;
}

// The module at `path`, through the reader's script URL when it has one.
async function importEntry(pluginId: string, path: string, reader: PluginFileReader): Promise<Record<string, unknown>> {
  if (reader.scriptUrl !== undefined) {
    return (await import(/* @vite-ignore */ reader.scriptUrl(pluginId, path))) as Record<string, unknown>;
  }
  const text = await reader.readText(pluginId, path);
  const url = `data:text/javascript;charset=utf-8,${encodeURIComponent(`${text}\n//# sourceURL=${path}`)}`;
  return (await import(/* @vite-ignore */ url)) as Record<string, unknown>;
}

// The plugin object of a code package, carrying the plugin.json manifest:
// the code's own copy need only agree in id, version and API version.
async function loadCode(directory: string, manifest: PluginManifest, reader: PluginFileReader, codeAfter: Promise<unknown>): Promise<CorvanePlugin> {
  const entry = manifest.entry as string;
  await codeAfter;
  const module = await importEntry(manifest.id, pathInside(directory, entry), reader);
  const exported = (module.default ?? module.plugin) as Partial<CorvanePlugin> | undefined;
  if (exported === undefined || exported === null) {
    throw new Error(`plugin entry exports neither default nor plugin: ${manifest.id}`);
  }
  if (!isPlainObject(exported.manifest) || typeof exported.onload !== 'function') {
    throw new Error(`plugin entry must export a manifest alongside onload: ${manifest.id} (${entry})`);
  }
  validatePluginManifest(exported.manifest);
  if (!sameIdentity(exported.manifest, manifest)) {
    throw new PluginManifestError(`plugin entry manifest does not match plugin.json: ${manifest.id}`, manifest.id);
  }
  const code = exported as CorvanePlugin;
  return {
    manifest,
    onload: (context) => code.onload(context),
    onunload: code.onunload === undefined ? undefined : () => code.onunload?.(),
  };
}

// Loads the package in `directory`; `verified` is the caller's trust flag.
// The value of each settled load, or the first failure in the order given.
function firstFailure<T extends unknown[]>(results: { [K in keyof T]: PromiseSettledResult<T[K]> }): T {
  for (const result of results) {
    if (result.status === 'rejected') {
      throw result.reason;
    }
  }
  return results.map((result) => (result as PromiseFulfilledResult<unknown>).value) as T;
}

// Loads the package in `directory`; `verified` is the caller's trust flag.
// Every path is checked before a file other than plugin.json is read; the
// style sheets, translations and entry module then load side by side, the
// module not before `codeAfter` settled (a load that starts early reads the
// files meanwhile, but runs no plugin code before its caller is ready).
export async function loadPluginPackage(
  directory: string,
  reader: PluginFileReader,
  verified: boolean,
  codeAfter: Promise<unknown> = Promise.resolve(),
): Promise<LoadedPackage> {
  const text = await reader.readText('', pathInside(directory, 'plugin.json'));
  const manifest: unknown = JSON.parse(text);
  validatePluginManifest(manifest);
  if (manifest.entry !== undefined && !isSafeRelativePath(manifest.entry)) {
    throw new Error(`plugin path must stay inside package: safe relative path required for ${manifest.id}`);
  }
  const paths = stylePaths(manifest);
  const entries = localeEntries(manifest);
  if (manifest.entry === undefined && paths.length === 0) {
    throw new Error(`plugin declares neither entry nor styles: ${manifest.id}`);
  }
  const [styles, locales, plugin] = firstFailure<[PackageStyle[], PackageLocales, CorvanePlugin | undefined]>(
    await Promise.allSettled([
      readStyles(directory, manifest, paths, reader),
      readLocales(directory, manifest, entries, reader),
      manifest.entry === undefined ? Promise.resolve(undefined) : loadCode(directory, manifest, reader, codeAfter),
    ]),
  );
  return plugin === undefined
    ? { manifest, styles, locales, source: 'local-file', verified }
    : { manifest, plugin, styles, locales, source: 'local-file', verified };
}
