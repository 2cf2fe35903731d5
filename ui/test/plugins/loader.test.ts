import { describe, expect, it } from 'vitest';
import { loadPluginPackage, type PluginFileReader } from '../../plugins/loader';

const manifest = { id: 'acme.tool', name: 'Tool', version: '1.0.0', apiVersion: '1.29' };

// Files by full path; every read is recorded.
function reader(files: Record<string, string>): PluginFileReader & { reads: string[] } {
  const reads: string[] = [];
  return {
    reads,
    async readText(_pluginId, path) {
      reads.push(path);
      if (!Object.hasOwn(files, path)) {
        throw new Error(`cannot access ${path}`);
      }
      return files[path];
    },
  };
}

function packageFiles(json: Record<string, unknown>, extra: Record<string, string> = {}): Record<string, string> {
  const files: Record<string, string> = { '/p/plugin.json': JSON.stringify(json) };
  for (const [path, text] of Object.entries(extra)) {
    files[`/p/${path}`] = text;
  }
  return files;
}

const codeOf = (codeManifest: Record<string, unknown>, exportName = 'default') =>
  `const plugin = { manifest: ${JSON.stringify(codeManifest)}, onload(context) { globalThis.loadedWith = context; } };\n` +
  (exportName === 'default' ? 'export default plugin;' : `export { plugin as ${exportName} };`);

describe('code packages', () => {
  it('loads styles in order, translations and the plugin, which carries the plugin.json manifest', async () => {
    const json = { ...manifest, entry: 'main.js', styles: ['b.css', 'a.CSS'], locales: { pl: 'pl.json' }, permissions: ['network'] };
    const files = packageFiles(json, {
      'main.js': codeOf({ ...manifest, name: 'Other', permissions: [] }, 'plugin'),
      'b.css': 'b{}',
      'a.CSS': 'a{}',
      'pl.json': JSON.stringify({ strings: { Open: 'Otwórz', long: 'x'.repeat(301), ['k'.repeat(301)]: 'v', '': 'empty', n: 1 } }),
    });
    const loaded = await loadPluginPackage('/p/', reader(files), true);
    expect(loaded.styles).toEqual([
      { path: 'b.css', css: 'b{}' },
      { path: 'a.CSS', css: 'a{}' },
    ]);
    expect(loaded.locales).toEqual({ pl: { Open: 'Otwórz' } });
    expect(loaded.plugin?.manifest).toEqual(json);
    expect(loaded).toMatchObject({ manifest: json, source: 'local-file', verified: true });
  });

  it('reads the files at once but imports the module only once the caller is ready', async () => {
    const files = packageFiles({ ...manifest, entry: 'main.js', styles: ['a.css'] }, { 'a.css': 'a{}' });
    const source = `data:text/javascript,${encodeURIComponent(codeOf(manifest))}`;
    const recorded = reader(files);
    const urls: string[] = [];
    let ready: () => void = () => undefined;
    const loading = loadPluginPackage('/p', { ...recorded, scriptUrl: (_id, path) => (urls.push(path), source) }, true, new Promise<void>((resolve) => (ready = resolve)));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect([recorded.reads, urls]).toEqual([['/p/plugin.json', '/p/a.css'], []]);
    ready();
    expect((await loading).plugin?.manifest.id).toBe('acme.tool');
    expect(urls).toEqual(['/p/main.js']);
  });

  it('imports from the reader\'s script URL when it gives one', async () => {
    const files = packageFiles({ ...manifest, entry: 'main.js' });
    const source = `data:text/javascript,${encodeURIComponent(codeOf(manifest))}`;
    const urls: string[] = [];
    const withUrls = { ...reader(files), scriptUrl: (_id: string, path: string) => (urls.push(path), source) };
    const loaded = await loadPluginPackage('/p', withUrls, false);
    expect(urls).toEqual(['/p/main.js']);
    expect(loaded.plugin?.manifest.id).toBe('acme.tool');
  });

  it.each([
    ['a version that differs', codeOf({ ...manifest, version: '1.0.1' }), 'plugin entry manifest does not match plugin.json: acme.tool'],
    ['no usable export', 'export const other = 1;', 'plugin entry exports neither default nor plugin: acme.tool'],
    ['no onload', `export default { manifest: ${JSON.stringify(manifest)} };`, 'plugin entry must export a manifest alongside onload: acme.tool (main.js)'],
    ['an invalid code manifest', codeOf({ ...manifest, permissions: ['root'] }), 'Unknown permission: root'],
  ])('refuses %s', async (_case, code, message) => {
    const files = packageFiles({ ...manifest, entry: 'main.js' }, { 'main.js': code });
    await expect(loadPluginPackage('/p', reader(files), true)).rejects.toThrow(message);
  });

  it.each(['../main.js', '/main.js', 'lib//main.js', 'c:main.js'])('refuses the entry %j before reading anything else', async (entry) => {
    const files = packageFiles({ ...manifest, entry, styles: ['a.css'] }, { 'a.css': '' });
    const read = reader(files);
    await expect(loadPluginPackage('/p', read, true)).rejects.toThrow(
      'plugin path must stay inside package: safe relative path required for acme.tool',
    );
    expect(read.reads).toEqual(['/p/plugin.json']);
  });
});

describe('package checks', () => {
  const locales = (count: number) => Object.fromEntries(Array.from({ length: count }, (_, i) => [`l${i}`, `l${i}.json`]));
  it.each([
    [{ styles: Array(17).fill('a.css') }, 'plugin declares too many stylesheets (17 > 16): acme.tool'],
    [{ styles: ['../a.css'] }, 'plugin path must stay inside package: ../a.css'],
    [{ styles: ['a.txt'] }, 'plugin stylesheets must be .css files: a.txt'],
    [{ styles: ['a.css'], locales: locales(25) }, 'plugin declares too many locales (25 > 24): acme.tool'],
    [{ styles: ['a.css'], locales: { 'pl_PL': 'pl.json' } }, 'plugin declares an unusable language tag: pl_PL'],
    [{ styles: ['a.css'], locales: { pl: 'pl.txt' } }, 'plugin locales must be .json files inside the package: pl.txt'],
    [{ styles: ['a.css'], locales: { pl: 'bad.json' } }, 'plugin locale has no strings object: bad.json'],
    [{}, 'plugin declares neither entry nor styles: acme.tool'],
  ])('%#: %s', async (extra, message) => {
    const files = packageFiles({ ...manifest, ...extra }, { 'a.css': '', 'bad.json': '{"strings":[]}' });
    await expect(loadPluginPackage('/p', reader(files), true)).rejects.toThrow(message);
  });

  it('reports the style sheet before the entry when both fail, whichever settles first', async () => {
    const files = packageFiles({ ...manifest, entry: 'main.js', styles: ['gone.css'] }, { 'main.js': 'export const other = 1;' });
    await expect(loadPluginPackage('/p', reader(files), true)).rejects.toThrow('cannot access /p/gone.css');
  });

  it('loads a code-free package and passes JSON errors through', async () => {
    const loaded = await loadPluginPackage('/p', reader(packageFiles({ ...manifest, styles: ['a.css'] }, { 'a.css': 'x{}' })), true);
    expect(loaded.plugin).toBeUndefined();
    expect(loaded.styles).toEqual([{ path: 'a.css', css: 'x{}' }]);
    await expect(loadPluginPackage('/p', reader({ '/p/plugin.json': '{' }), true)).rejects.toThrow(SyntaxError);
  });
});
