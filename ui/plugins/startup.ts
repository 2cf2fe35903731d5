// The start-up load of the installed plugins: every active, trusted registry
// row is loaded from its folder and installed, dependencies before the
// plugins that need them; a row that fails is marked "failed" with its
// error, and the rest still load.
import { listPluginRegistry, setPluginRegistryState, type PluginRegistryRow } from '../bridge/core';
import { errorText } from '../common/errors';
import { loadPluginPackage, type LoadedPackage, type PluginFileReader } from './loader';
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

async function loadRow(row: PluginRegistryRow, reader: PluginFileReader): Promise<LoadedPackage> {
  const loaded = await loadPluginPackage(row.install_path, reader, true);
  if (loaded.manifest.id !== row.plugin_id || loaded.manifest.version !== row.version) {
    throw new Error(`persisted plugin registry entry does not match artifact: ${row.plugin_id}@${row.version}`);
  }
  return { ...loaded, source: row.source };
}

// Loads what the registry holds; answers the rows as listed. The packages
// are read side by side; their code is enabled one after another, in
// dependency order.
export async function loadInstalledPlugins(manager: PluginManager, reader: PluginFileReader): Promise<PluginRegistryRow[]> {
  const rows = await listPluginRegistry();
  const loads = dependencyOrder(rows)
    .filter((row) => wanted(row, manager))
    .map((row) => {
      const loading = loadRow(row, reader);
      // Settled below, in order; this keeps an early failure from going unhandled meanwhile.
      loading.catch(() => undefined);
      return { row, loading };
    });
  for (const { row, loading } of loads) {
    try {
      await manager.install(await loading);
    } catch (error) {
      await setPluginRegistryState(row.plugin_id, row.version, 'failed', errorText(error)).catch(() => undefined);
    }
  }
  return rows;
}
