import { describe, expect, it } from 'vitest';
import {
  isCompatible,
  isOfficialReleaseUrl,
  readReleaseManifest,
  validatePluginCatalogue,
  validateThemeCatalogue,
  type ReleaseManifest,
} from '../../../plugins/market/catalogue';
import { marketEntry } from '../../../plugins/market/market';
import { readRepository } from '../../../plugins/market/repository';

const ENTRY = {
  id: 'acme.tool',
  name: 'Tool',
  author: 'Acme',
  description: 'Does things',
  repo: 'acme/tool',
  minCoreVersion: '0.90.0',
  apiVersion: '1.2',
};
const catalogue = (extra: Record<string, unknown> = {}, entry: Record<string, unknown> = {}) => ({
  schemaVersion: 2,
  generatedAt: '2026-12-01T10:00:00Z',
  plugins: [{ ...ENTRY, ...entry }],
  ...extra,
});

describe('plugin catalogue', () => {
  it('reads a valid catalogue', () => {
    expect(validatePluginCatalogue(catalogue())).toEqual([ENTRY]);
  });

  it.each([
    [catalogue({ mirror: 'x', other: 1 }), 'catalog has unexpected fields: mirror, other'],
    [catalogue({ schemaVersion: 1 }), 'unsupported plugin catalog schema'],
    [[], 'unsupported plugin catalog schema'],
    [catalogue({ generatedAt: '' }), 'generatedAt must be a non-empty string'],
    [catalogue({ generatedAt: 'last week' }), 'generatedAt must be an ISO date'],
    [catalogue({ plugins: {} }), 'catalog.plugins must be an array'],
    [catalogue({ plugins: ['x'] }), 'catalog.plugins entries must be objects'],
    [catalogue({}, { homepage: 'x' }), 'catalog entry has unexpected fields: homepage'],
    [catalogue({}, { id: 7 }), 'entry.id must be a non-empty string'],
    [catalogue({}, { id: 'Acme.Tool' }), 'invalid entry.id: Acme.Tool'],
    [catalogue({ plugins: [ENTRY, ENTRY] }), 'duplicate catalog entry: acme.tool'],
    [catalogue({}, { name: '  ' }), 'entry.name must not be empty'],
    [catalogue({}, { author: ' ' }), 'entry.author must not be empty'],
    [catalogue({}, { author: '' }), 'entry.author must be a non-empty string'],
    [catalogue({}, { description: null }), 'entry.description must be a string'],
    [catalogue({}, { repo: 'acme' }), 'entry.repo must be "owner/name": acme'],
    [catalogue({}, { repo: 'acme/..' }), 'entry.repo must not contain "." or ".." path segments: acme/..'],
    [catalogue({}, { minCoreVersion: '1.0' }), 'entry.minCoreVersion must be x.y.z: 1.0'],
    [catalogue({}, { apiVersion: '1' }), 'entry.apiVersion must be major.minor: 1'],
  ])('%# fails with “%s”', (value, message) => {
    expect(() => validatePluginCatalogue(value)).toThrow(message);
  });
});

describe('theme catalogue', () => {
  const theme = (id: string, extra: Record<string, unknown> = {}) => ({ id, name: id, author: 'a', repo: `a/${id}`, ...extra });

  it('keeps the usable entries and skips the rest silently', () => {
    const entries = validateThemeCatalogue(
      {
        schemaVersion: 1,
        themes: [
          theme('dusk', { description: 'd'.repeat(400) }),
          theme('x'.repeat(65)),
          theme('x'.repeat(64), { name: 'Long id' }),
          theme('dusk'),
          theme('Bad_Id'),
          theme('noname', { name: ' ' }),
          theme('badrepo', { repo: 'a/b/c' }),
        ],
      },
      'github.com',
    );
    expect(entries.map((entry) => entry.id)).toEqual(['dusk', 'x'.repeat(64)]);
    expect(entries[0]?.description).toHaveLength(300);
    expect(entries[0]?.repo).toEqual({ owner: 'a', name: 'dusk' });
  });

  it.each([
    [null, 'the theme catalogue is not an object'],
    [{ schemaVersion: 2, themes: [] }, 'unsupported theme catalogue schema'],
    [{ schemaVersion: 1 }, 'the theme catalogue has no themes list'],
  ])('%# fails with “%s”', (value, message) => {
    expect(() => validateThemeCatalogue(value, 'github.com')).toThrow(message);
  });
});

const RELEASE = { id: 'acme.tool', version: '1.0.0', apiVersion: '1.2', minCoreVersion: '0.90.0' };

