import { describe, expect, it } from 'vitest';

import { compareVersions, isNotFound, offers, readRepository, validateCatalogue, type CatalogueEntry } from '../../settings/languages/catalogue';

const HOST = 'github.com';

describe('repository field', () => {
  it.each([
    ['https://github.com/a/b.git/', { owner: 'a', name: 'b' }],
    ['  a/b  ', { owner: 'a', name: 'b' }],
    ['someone/corvane-german', { owner: 'someone', name: 'corvane-german' }],
    ['https://GitHub.com/Some_One/pack.v2///', { owner: 'Some_One', name: 'pack.v2' }],
    ['a/..', null],
    ['./b', null],
    ['a/b/c', null],
    ['a b', null],
    ['a/b c', null],
    ['https://gitlab.com/a/b', null],
    ['https://github.com/a/b/releases', null],
    ['https://github.com/a/b?tab=x', null],
    ['', null],
  ])('%j reads as %j', (text, repo) => {
    expect(readRepository(text, HOST)).toEqual(repo);
  });
});

function entry(fields: Record<string, unknown>): Record<string, unknown> {
  return { locale: 'de', name: 'Deutsch', author: 'Anna', repo: 'anna/corvane-de', version: '1.0.0', description: 'German', ...fields };
}

function catalogue(...languages: unknown[]): unknown {
  return { schemaVersion: 1, languages };
}

describe('language catalogue', () => {
  it.each([
    [[1, 2], 'the language catalogue is not an object'],
    ['text', 'the language catalogue is not an object'],
    [null, 'the language catalogue is not an object'],
    [{ schemaVersion: 2, languages: [] }, 'unsupported language catalogue schema'],
    [{ languages: [] }, 'unsupported language catalogue schema'],
    [{ schemaVersion: 1 }, 'the language catalogue has no languages list'],
    [{ schemaVersion: 1, languages: {} }, 'the language catalogue has no languages list'],
  ])('%j is refused: %s', (value, error) => {
    expect(validateCatalogue(value, HOST)).toEqual({ ok: false, error });
  });

  it('skips entries that do not hold up, keeps the first of a locale', () => {
    const result = validateCatalogue(
      catalogue(
        entry({ locale: 'EN' }),
        entry({ locale: 'en' }),
        entry({ locale: 'x'.repeat(13) }),
        entry({ locale: 'pt_BR' }),
        entry({ name: 'n'.repeat(61) }),
        entry({ name: '   ' }),
        entry({ author: '' }),
        entry({ repo: 'a/b/c' }),
        entry({ repo: 7 }),
        'not an entry',
        entry({ locale: 'de', name: 'n'.repeat(60) }),
        entry({ locale: 'de', name: 'Second' }),
        entry({ locale: 'pt-BR', version: 'v1', description: 'd'.repeat(400) }),
        entry({ locale: 'fr', version: '1.2.3.4', repo: 'https://github.com/b/fr.git' }),
      ),
      HOST,
    );
    expect(result.ok).toBe(true);
    const entries = (result as { entries: CatalogueEntry[] }).entries;
    expect(entries.map((e) => [e.locale, e.version])).toEqual([
      ['de', '1.0.0'],
      ['pt-BR', null],
      ['fr', '1.2.3.4'],
    ]);
    expect(entries[0]!.name).toHaveLength(60);
    expect(entries[1]!.description).toHaveLength(300);
    expect(entries[2]!.repo).toEqual({ owner: 'b', name: 'fr' });
  });

  it('a 404 counts as an empty catalogue; other failures do not', () => {
    expect(isNotFound('https://u.test/languages/index.json returned 404 Not Found')).toBe(true);
    expect(isNotFound('https://u.test/languages/index.json returned 500 Internal Server Error')).toBe(false);
    expect(isNotFound('could not fetch https://u.test/404: timeout')).toBe(false);
  });
});

describe('versions and offers', () => {
  it.each([
    ['1.2.3', '1.2.3', 0],
    ['1.10.0', '1.9.9', 1],
    ['2.0.0-beta.2', '2.0.0-beta.10', -1],
    ['2.0.0-rc.1', '2.0.0', -1],
    ['2.0.0-alpha', '2.0.0-1', 1],
    ['1.2.3.4', '1.2.3', null],
    ['v1', '1.0.0', null],
  ])('%s against %s → %s', (a, b, order) => {
    expect(compareVersions(a, b)).toBe(order);
  });

  it('offers what is not installed, and an update only for a comparable greater version', () => {
    const result = validateCatalogue(
      catalogue(
        entry({ locale: 'de', version: '1.1.0' }),
        entry({ locale: 'fr', version: '1.2.3.4' }),
        entry({ locale: 'it', version: '1.0.0' }),
        entry({ locale: 'es', version: null }),
        entry({ locale: 'cs', version: '3.0.0' }),
      ),
      HOST,
    ) as { entries: CatalogueEntry[] };
    const installed = [
      { locale: 'de', version: '1.0.0' },
      { locale: 'fr', version: '1.0.0' },
      { locale: 'it', version: '1.0.0' },
      { locale: 'es', version: '1.0.0' },
    ];
    expect(offers(result.entries, installed).map((o) => [o.entry.locale, o.action])).toEqual([
      ['de', 'update'],
      ['cs', 'install'],
    ]);
    const fresh = offers(result.entries, []);
    expect(fresh.find((o) => o.entry.locale === 'fr')?.action).toBe('install');
  });
});
