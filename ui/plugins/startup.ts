// The start-up load of the installed plugins: every active, trusted registry
// row is loaded from its folder and installed, dependencies before the
// plugins that need them; a row that fails is marked "failed" with its
// error, and the rest still load.
import { listPluginRegistry, setPluginRegistryState, type PluginRegistryRow } from '../bridge/core';
import { errorText } from '../common/errors';
import { loadPluginPackage, MAX_LOCALES, MAX_STYLES, type LoadedPackage, type PluginFileReader } from './loader';
import { isSafeRelativePath, pathInside } from './manifest';
import type { PluginManager } from './manager';

const LOADABLE_SOURCES = ['local-file', 'package'];

function dependenciesOf(row: PluginRegistryRow): string[] {
  try {
    const manifest = JSON.parse(row.manifest) as { dependencies?: unknown };
    const dependencies = manifest.dependencies;
    return dependencies !== null && typeof dependencies === 'object' ? Object.keys(dependencies) : [];
  } catch {
    return [];
  }
}

// Rows in id order, except that a row comes after the rows of the plugins
// it depends on. A cycle keeps id order for its members.
export function dependencyOrder(rows: readonly PluginRegistryRow[]): PluginRegistryRow[] {
  const sorted = [...rows].sort((a, b) => (a.plugin_id < b.plugin_id ? -1 : a.plugin_id > b.plugin_id ? 1 : 0));
  const byId = new Map<string, PluginRegistryRow[]>();
  for (const row of sorted) {
    byId.set(row.plugin_id, [...(byId.get(row.plugin_id) ?? []), row]);
  }
  const ordered: PluginRegistryRow[] = [];
  const visiting = new Set<string>();
  const done = new Set<string>();
  const visit = (id: string) => {
    if (done.has(id) || visiting.has(id)) {
      return;
    }
    visiting.add(id);
    for (const row of byId.get(id) ?? []) {
      dependenciesOf(row).forEach(visit);
    }
    visiting.delete(id);
    done.add(id);
    ordered.push(...(byId.get(id) ?? []));
  };
  sorted.forEach((row) => visit(row.plugin_id));
  return ordered;
}

function wanted(row: PluginRegistryRow, manager: PluginManager): boolean {
  return (
    row.state === 'active' &&
    LOADABLE_SOURCES.includes(row.source) &&
    (row.verified || row.user_trusted === true) &&
    manager.activeVersion(row.plugin_id) !== row.version
  );
}

// What the registry's copy of a row's manifest names, checked as the loader
// checks it: the text files (style sheets and translations; none when that
// copy is not what the loader would accept) and the entry module.
function readAheadPaths(row: PluginRegistryRow): { texts: string[]; entry: string | null } {
  let manifest: { styles?: unknown; locales?: unknown; entry?: unknown };
  try {
    manifest = JSON.parse(row.manifest) as typeof manifest;
  } catch {
    return { texts: [], entry: null };
  }
  const entry = manifest.entry !== undefined && isSafeRelativePath(manifest.entry) ? (manifest.entry as string) : null;
  const styles = manifest.styles ?? [];
  const locales = manifest.locales ?? {};
  if (!Array.isArray(styles) || styles.length > MAX_STYLES || locales === null || typeof locales !== 'object' || Array.isArray(locales)) {
    return { texts: [], entry };
  }
  const localePaths = Object.values(locales as Record<string, unknown>);
  if (localePaths.length > MAX_LOCALES) {
    return { texts: [], entry };
  }
  const named = (paths: unknown[], extension: string) =>
    paths.every((path) => isSafeRelativePath(path) && (path as string).toLowerCase().endsWith(extension));
  return { texts: named(styles, '.css') && named(localePaths, '.json') ? [...(styles as string[]), ...(localePaths as string[])] : [], entry };
}