describe('release manifest and compatibility', () => {
  it.each([
    ['a list', [], 'plugin.json is not an object'],
    ['no apiVersion', { ...RELEASE, apiVersion: '' }, 'plugin.json is missing apiVersion'],
    ['another id', { ...RELEASE, id: 'acme.other' }, 'the GitHub release and the catalog entry name different plugin ids'],
    ['a loose version', { ...RELEASE, version: 'v1' }, 'plugin.json version is not a semantic version: v1'],
  ])('refuses %s', (_, value, message) => {
    expect(() => readReleaseManifest(value, 'acme.tool')).toThrow(message);
  });

  it('keeps at most 32 permissions and 20 hosts, text only', () => {
    const release = readReleaseManifest({
      ...RELEASE,
      theme: { name: 'T' },
      permissions: [1, ...Array.from({ length: 40 }, (_, i) => `p${i}`)],
      networkHosts: Array.from({ length: 25 }, (_, i) => `h${i}.test`),
    });
    expect(release.isTheme).toBe(true);
    expect(release.permissions).toHaveLength(32);
    expect(release.permissions[0]).toBe('p0');
    expect(release.networkHosts).toHaveLength(20);
  });

  it.each([
    [{}, true],
    [{ maxCoreVersion: '0.98.0' }, false],
    [{ maxCoreVersion: '0.99.0' }, true],
    [{ minCoreVersion: '0.99.1' }, false],
    [{ apiVersion: '2.0' }, false],
    [{ apiVersion: '1.30' }, false],
  ])('%o is compatible: %s', (change, compatible) => {
    expect(isCompatible(readReleaseManifest({ ...RELEASE, ...change }))).toBe(compatible);
  });
});

describe('market entry', () => {
  const base = { id: 'acme.tool', name: 'Tool', author: 'Acme', description: '' };
  const release = (version: string): ReleaseManifest => readReleaseManifest({ ...RELEASE, version });

  it.each([
    ['not installed', '1.0.0', null, { actionLabel: 'Install', installable: true, upToDate: false, isNewer: false }],
    ['a pre-release of the installed version', '1.0.0-rc.1', '1.0.0', { actionLabel: 'Installed', installable: false, upToDate: true }],
    ['a newer release', '1.1.0', '1.0.0', { actionLabel: 'Update', installable: true, isNewer: true }],
  ])('%s', (_, version, installed, expected) => {
    expect(marketEntry(base, release(version), 'z', installed, false)).toMatchObject(expected);
  });

  it('a failed read keeps the problem and is not installable', () => {
    expect(marketEntry(base, { problem: 'boom' }, 'z', '1.0.0', false)).toMatchObject({
      problem: 'boom',
      release: null,
      zipUrl: null,
      installable: false,
      compatible: false,
      actionLabel: 'Installed',
    });
  });
});

describe('official release addresses', () => {
  it.each([
    ['https://github.com/corvane/tool/releases/latest/download/acme.tool.zip', true],
    ['https://github.com/CORVANE/tool/releases/download/v1.0.0/acme.tool.zip', true],
    ['https://GitHub.com/corvane/tool/releases/latest/download/x.zip', true],
    ['http://github.com/corvane/tool/releases/latest/download/x.zip', false],
    ['https://github.com/someone/tool/releases/latest/download/x.zip', false],
    ['https://evil.test/corvane/tool/releases/latest/download/x.zip', false],
    ['https://github.com/corvane/tool/releases/latest/download/x/y.zip', false],
    ['https://github.com/corvane/tool/tags/latest/download/x.zip', false],
    ['https://github.com/corvane//releases/latest/download/x.zip', false],
  ])('%s → %s', (url, official) => {
    expect(isOfficialReleaseUrl(url, 'github.com', ['corvane'])).toBe(official);
  });
});

describe('repository input', () => {
  it.each([
    ['acme/dusk', { owner: 'acme', name: 'dusk' }],
    ['  acme/dusk.git/ ', { owner: 'acme', name: 'dusk' }],
    ['https://github.com/acme/dusk', { owner: 'acme', name: 'dusk' }],
    ['https://github.com/acme/dusk/tree/main/themes', { owner: 'acme', name: 'dusk' }],
    ['https://github.com/acme/dusk.git', { owner: 'acme', name: 'dusk' }],
    ['https://gitlab.com/acme/dusk', null],
    ['acme', null],
    ['acme/dusk/more', null],
    ['../dusk', null],
  ])('%s', (text, repo) => {
    expect(readRepository(text, 'github.com', { morePath: true })).toEqual(repo);
  });

  it('the language screen still wants the repository itself', () => {
    expect(readRepository('https://github.com/acme/dusk/tree/main', 'github.com')).toBeNull();
  });
});
