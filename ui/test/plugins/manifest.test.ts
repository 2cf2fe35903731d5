import { describe, expect, it } from 'vitest';
import {
  isApiVersionCompatible,
  isNetworkHostPattern,
  isSafeRelativePath,
  pathInside,
  PluginManifestError,
  validatePluginManifest,
} from '../../plugins/manifest';

const base = { id: 'acme.tool', name: 'Tool', version: '1.0.0', apiVersion: '1.29' };

function failure(manifest: unknown): { name: string; message: string; manifestId: string } | null {
  try {
    validatePluginManifest(manifest);
    return null;
  } catch (error) {
    const e = error as PluginManifestError;
    return { name: e.name, message: e.message, manifestId: e.manifestId };
  }
}

describe('API versions', () => {
  it.each([
    ['0.1', true],
    ['1.29', true],
    ['1.29.7', true],
    ['1', true],
    [' 1.2 ', true],
    ['1.30', false],
    ['2.0', false],
    ['1.x', false],
    ['-1.0', false],
    ['', false],
  ])('%j on the 1.29 host: %s', (declared, ok) => {
    expect(isApiVersionCompatible(declared)).toBe(ok);
  });

  it('lets 0.x run only on a 1.x host', () => {
    expect(isApiVersionCompatible('0.5', '2.0')).toBe(false);
  });
});

describe('host patterns', () => {
  it.each([
    ['*.example.org', true],
    ['example.org', true],
    ['a-b.example.co', true],
    ['Example.org', false],
    ['localhost', false],
    ['10.0.0.1', false],
    ['example.123', false],
    ['-a.example.org', false],
    ['*.*.example.org', false],
    [`${'a'.repeat(250)}.org`, false],
    [42, false],
  ])('%j: %s', (pattern, ok) => {
    expect(isNetworkHostPattern(pattern)).toBe(ok);
  });
});

describe('safe relative paths', () => {
  it.each([
    ['main.js', true],
    ['lib\\main.js', true],
    ['a/b/c.css', true],
    ['', false],
    ['/etc/passwd', false],
    ['\\main.js', false],
    ['../main.js', false],
    ['a/../../b', false],
    ['a//b', false],
    ['./a', false],
    ['c:/main.js', false],
    ['a\0b', false],
  ])('%j: %s', (path, ok) => {
    expect(isSafeRelativePath(path)).toBe(ok);
  });

  it('joins inside the directory and refuses a climb', () => {
    expect(pathInside('/p/x/', 'lib\\a.js')).toBe('/p/x/lib/a.js');
    expect(pathInside('C:\\p\\x\\', 'a.js')).toBe('C:\\p\\x/a.js');
    expect(() => pathInside('/p', '../a.js')).toThrow('plugin path must stay inside its directory: ../a.js');
  });
});

describe('validation', () => {
  it('accepts a complete manifest and retired permissions', () => {
    expect(failure({ ...base, permissions: ['files.private', 'network'], networkHosts: ['*.example.org'] })).toBeNull();
  });

  // Each case also breaks every later rule, so only the order picks the message.
  const theme = { name: 'Dusk', mode: 'dark' };
  it.each([
    [{ ...base, id: 'Acme', name: '' }, 'Invalid plugin id: Acme'],
    [{ ...base, name: ' ', apiVersion: '9.0' }, 'Incomplete manifest: acme.tool'],
    [{ ...base, apiVersion: '1.30', permissions: ['root'] }, 'Plugin acme.tool needs API 1.30; this host offers 1.29'],
    [{ ...base, permissions: ['data.read', 'root'], sync: 'x' }, 'Unknown permission: root'],
    [
      { ...base, networkHosts: ['localhost'], sync: 'x' },
      'networkHosts must be up to 20 host names like "example.org" or "*.example.org": acme.tool',
    ],
    [{ ...base, networkHosts: Array(21).fill('example.org'), permissions: ['network'] }, 'networkHosts must be up to 20 host names like "example.org" or "*.example.org": acme.tool'],
    [{ ...base, networkHosts: ['example.org'], sync: 'x' }, 'networkHosts needs the network permission: acme.tool'],
    [{ ...base, sync: 'x', theme: 1 }, 'Unknown sync mode: x'],
    [{ ...base, theme: 'dark', guide: 1 }, 'theme must be an object: acme.tool'],
    [{ ...base, theme: { name: 'x'.repeat(61), mode: 'dark' } }, 'theme.name must be 1-60 characters: acme.tool'],
    [{ ...base, theme: { name: 'Dusk', mode: 'grey' } }, 'theme.mode must be "light" or "dark": acme.tool'],
    [{ ...base, theme: { ...theme, description: 'x'.repeat(301) } }, 'theme.description must be up to 300 characters: acme.tool'],
    [{ ...base, theme, entry: 'main.js', styles: ['a.css'] }, 'a theme pack cannot contain code (entry): acme.tool'],
    [{ ...base, theme, guide: 1 }, 'a theme pack must declare styles: acme.tool'],
    [{ ...base, guide: 1 }, 'guide must be a markdown string: acme.tool'],
    [{ ...base, guide: 'x'.repeat(20_001) }, 'guide is over 20 000 characters: acme.tool'],
  ])('%#: %s', (manifest, message) => {
    expect(failure(manifest)).toEqual({ name: 'PluginManifestError', message, manifestId: (manifest as { id: string }).id });
  });
});
