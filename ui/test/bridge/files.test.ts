import { afterEach, describe, expect, it } from 'vitest';

import { useTransport } from '../../bridge';
import { coreLocalPluginFileReader } from '../../bridge/core';
import { convertFileSrc } from '../../bridge/platform';
import { fakeBridge } from '../fake_bridge';

afterEach(() => useTransport(null));

// What the shell's scheme handlers do with the URL's path: strip the leading
// slashes and percent-decode.
const servedPath = (url: string) => decodeURIComponent(new URL(url).pathname.replace(/^\/+/, ''));

describe('file path to URL', () => {
  it.each([
    ['/home/u/.local/share/com.corvane.app/media/0f8b6c1e-2d3a-4b5c-9d7e-1a2b3c4d5e6f.png', 'asset', 'asset://localhost/%2Fhome%2Fu%2F.local%2Fshare%2Fcom.corvane.app%2Fmedia%2F0f8b6c1e-2d3a-4b5c-9d7e-1a2b3c4d5e6f.png'],
    ['/tmp/my plugins/a#b?c%d/main.js', 'plugin', 'plugin://localhost/%2Ftmp%2Fmy%20plugins%2Fa%23b%3Fc%25d%2Fmain.js'],
    ['/tmp/Ünïcødé/ø.mjs', 'plugin', 'plugin://localhost/%2Ftmp%2F%C3%9Cn%C3%AFc%C3%B8d%C3%A9%2F%C3%B8.mjs'],
  ] as const)('%s → %s URL', (path, scheme, url) => {
    expect(convertFileSrc(path, scheme)).toBe(url);
    // Nothing of the path leaks into the query or fragment.
    const parsed = new URL(url);
    expect(parsed.search + parsed.hash).toBe('');
    expect(servedPath(url)).toBe(path);
  });

  it('defaults to the asset scheme', () => {
    expect(convertFileSrc('/m/a.png')).toBe('asset://localhost/%2Fm%2Fa.png');
  });
});

describe('local plugin file reader', () => {
  it('gives each script load its own URL, with forward slashes', () => {
    const first = coreLocalPluginFileReader.scriptUrl('p', 'C:\\plugins\\p\\main.js');
    const second = coreLocalPluginFileReader.scriptUrl('p', 'C:\\plugins\\p\\main.js');
    const pattern = /^plugin:\/\/localhost\/C%3A%2Fplugins%2Fp%2Fmain\.js\?reload=(\d+)-(\d+)$/;
    const [, t1, n1] = pattern.exec(first) ?? [];
    const [, , n2] = pattern.exec(second) ?? [];
    expect(Math.abs(Number(t1) - Date.now())).toBeLessThan(5000);
    expect(Number(n2)).toBe(Number(n1) + 1);
  });

  it.each([
    [{ kind: 'text', content: 'export default {}', truncated: false }, 'export default {}'],
    [{ kind: 'text', content: 'export de', truncated: true }, null],
    [{ kind: 'binary', content: '', truncated: false }, null],
    [{ kind: 'text', content: 'x' }, null],
  ])('reads %j as complete text: %j', async (preview, text) => {
    const bridge = fakeBridge({ read_file_preview: () => preview });
    const read = coreLocalPluginFileReader.readText('p', '/plugins/p/main.js');
    if (text === null) {
      await expect(read).rejects.toThrow(/^plugin file is not a complete text file: \/plugins\/p\/main\.js$/);
    } else {
      await expect(read).resolves.toBe(text);
    }
    expect(bridge.callsOf('read_file_preview')).toEqual([{ path: '/plugins/p/main.js', maxBytes: 2 * 1024 * 1024 }]);
  });

  it('passes the preview command error on unchanged', async () => {
    fakeBridge({
      read_file_preview: () => {
        throw new Error('path is outside the linked folders');
      },
    });
    await expect(coreLocalPluginFileReader.readText('p', '/x.js')).rejects.toBe('path is outside the linked folders');
  });
});
