import { describe, expect, it } from 'vitest';
import type { PluginRegistryRow } from '../../../bridge/core';
import { marketDownloader, TOO_LARGE } from '../../../plugins/market/download';
import { Market, NOT_A_REPOSITORY, RELEASE_READS_AT_ONCE, type MarketDeps } from '../../../plugins/market/market';
import { actionTooltip, marketGroups, matchingEntries, officialUpdates } from '../../../settings/plugins/market_view';

const ADDRESSES = {
  codeHost: 'code.test',
  pluginCatalogue: 'http://updates.test/plugins/index.json',
  themeCatalogue: 'http://updates.test/themes/index.json',
  officialOwner: 'corvane',
};

const entry = (id: string, repo: string) => ({
  id,
  name: id,
  author: 'A',
  description: '',
  repo,
  minCoreVersion: '0.1.0',
  apiVersion: '1.0',
});

const release = (id: string, version = '1.0.0') => ({ id, version, apiVersion: '1.0', minCoreVersion: '0.1.0' });

function rig(files: Record<string, unknown>, rows: Partial<PluginRegistryRow>[] = []) {
  let running = 0;
  let most = 0;
  const installs: unknown[] = [];
  const deps: MarketDeps = {
    addresses: () => ADDRESSES,
    download: {
      async json(url) {
        running += 1;
        most = Math.max(most, running);
        await new Promise((resolve) => setTimeout(resolve, 1));
        running -= 1;
        if (!(url in files)) {
          throw new Error(`${url} returned 404`);
        }
        return files[url];
      },
      bytes: async () => new Uint8Array([1, 2, 3]),
    },
    listRegistry: async () => rows as PluginRegistryRow[],
    installZip: async (packageBase64, expectedId, expectedVersion) => {
      installs.push({ packageBase64, expectedId, expectedVersion });
      return { plugin_id: expectedId, version: expectedVersion, install_path: `/p/${expectedId}`, manifest: {} };
    },
    installFlow: async (installPath, downloadUrl, official, themeOnly) => {
      installs.push({ installPath, downloadUrl, official, themeOnly });
      return true;
    },
  };
  return { market: new Market(deps), installs, most: () => most };
}

const releaseUrl = (repo: string, file = 'plugin.json') => `https://code.test/${repo}/releases/latest/download/${file}`;

describe('loading the market', () => {
  it('reads every release, at most four at a time, and keeps catalogue order', async () => {
    const ids = Array.from({ length: 9 }, (_, i) => `acme.p${i}`);
    const files: Record<string, unknown> = {
      [ADDRESSES.pluginCatalogue]: { schemaVersion: 2, generatedAt: '2026-12-01', plugins: ids.map((id) => entry(id, `acme/${id}`)) },
    };
    for (const id of ids.slice(1)) {
      files[releaseUrl(`acme/${id}`)] = release(id);
    }
    const { market, most } = rig(files, [
      { plugin_id: 'acme.p2', version: '0.9.0' },
      { plugin_id: 'acme.p2', version: '1.1.0' },
    ]);
    const entries = await market.load();
    expect(entries.map((e) => e.id)).toEqual(ids);
    expect(most()).toBe(RELEASE_READS_AT_ONCE);
    expect(entries[0]).toMatchObject({ problem: `${releaseUrl('acme/acme.p0')} returned 404`, installable: false, actionLabel: 'Install' });
    expect(entries[2]).toMatchObject({ installedVersion: '1.1.0', upToDate: true, actionLabel: 'Installed' });
  });

  it('decides official by the download address, whatever the package id', async () => {
    const { market } = rig({
      [ADDRESSES.pluginCatalogue]: {
        schemaVersion: 2,
        generatedAt: '2026-12-01',
        plugins: [entry('acme.road', 'CorVane/road'), entry('corvane.fake', 'someone/fake')],
      },
      [releaseUrl('CorVane/road')]: release('acme.road'),
      [releaseUrl('someone/fake')]: release('corvane.fake'),
    });
    const entries = await market.load();
    expect(entries.map((e) => e.official)).toEqual([true, false]);
    expect(marketGroups(entries).official.map((e) => e.id)).toEqual(['acme.road']);
    expect(matchingEntries(entries, ' FAKE ').map((e) => e.id)).toEqual(['corvane.fake']);
  });

  it('offers updates only for newer, installable official releases', async () => {
    const plugins = [entry('acme.a', 'corvane/a'), entry('acme.b', 'someone/b'), entry('acme.c', 'corvane/c'), entry('acme.d', 'corvane/d')];
    const { market } = rig(
      {
        [ADDRESSES.pluginCatalogue]: { schemaVersion: 2, generatedAt: '2026-12-01', plugins },
        [releaseUrl('corvane/a')]: release('acme.a', '2.0.0'),
        [releaseUrl('someone/b')]: release('acme.b', '2.0.0'),
        [releaseUrl('corvane/c')]: { ...release('acme.c', '2.0.0'), apiVersion: '9.0' },
        [releaseUrl('corvane/d')]: release('acme.d', '1.0.0'),
      },
      ['acme.a', 'acme.b', 'acme.c', 'acme.d'].map((id) => ({ plugin_id: id, version: '1.0.0' })),
    );
    expect([...officialUpdates(await market.load()).keys()]).toEqual(['acme.a']);
  });

  it('a missing plugin catalogue is an error, a missing theme catalogue an empty list', async () => {
    const { market } = rig({});
    await expect(market.load()).rejects.toThrow(`${ADDRESSES.pluginCatalogue} returned 404`);
    await expect(market.themeCatalogue()).resolves.toEqual([]);
  });

  it('names the action tooltip after the entry', async () => {
    const { market } = rig({
      [ADDRESSES.pluginCatalogue]: { schemaVersion: 2, generatedAt: '2026-12-01', plugins: [entry('acme.old', 'acme/old')] },
      [releaseUrl('acme/old')]: { ...release('acme.old'), maxCoreVersion: '0.98.0' },
    });
    const [old] = await market.load();
    expect(old?.installable).toBe(false);
    expect(actionTooltip(old!)).toBe('This build does not offer the API this plugin needs');
  });
});

