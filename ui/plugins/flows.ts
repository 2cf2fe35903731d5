// What the user does to installed plugins, step by step against the back
// end's registry: install from an extracted package folder, reload, switch on
// or off, and remove. One flow runs at a time; while it runs `busy()` is true
// and the plugin screens disable their buttons. A flow's error ends it and
// goes to `fail`; its success notice goes to `notice`.
import {
  extractPluginZip,
  grantPluginTrust,
  grantThemeTrust,
  listPluginRegistry,
  pickPluginFolder,
  pickPluginPackage,
  readPluginFile,
  removePluginRegistry,
  setPluginRegistryState,
  upsertPluginRegistry,
  type PluginRegistryRow,
} from '../bridge/core';
import { errorText } from '../common/errors';
import { loadPluginPackage, type LoadedPackage, type PluginFileReader } from './loader';
import { compareVersions, type PluginManager } from './manager';
import { validatePluginManifest, type PluginManifest } from './manifest';

export const MANIFEST_FILE = 'plugin.json';
export const MANIFEST_MAX_BYTES = 262_144;
export const RESERVED_PREFIX = 'corvane.';
export const RESERVED_ID = 'Plugin ids starting with “corvane.” are reserved for Corvane\'s own plugins.';

export interface FlowDeps {
  manager: PluginManager;
  reader: PluginFileReader;
  // The start-up load again, and the registry list the screens show.
  refresh(): Promise<void>;
  // A notice text (English, looked up by the receiver) and its values.
  notice(text: string, values: Record<string, string>): void;
  fail(error: unknown): void;
}

export interface InstallOptions {
  source: 'package' | 'local-file';
  // Where the package was downloaded from; absent for a local folder or ZIP.
  downloadUrl?: string;
  // The download URL is an official release (only then may the id be reserved).
  official?: boolean;
  // Only a theme pack may be installed (a package without code that has a theme).
  themeOnly?: boolean;
}

export const NOT_A_THEME_PACK = 'That release is not a theme pack.';

interface ReadManifest {
  manifest: PluginManifest;
  text: string;
}

function joinPath(directory: string, name: string): string {
  const separator = directory.includes('\\') && !directory.includes('/') ? '\\' : '/';
  return directory.endsWith('/') || directory.endsWith('\\') ? directory + name : `${directory}${separator}${name}`;
}

// plugin.json of `directory`, complete, parsed and valid.
export async function readManifest(directory: string): Promise<ReadManifest> {
  const preview = await readPluginFile(joinPath(directory, MANIFEST_FILE), MANIFEST_MAX_BYTES);
  if (preview.kind !== 'text' || preview.truncated !== false) {
    throw new Error('plugin.json must be a complete text file');
  }
  const parsed: unknown = JSON.parse(preview.content);
  validatePluginManifest(parsed);
  return { manifest: parsed, text: JSON.stringify(parsed) };
}

function isTrusted(row: PluginRegistryRow): boolean {
  return row.verified || row.user_trusted === true;
}

export function displayName(manifest: PluginManifest): string {
  const name = typeof manifest.name === 'string' ? manifest.name.trim() : '';
  return name === '' ? manifest.id : name;
}