// A reader that starts reading a row's style sheets and translations, and
// preloading its entry module, while its plugin.json is read, as the
// registry's copy of the manifest names them: a package whose plugin.json
// names the same files then needs one round trip to the back end less. Only
// text is read and code fetched ahead; the loader still checks plugin.json
// before it imports (runs) any module, and a file plugin.json does not name
// is never used.
function readingAhead(row: PluginRegistryRow, reader: PluginFileReader): PluginFileReader {
  const early = new Map<string, Promise<string>>();
  const scriptUrl = reader.scriptUrl?.bind(reader);
  let preloaded: { path: string; url: string } | null = null;
  let ahead: ReturnType<typeof readAheadPaths> | null = readAheadPaths(row);
  // Starts the reads ahead, once, right after the first read (plugin.json).
  const readAhead = () => {
    if (ahead !== null && ahead.entry !== null && scriptUrl !== undefined && reader.preloadScript !== undefined) {
      const path = pathInside(row.install_path, ahead.entry);
      preloaded = { path, url: scriptUrl(row.plugin_id, path) };
      reader.preloadScript(preloaded.url);
    }
    for (const path of ahead?.texts ?? []) {
      const full = pathInside(row.install_path, path);
      if (!early.has(full)) {
        const read = reader.readText(row.plugin_id, full);
        // Used or dropped below; a failure counts only when the loader asks for that file.
        read.catch(() => undefined);
        early.set(full, read);
      }
    }
    ahead = null;
  };
  return {
    readText(pluginId, path) {
      const read = early.get(path);
      if (read !== undefined) {
        early.delete(path);
        return read;
      }
      const reading = reader.readText(pluginId, path);
      readAhead();
      return reading;
    },
    scriptUrl:
      scriptUrl === undefined
        ? undefined
        : (pluginId, path) => {
            // The module preloaded for this path is the one imported.
            if (preloaded?.path === path) {
              const { url } = preloaded;
              preloaded = null;
              return url;
            }
            return scriptUrl(pluginId, path);
          },
  };
}

async function loadRow(row: PluginRegistryRow, reader: PluginFileReader, codeAfter: Promise<unknown>): Promise<LoadedPackage> {
  const loaded = await loadPluginPackage(row.install_path, readingAhead(row, reader), true, codeAfter);
  if (loaded.manifest.id !== row.plugin_id || loaded.manifest.version !== row.version) {
    throw new Error(`persisted plugin registry entry does not match artifact: ${row.plugin_id}@${row.version}`);
  }
  return { ...loaded, source: row.source };
}

// The start-up load in two steps: what the registry holds is listed and the
// packages are read at once, side by side (their modules imported once
// `codeAfter` settled); their code is enabled later, one after another in
// dependency order, when `install` is called.
export interface InstalledLoad {
  // The rows as listed.
  readonly rows: PluginRegistryRow[];
  // Installs every package that loaded; a row that failed is marked "failed".
  install(): Promise<void>;
}

export async function readInstalledPlugins(
  manager: PluginManager,
  reader: PluginFileReader,
  codeAfter: Promise<unknown> = Promise.resolve(),
): Promise<InstalledLoad> {
  const rows = await listPluginRegistry();
  const loads = dependencyOrder(rows)
    .filter((row) => wanted(row, manager))
    .map((row) => {
      const loading = loadRow(row, reader, codeAfter);
      // Settled below, in order; this keeps an early failure from going unhandled meanwhile.
      loading.catch(() => undefined);
      return { row, loading };
    });
  return {
    rows,
    async install() {
      for (const { row, loading } of loads) {
        try {
          await manager.install(await loading);
        } catch (error) {
          await setPluginRegistryState(row.plugin_id, row.version, 'failed', errorText(error)).catch(() => undefined);
        }
      }
    },
  };
}

// Loads what the registry holds; answers the rows as listed.
export async function loadInstalledPlugins(manager: PluginManager, reader: PluginFileReader): Promise<PluginRegistryRow[]> {
  const load = await readInstalledPlugins(manager, reader);
  await load.install();
  return load.rows;
}
