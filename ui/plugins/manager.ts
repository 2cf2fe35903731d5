// The plugin manager: the page's view of the installed plugins. It keeps the
// loaded packages per version, decides which version is active, runs the
// code through the extension host and puts the style sheets into the page.
import type { ExtensionHost } from './host';
import type { LoadedPackage, PackageStyle } from './loader';
import { sameIdentity, validatePluginManifest } from './manifest';

export type ManagerStatus = 'active' | 'disabled' | 'failed';

export interface ManagerRecord {
  id: string;
  activeVersion: string | null;
  installedVersions: string[];
  status: ManagerStatus;
  source: string;
}

export interface ThemePack {
  id: string;
  version: string;
  name: string;
  mode: string;
  description: string;
  author: string;
  styles: PackageStyle[];
}

export interface StyleSink {
  apply(pluginId: string, styles: readonly PackageStyle[]): void;
  remove(pluginId: string): void;
}

const VERSION = /^(\d+)\.(\d+)\.(\d+)(?:-([0-9A-Za-z.-]+))?$/;

function parseVersion(version: unknown, name: string): [number, number, number, string | undefined] {
  if (typeof version !== 'string' || version === '') {
    throw new Error(`${name} must be a non-empty string`);
  }
  const match = VERSION.exec(version);
  if (match === null) {
    throw new Error(`${name} must be semantic version x.y.z`);
  }
  return [Number(match[1]), Number(match[2]), Number(match[3]), match[4]];
}

// Negative when `left` is older; a release outranks its pre-releases.
export function compareVersions(left: string, right: string): number {
  const a = parseVersion(left, 'left version');
  const b = parseVersion(right, 'right version');
  for (let i = 0; i < 3; i += 1) {
    if (a[i] !== b[i]) {
      return (a[i] as number) - (b[i] as number);
    }
  }
  if (a[3] === b[3]) {
    return 0;
  }
  if (a[3] === undefined) {
    return 1;
  }
  if (b[3] === undefined) {
    return -1;
  }
  return a[3] < b[3] ? -1 : 1;
}

// Style elements in the document head, one per sheet, marked with the
// plugin id and the sheet's path.
export function documentStyleSink(document: Document): StyleSink {
  const sink: StyleSink = {
    remove(pluginId) {
      for (const element of [...document.head.querySelectorAll('style[data-corvane-plugin]')]) {
        if (element.getAttribute('data-corvane-plugin') === pluginId) {
          element.remove();
        }
      }
    },
    apply(pluginId, styles) {
      sink.remove(pluginId);
      for (const style of styles) {
        const element = document.createElement('style');
        element.setAttribute('data-corvane-plugin', pluginId);
        element.setAttribute('data-corvane-style', style.path);
        element.textContent = style.css;
        document.head.append(element);
      }
    },
  };
  return sink;
}

const NO_SINK: StyleSink = { apply: () => undefined, remove: () => undefined };

export class PluginManager {
  private readonly host: ExtensionHost;
  private readonly records = new Map<string, ManagerRecord>();
  private readonly packages = new Map<string, Map<string, LoadedPackage>>();
  private sink: StyleSink = NO_SINK;
  private readonly themeListeners = new Set<() => void>();

  constructor(host: ExtensionHost) {
    this.host = host;
  }

  setStyleSink(sink: StyleSink): void {
    this.sink = sink;
  }

  onThemePacksChanged(listener: () => void): { dispose(): void } {
    this.themeListeners.add(listener);
    return { dispose: () => void this.themeListeners.delete(listener) };
  }

  list(): ManagerRecord[] {
    return [...this.records.values()]
      .map((record) => ({ ...record, installedVersions: [...record.installedVersions] }))
      .sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  }

  activeVersion(pluginId: string): string | null {
    return this.records.get(pluginId)?.activeVersion ?? null;
  }

  themePacks(): ThemePack[] {
    const packs: ThemePack[] = [];
    for (const record of this.records.values()) {
      const loaded = record.activeVersion === null ? undefined : this.packages.get(record.id)?.get(record.activeVersion);
      const theme = loaded?.manifest.theme;
      if (record.status !== 'active' || loaded === undefined || theme === undefined) {
        continue;
      }
      packs.push({
        id: record.id,
        version: loaded.manifest.version,
        name: theme.name ?? record.id,
        mode: theme.mode ?? 'light',
        description: theme.description ?? '',
        author: loaded.manifest.author ?? '',
        styles: loaded.styles,
      });
    }
    return packs.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  }

