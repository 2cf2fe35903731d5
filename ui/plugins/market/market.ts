// Loading the market (the plugin catalogue and each entry's latest release)
// and installing from it: plugins from a market entry, theme packs from the
// theme catalogue or a typed repository. Downloads go through a Downloader;
// the install itself through the back end and the plugin flows.
import type { InstalledPackage, PluginRegistryRow } from '../../bridge/core';
import { errorText } from '../../common/errors';
import { NOT_A_THEME_PACK as NOT_A_THEME } from '../flows';
import { compareVersions } from '../manager';
import {
  CATALOGUE_MAX_BYTES,
  isCompatible,
  isOfficialReleaseUrl,
  PACKAGE_MAX_BYTES,
  readReleaseManifest,
  RELEASE_MANIFEST_MAX_BYTES,
  validatePluginCatalogue,
  validateThemeCatalogue,
  type ReleaseManifest,
  type ThemeCatalogueEntry,
} from './catalogue';
import { bytesToBase64, isNotFound, type Downloader } from './download';
import { latestReleaseFile, NOT_A_REPOSITORY, readRepository, type Repository } from './repository';

export { NOT_A_REPOSITORY } from './repository';

export const RELEASE_READS_AT_ONCE = 4;
export const INVALID_RELEASE_ID = 'plugin.json has an invalid id';
export const THEME_INCOMPATIBLE = 'This theme needs a different version of Corvane.';
const MAX_THEME_ID = 64;
const THEME_ID = /^[a-z0-9]+(?:[-.][a-z0-9]+)*$/;

export type ActionLabel = 'Install' | 'Update' | 'Installed';

export interface MarketEntry {
  id: string;
  name: string;
  author: string;
  description: string;
  release: ReleaseManifest | null;
  zipUrl: string | null;
  problem: string | null;
  installedVersion: string | null;
  compatible: boolean;
  isNewer: boolean;
  upToDate: boolean;
  installable: boolean;
  actionLabel: ActionLabel;
  official: boolean;
}

export interface MarketAddresses {
  codeHost: string;
  pluginCatalogue: string;
  themeCatalogue: string;
  officialOwner: string;
}

export interface MarketDeps {
  download: Downloader;
  addresses: () => MarketAddresses;
  listRegistry(): Promise<PluginRegistryRow[]>;
  installZip(packageBase64: string, expectedId: string, expectedVersion: string): Promise<InstalledPackage>;
  // The installed-plugin flow with source "package"; answers whether it ran to the end.
  installFlow(installPath: string, downloadUrl: string, official: boolean, themeOnly: boolean): Promise<boolean>;
}

function higher(a: string, b: string): boolean {
  try {
    return compareVersions(a, b) > 0;
  } catch {
    return false;
  }
}

// The highest registered version per plugin id.
export function installedVersions(rows: readonly PluginRegistryRow[]): Map<string, string> {
  const out = new Map<string, string>();
  for (const row of rows) {
    const known = out.get(row.plugin_id);
    if (known === undefined || higher(row.version, known)) {
      out.set(row.plugin_id, row.version);
    }
  }
  return out;
}