export class PluginFlows {
  private running = false;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: FlowDeps) {}

  busy(): boolean {
    return this.running;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  // "Add plugin folder": a picked folder installs as a local plugin.
  addFolder(): Promise<boolean> {
    return this.run(async () => {
      const folder = await pickPluginFolder();
      if (folder !== null) {
        await this.installSteps(folder, { source: 'local-file' });
      }
    });
  }

  // "Install .zip": a picked ZIP is unpacked into the plugins folder and installed from there.
  installZip(): Promise<boolean> {
    return this.run(async () => {
      const file = await pickPluginPackage();
      if (file !== null) {
        const unpacked = await extractPluginZip(file);
        await this.installSteps(unpacked.install_path, { source: 'package' });
      }
    });
  }

  // With `rethrow` the error goes to the caller (who shows it) instead of `fail`.
  async installFromDirectory(directory: string, options: InstallOptions, rethrow = false): Promise<boolean> {
    let failure: { error: unknown } | null = null;
    const done = await this.run(
      () => this.installSteps(directory, options),
      rethrow ? (error) => void (failure = { error }) : this.deps.fail,
    );
    if (failure !== null) {
      throw (failure as { error: unknown }).error;
    }
    return done;
  }

  reload(row: PluginRegistryRow): Promise<boolean> {
    return this.run(() => this.reloadSteps(row));
  }

  // Switching answers its error rather than reporting it: the list shows it.
  async switchPlugin(row: PluginRegistryRow, on: boolean): Promise<string | null> {
    let failure: string | null = null;
    await this.run(
      () => this.switchSteps(row, on),
      (error) => {
        failure = errorText(error);
      },
    );
    return failure;
  }

  remove(row: PluginRegistryRow): Promise<boolean> {
    return this.run(() => this.removeSteps(row));
  }

  private async run(flow: () => Promise<void>, fail: (error: unknown) => void = this.deps.fail): Promise<boolean> {
    if (this.running) {
      return false;
    }
    this.setRunning(true);
    try {
      await flow();
      return true;
    } catch (error) {
      fail(error);
      return false;
    } finally {
      this.setRunning(false);
    }
  }

  private setRunning(running: boolean): void {
    this.running = running;
    for (const listener of [...this.listeners]) {
      listener();
    }
  }

  // Upserts the row (which resets the back end's trust) and asks for trust
  // again; answers the package loaded from the folder.
  private async registerAndLoad(directory: string, read: ReadManifest, source: string, downloadUrl?: string): Promise<LoadedPackage> {
    const { manifest } = read;
    await upsertPluginRegistry({
      plugin_id: manifest.id,
      version: manifest.version,
      source,
      install_path: directory,
      manifest: read.text,
      verified: false,
    });
    const trusted =
      manifest.entry === undefined
        ? await grantThemeTrust(manifest.id, manifest.version)
        : await grantPluginTrust(manifest.id, manifest.version, downloadUrl);
    if (!isTrusted(trusted)) {
      throw new Error('plugin was not trusted');
    }
    const loaded = await loadPluginPackage(directory, this.deps.reader, true);
    if (loaded.manifest.id !== manifest.id || loaded.manifest.version !== manifest.version) {
      throw new Error('plugin package changed between the trust prompt and loading');
    }
    return { ...loaded, source };
  }

  // Installs into the manager and marks the row active; a failure marks it failed.
  private async activate(loaded: LoadedPackage): Promise<void> {
    const { id, version } = loaded.manifest;
    try {
      const record = await this.deps.manager.install(loaded);
      if (record.activeVersion !== version || record.status !== 'active') {
        throw new Error(`${id}@${version} failed to start; ${id}@${record.activeVersion ?? ''} keeps running`);
      }
    } catch (error) {
      await setPluginRegistryState(id, version, 'failed', errorText(error)).catch(() => undefined);
      throw error;
    }
    await setPluginRegistryState(id, version, 'active', null);
  }

  private async installSteps(directory: string, options: InstallOptions): Promise<void> {
    const read = await readManifest(directory);
    const { manifest } = read;
    if (manifest.id.toLowerCase().startsWith(RESERVED_PREFIX) && options.official !== true) {
      throw new Error(RESERVED_ID);
    }
    if (options.themeOnly === true && (manifest.theme === undefined || manifest.entry !== undefined)) {
      throw new Error(NOT_A_THEME_PACK);
    }
    if (manifest.entry === undefined && (manifest.styles ?? []).length === 0) {
      throw new Error('plugin.json declares neither entry nor styles');
    }
    await this.activate(await this.registerAndLoad(directory, read, options.source, options.downloadUrl));
    await this.dropOlderVersions(manifest.id, manifest.version);
    await this.deps.refresh();
    this.deps.notice('{name} installed and activated.', { name: displayName(manifest) });
  }

  private async dropOlderVersions(pluginId: string, version: string): Promise<void> {
    const rows = await listPluginRegistry().catch((): PluginRegistryRow[] => []);
    for (const row of rows) {
      if (row.plugin_id !== pluginId || row.version === version || !isOlder(row.version, version)) {
        continue;
      }
      await this.deps.manager.uninstall(pluginId, row.version).catch(() => undefined);
      await removePluginRegistry(pluginId, row.version).catch(() => undefined);
    }
  }

  private async reloadSteps(row: PluginRegistryRow): Promise<void> {
    const read = await readManifest(row.install_path);
    if (read.manifest.id !== row.plugin_id) {
      throw new Error('the folder now contains a different plugin; install it separately');
    }
    const { id, version } = read.manifest;
    let loaded: LoadedPackage;
    try {
      loaded = await this.registerAndLoad(row.install_path, read, row.source);
    } catch (error) {
      // The upsert reset trust: what runs now would not run at the next start.
      await this.deps.manager.disable(id).catch(() => undefined);
      await setPluginRegistryState(id, version, 'failed', errorText(error)).catch(() => undefined);
      await this.deps.refresh().catch(() => undefined);
      throw error;
    }
    await this.deps.manager.disable(id).catch(() => undefined);
    await this.activate(loaded);
    await this.deps.refresh();
    this.deps.notice('{name} reloaded.', { name: displayName(read.manifest) });
  }

  private async switchSteps(row: PluginRegistryRow, on: boolean): Promise<void> {
    if (on) {
      const loaded = await loadPluginPackage(row.install_path, this.deps.reader, isTrusted(row));
      if (loaded.manifest.id !== row.plugin_id || loaded.manifest.version !== row.version) {
        throw new Error(`persisted plugin registry entry does not match artifact: ${row.plugin_id}@${row.version}`);
      }
      await this.deps.manager.install({ ...loaded, source: row.source });
      await setPluginRegistryState(row.plugin_id, row.version, 'active', null);
      await this.deps.refresh();
      return;
    }
    // Off is recorded first: the plugin stays off after a restart whatever
    // its unload does, and the list shows it off even when the unload fails.
    const { manager } = this.deps;
    await setPluginRegistryState(row.plugin_id, row.version, 'disabled', null);
    await this.deps.refresh();
    try {
      await manager.disable(row.plugin_id);
    } catch (error) {
      // Refused while it still runs (another plugin needs it): it stays on.
      if (manager.list().some((record) => record.id === row.plugin_id && record.status === 'active')) {
        await setPluginRegistryState(row.plugin_id, row.version, 'active', null);
      }
      throw error;
    } finally {
      await this.deps.refresh();
    }
  }

  private async removeSteps(row: PluginRegistryRow): Promise<void> {
    const { manager } = this.deps;
    const wasActive = manager.activeVersion(row.plugin_id) === row.version;
    const record = await manager.uninstall(row.plugin_id, row.version);
    await removePluginRegistry(row.plugin_id, row.version);
    // The version that took over was disabled in the registry when this one
    // was activated; it runs now, so the next start must load it too.
    if (wasActive && record !== undefined && record.status === 'active' && record.activeVersion !== null) {
      await setPluginRegistryState(row.plugin_id, record.activeVersion, 'active', null);
    }
    await this.deps.refresh();
    this.deps.notice('{id} removed from Core registry.', { id: row.plugin_id });
  }
}

function isOlder(version: string, than: string): boolean {
  try {
    return compareVersions(version, than) < 0;
  } catch {
    return false;
  }
}