  async install(loaded: LoadedPackage): Promise<ManagerRecord> {
    const { manifest } = loaded;
    validatePluginManifest(manifest);
    if (loaded.plugin !== undefined && !sameIdentity(loaded.plugin.manifest, manifest)) {
      throw new Error('plugin artifact and executable manifest do not match');
    }
    if (loaded.plugin === undefined && loaded.styles.length === 0) {
      throw new Error(`plugin artifact has neither code nor styles: ${manifest.id}`);
    }
    if (!loaded.verified) {
      throw new Error(`plugin artifact is not verified: ${manifest.id}@${manifest.version}`);
    }
    const id = manifest.id;
    const record = this.records.get(id);
    const active = record?.activeVersion ?? null;
    if (active !== null && compareVersions(active, manifest.version) > 0) {
      throw new Error(`refusing to replace ${id}@${active} with older ${manifest.version}`);
    }
    const versions = this.packages.get(id) ?? new Map<string, LoadedPackage>();
    this.packages.set(id, versions);
    const previous = versions.get(manifest.version);
    versions.set(manifest.version, loaded);
    this.host.setPluginLocales(id, loaded.locales);
    const isTheme = manifest.theme !== undefined;
    if (active === null || record?.status !== 'active') {
      try {
        if (loaded.plugin !== undefined) {
          await this.host.enable(loaded.plugin, { installed: true });
        }
      } catch (error) {
        this.restore(id, manifest.version, previous);
        throw error;
      }
      if (!isTheme) {
        this.sink.apply(id, loaded.styles);
      }
      return this.save(id, manifest.version, 'active', loaded.source);
    }
    if (loaded.plugin !== undefined) {
      const outcome = await this.host.replace(loaded.plugin, { installed: true });
      if (outcome.rolledBack) {
        this.restore(id, manifest.version, previous);
        return this.save(id, active, 'failed', record.source);
      }
    }
    if (!isTheme) {
      this.sink.remove(id);
      this.sink.apply(id, loaded.styles);
    }
    return this.save(id, manifest.version, 'active', loaded.source);
  }

  async disable(pluginId: string): Promise<ManagerRecord | undefined> {
    const record = this.records.get(pluginId);
    if (record === undefined) {
      return undefined;
    }
    // The host stops the code even when its unload fails or hangs, so the
    // record is off either way; the unload's error is passed on after.
    const stopping = this.host.disable(pluginId).then(
      () => null,
      (error: unknown) => ({ error }),
    );
    const failure = await stopping;
    if (failure !== null && this.host.isEnabled(pluginId)) {
      // Refused before anything stopped (another plugin needs it).
      throw failure.error;
    }
    this.sink.remove(pluginId);
    const saved = this.save(pluginId, record.activeVersion, 'disabled', record.source);
    if (failure !== null) {
      throw failure.error;
    }
    return saved;
  }

  // The loaded package of one version, when the manager keeps it.
  packageOf(pluginId: string, version: string): LoadedPackage | undefined {
    return this.packages.get(pluginId)?.get(version);
  }

  // Drops one version (the active one when none is named). Dropping the
  // active version falls back to the newest remaining one, whose code takes
  // over through the host's replace; dropping the last version stops the
  // code, removes the styles, clears the plugin's page storage and forgets
  // the plugin. Theme packs never reach the style sink: the theme applier
  // hears of the new version through the theme listener.
  async uninstall(pluginId: string, version?: string): Promise<ManagerRecord | undefined> {
    const record = this.records.get(pluginId);
    const versions = this.packages.get(pluginId);
    if (record === undefined || versions === undefined) {
      return undefined;
    }
    const target = version ?? record.activeVersion;
    const removed = target === null ? undefined : versions.get(target);
    if (target === null || removed === undefined) {
      return { ...record, installedVersions: [...record.installedVersions] };
    }
    if (target !== record.activeVersion) {
      versions.delete(target);
      return this.save(pluginId, record.activeVersion, record.status, record.source);
    }
    versions.delete(target);
    const [fallbackVersion] = [...versions.keys()].sort((a, b) => compareVersions(b, a));
    if (fallbackVersion === undefined) {
      await this.forget(pluginId);
      return undefined;
    }
    const fallback = versions.get(fallbackVersion) as LoadedPackage;
    if (record.status !== 'active') {
      return this.save(pluginId, fallbackVersion, record.status, fallback.source);
    }
    this.host.setPluginLocales(pluginId, fallback.locales);
    if (fallback.plugin !== undefined) {
      const outcome = await this.host.replace(fallback.plugin, { installed: true });
      if (outcome.rolledBack) {
        versions.set(target, removed);
        this.host.setPluginLocales(pluginId, removed.locales);
        throw new Error(`could not activate fallback plugin: ${pluginId}@${fallbackVersion}`);
      }
    } else if (removed.plugin !== undefined) {
      await this.host.disable(pluginId);
    }
    this.sink.remove(pluginId);
    if (fallback.manifest.theme === undefined) {
      this.sink.apply(pluginId, fallback.styles);
    }
    return this.save(pluginId, fallbackVersion, 'active', fallback.source);
  }

  private async forget(pluginId: string): Promise<void> {
    try {
      await this.host.disable(pluginId);
    } finally {
      this.sink.remove(pluginId);
      this.host.forgetStorage(pluginId);
      this.records.delete(pluginId);
      this.packages.delete(pluginId);
      this.notifyThemeListeners();
    }
  }

  private notifyThemeListeners(): void {
    for (const listener of [...this.themeListeners]) {
      listener();
    }
  }

  private restore(id: string, version: string, previous: LoadedPackage | undefined): void {
    const versions = this.packages.get(id);
    if (previous !== undefined) {
      versions?.set(version, previous);
    } else {
      versions?.delete(version);
    }
  }

  private save(id: string, activeVersion: string | null, status: ManagerStatus, source: string): ManagerRecord {
    const installedVersions = [...(this.packages.get(id)?.keys() ?? [])].sort((a, b) => compareVersions(b, a));
    const record: ManagerRecord = { id, activeVersion, installedVersions, status, source };
    this.records.set(id, record);
    this.notifyThemeListeners();
    return { ...record, installedVersions: [...installedVersions] };
  }
}