// Runs `work` over `items` with at most `limit` at once; results in item order.
export async function mapLimited<T, R>(items: readonly T[], limit: number, work: (item: T) => Promise<R>): Promise<R[]> {
  const results = new Array<R>(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const index = next;
      next += 1;
      results[index] = await work(items[index] as T);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
  return results;
}

function repositoryOf(repo: string): Repository {
  const [owner = '', name = ''] = repo.split('/');
  return { owner, name };
}

// An entry's fields once its release is known (or its read failed).
export function marketEntry(
  base: { id: string; name: string; author: string; description: string },
  release: ReleaseManifest | { problem: string },
  zipUrl: string,
  installedVersion: string | null,
  official: boolean,
): MarketEntry {
  const installed = installedVersion !== null;
  if ('problem' in release) {
    return {
      ...base,
      release: null,
      zipUrl: null,
      problem: release.problem,
      installedVersion,
      compatible: false,
      isNewer: false,
      upToDate: false,
      installable: false,
      actionLabel: installed ? 'Installed' : 'Install',
      official,
    };
  }
  const compatible = isCompatible(release);
  const isNewer = installed && higher(release.version, installedVersion);
  const upToDate = installed && !isNewer;
  return {
    ...base,
    release,
    zipUrl,
    problem: null,
    installedVersion,
    compatible,
    isNewer,
    upToDate,
    installable: compatible && !upToDate,
    actionLabel: !installed ? 'Install' : isNewer ? 'Update' : 'Installed',
    official,
  };
}

export class Market {
  constructor(private readonly deps: MarketDeps) {}

  async load(): Promise<MarketEntry[]> {
    const installed = installedVersions(await this.deps.listRegistry());
    const { codeHost, pluginCatalogue, officialOwner } = this.deps.addresses();
    const catalogue = validatePluginCatalogue(await this.deps.download.json(pluginCatalogue, CATALOGUE_MAX_BYTES));
    return mapLimited(catalogue, RELEASE_READS_AT_ONCE, async (entry) => {
      const repo = repositoryOf(entry.repo);
      const zipUrl = latestReleaseFile(repo, codeHost, `${entry.id}.zip`);
      const official = isOfficialReleaseUrl(zipUrl, codeHost, [officialOwner]);
      let release: ReleaseManifest | { problem: string };
      try {
        release = readReleaseManifest(
          await this.deps.download.json(latestReleaseFile(repo, codeHost, 'plugin.json'), RELEASE_MANIFEST_MAX_BYTES),
          entry.id,
        );
      } catch (error) {
        release = { problem: errorText(error) };
      }
      const base = { id: entry.id, name: entry.name, author: entry.author, description: entry.description };
      return marketEntry(base, release, zipUrl, installed.get(entry.id) ?? null, official);
    });
  }

  // The usable theme catalogue entries; a missing catalogue is an empty one.
  async themeCatalogue(): Promise<ThemeCatalogueEntry[]> {
    const { themeCatalogue, codeHost } = this.deps.addresses();
    try {
      return validateThemeCatalogue(await this.deps.download.json(themeCatalogue, CATALOGUE_MAX_BYTES), codeHost);
    } catch (error) {
      if (isNotFound(errorText(error))) {
        return [];
      }
      throw error;
    }
  }

  // Downloads the release package and installs it; answers whether the
  // install flow ran to the end.
  async installEntry(entry: MarketEntry): Promise<boolean> {
    if (entry.release === null || entry.zipUrl === null) {
      throw new Error(entry.problem ?? 'the release is not known');
    }
    return this.installRelease(entry.id, entry.release, entry.zipUrl, entry.official, false);
  }

  async installThemeFromCatalogue(entry: ThemeCatalogueEntry): Promise<boolean> {
    const release = await this.readRelease(entry.repo, entry.id);
    return this.installTheme(entry.repo, release);
  }

  // A repository the user typed ("owner/name" or its web address).
  async installThemeFromRepository(text: string): Promise<boolean> {
    const { codeHost } = this.deps.addresses();
    const repo = readRepository(text, codeHost, { morePath: true });
    if (repo === null) {
      throw new Error(NOT_A_REPOSITORY);
    }
    const raw = await this.deps.download.json(latestReleaseFile(repo, codeHost, 'plugin.json'), RELEASE_MANIFEST_MAX_BYTES);
    const id = raw !== null && typeof raw === 'object' ? (raw as { id?: unknown }).id : undefined;
    if (typeof id !== 'string' || id.length > MAX_THEME_ID || !THEME_ID.test(id)) {
      throw new Error(INVALID_RELEASE_ID);
    }
    return this.installTheme(repo, readReleaseManifest(raw, id));
  }

  private async readRelease(repo: Repository, id: string): Promise<ReleaseManifest> {
    const { codeHost } = this.deps.addresses();
    return readReleaseManifest(await this.deps.download.json(latestReleaseFile(repo, codeHost, 'plugin.json'), RELEASE_MANIFEST_MAX_BYTES), id);
  }

  private installTheme(repo: Repository, release: ReleaseManifest): Promise<boolean> {
    if (!release.isTheme) {
      throw new Error(NOT_A_THEME);
    }
    if (!isCompatible(release)) {
      throw new Error(THEME_INCOMPATIBLE);
    }
    const { codeHost, officialOwner } = this.deps.addresses();
    const zipUrl = latestReleaseFile(repo, codeHost, `${release.id}.zip`);
    return this.installRelease(release.id, release, zipUrl, isOfficialReleaseUrl(zipUrl, codeHost, [officialOwner]), true);
  }

  private async installRelease(id: string, release: ReleaseManifest, zipUrl: string, official: boolean, themeOnly: boolean): Promise<boolean> {
    const bytes = await this.deps.download.bytes(zipUrl, PACKAGE_MAX_BYTES);
    const installed = await this.deps.installZip(bytesToBase64(bytes), id, release.version);
    return this.deps.installFlow(installed.install_path, zipUrl, official, themeOnly);
  }
}