describe('installing theme packs', () => {
  const theme = { ...release('acme.dusk'), theme: { name: 'Dusk' } };

  it('installs from a typed repository with the release id and version', async () => {
    const { market, installs } = rig({ [releaseUrl('acme/dusk')]: theme });
    await expect(market.installThemeFromRepository('https://code.test/acme/dusk/tree/main')).resolves.toBe(true);
    expect(installs).toEqual([
      { packageBase64: 'AQID', expectedId: 'acme.dusk', expectedVersion: '1.0.0' },
      { installPath: '/p/acme.dusk', downloadUrl: releaseUrl('acme/dusk', 'acme.dusk.zip'), official: false, themeOnly: true },
    ]);
  });

  it.each([
    ['nope', {}, NOT_A_REPOSITORY],
    ['acme/dusk', { [releaseUrl('acme/dusk')]: { ...theme, id: 'x'.repeat(65) } }, 'plugin.json has an invalid id'],
    ['acme/dusk', { [releaseUrl('acme/dusk')]: release('acme.dusk') }, 'That release is not a theme pack.'],
    ['acme/dusk', { [releaseUrl('acme/dusk')]: { ...theme, minCoreVersion: '9.0.0' } }, 'This theme needs a different version of Corvane.'],
  ])('refuses %s before downloading a package: %#', async (text, files, message) => {
    const { market, installs } = rig(files);
    await expect(market.installThemeFromRepository(text)).rejects.toThrow(message);
    expect(installs).toEqual([]);
  });
});

describe('the page download', () => {
  const response = (body: string, status = 200, headers: Record<string, string> = {}) =>
    new Response(body, { status, headers });

  it.each([
    ['a failing status', response('', 503), 'http://updates.test/x returned 503'],
    ['a declared length over the limit', response('12', 200, { 'content-length': '99' }), TOO_LARGE],
    ['a body that grows past the limit', response('x'.repeat(20)), TOO_LARGE],
  ])('refuses %s', async (_, answer, message) => {
    const download = marketDownloader({ addresses: () => ({ codeHost: 'code.test', languageCatalogue: '' }), fetch: async () => answer });
    await expect(download.bytes('http://updates.test/x', 10)).rejects.toThrow(message);
  });

  it('sends code-host addresses to the back end and the rest to the page', async () => {
    const seen: string[] = [];
    const download = marketDownloader({
      addresses: () => ({ codeHost: 'code.test', languageCatalogue: 'https://updates.test/languages/index.json' }),
      backend: async (url) => (seen.push(`backend ${url}`), btoa('{"a":1}')),
      fetch: async (url) => (seen.push(`page ${url}`), response('{"b":2}')),
    });
    expect(await download.json('https://CODE.test/a/b', 10)).toEqual({ a: 1 });
    expect(await download.json('https://updates.test/languages/index.json', 10)).toEqual({ a: 1 });
    expect(await download.json('http://updates.test/themes/index.json', 10)).toEqual({ b: 2 });
    expect(seen).toEqual([
      'backend https://CODE.test/a/b',
      'backend https://updates.test/languages/index.json',
      'page http://updates.test/themes/index.json',
    ]);
  });
});
