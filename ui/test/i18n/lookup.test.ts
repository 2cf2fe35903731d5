// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';

type I18n = typeof import('../../i18n');
type Fake = typeof import('../fake_bridge');

let i18n: I18n;
let fake: Fake;

// Each test gets fresh module state (no packs loaded yet) and empty storage.
beforeEach(async () => {
  vi.restoreAllMocks();
  localStorage.clear();
  vi.resetModules();
  i18n = await import('../../i18n');
  fake = await import('../fake_bridge');
});

function useLanguage(code: string, mirror?: unknown): void {
  localStorage.setItem('corvane-language', code);
  if (mirror !== undefined) {
    localStorage.setItem('corvane-locale-mirror', typeof mirror === 'string' ? mirror : JSON.stringify(mirror));
  }
  i18n.notifyPreferences();
}

describe('core lookup', () => {
  it.each([
    ['pl', '{count} items moved to the trash.', { count: 3 }, 'Przeniesiono do kosza 3 elementy.'],
    ['pl', '{count} items moved to the trash.', { count: 22 }, 'Przeniesiono do kosza 22 elementy.'],
    ['pl', '{count} items moved to the trash.', { count: 5 }, 'Przeniesiono do kosza 5 elementów.'],
    ['pl', '{count} items moved to the trash.', { count: 1 }, 'Przeniesiono do kosza 1 element.'],
    ['pl', '{count} items moved to the trash.', { count: 1.5 }, 'Przeniesiono do kosza 1.5 elementu.'],
    ['en', '{count} items moved to the trash.', { count: 1 }, '1 item moved to the trash.'],
    ['en', '{count} items moved to the trash.', { count: 0 }, '0 items moved to the trash.'],
    // A plural entry without a numeric count does not apply: the key is used.
    ['pl', '{count} items', undefined, '{count} items'],
    ['pl', '{count} items', { count: '3' }, '3 items'],
    // Never translated, whatever the language.
    ['pl', 'Cancel', undefined, 'Cancel'],
    ['pl', 'Install .zip', undefined, 'Install .zip'],
    // Placeholders without a value stay as written.
    ['en', '{name} contains {count} items.', { count: 2 }, '{name} contains 2 items.'],
    ['pl', '{name} contains {count} items.', { count: 4, name: 'Dom' }, 'Dom zawiera 4 elementy.'],
    ['en', 'Hello {who} and { spaced } {who}', { who: 0 }, 'Hello 0 and { spaced } 0'],
    ['pl', 'A text no catalogue has', undefined, 'A text no catalogue has'],
    ['pl', 'constructor', undefined, 'constructor'],
    ['pl', 'Quit', undefined, 'Zakończ'],
  ])('%s: %s %j', (language, text, values, expected) => {
    useLanguage(language);
    expect(i18n.t(text, values)).toBe(expected);
  });

  it('keeps a never-translated text even when a pack maps it', () => {
    useLanguage('de', { de: { Cancel: 'Abbrechen', Quit: 'Beenden' } });
    expect([i18n.t('Cancel'), i18n.t('Quit')]).toEqual(['Cancel', 'Beenden']);
  });

  it('prefers the mirrored pack over the built-in catalogue, then falls through', () => {
    useLanguage('pl', { pl: { Quit: 'Wyjdź', '{count} words': { many: '{count} wyrazów' } } });
    expect(i18n.t('Quit')).toBe('Wyjdź');
    // many is taken for 5; for 1 the pack's object lacks one/other but has many.
    expect(i18n.t('{count} words', { count: 5 })).toBe('5 wyrazów');
    expect(i18n.t('{count} words', { count: 1 })).toBe('1 wyrazów');
    expect(i18n.t('Close')).toBe('Zamknij');
  });

  it('re-reads the language on corvane:preferences and sets the document language', () => {
    useLanguage('pl');
    expect(i18n.t('Quit')).toBe('Zakończ');
    expect(document.documentElement.lang).toBe('pl');
    localStorage.setItem('corvane-language', 'en');
    expect(i18n.t('Quit')).toBe('Zakończ');
    window.dispatchEvent(new Event('corvane:preferences'));
    expect(i18n.t('Quit')).toBe('Quit');
    expect(document.documentElement.lang).toBe('en');
  });
});

describe('stored language and mirror', () => {
  it.each([
    ['not JSON', '{"de": {"Quit": '],
    ['an array', '[{"Quit": "Beenden"}]'],
    ['a text', '"de"'],
    ['null', 'null'],
    ['strings that are not an object', '{"de": "Beenden"}'],
  ])('a mirror that is %s counts as empty', (_, raw) => {
    useLanguage('de', raw);
    expect(i18n.interfaceLanguage()).toBe('en');
    expect(i18n.t('Quit')).toBe('Quit');
  });

  it('takes a pack language only while its strings are mirrored', () => {
    useLanguage('de', { de: { Quit: 'Beenden' }, fr: 7 });
    expect([i18n.interfaceLanguage(), i18n.t('Quit')]).toEqual(['de', 'Beenden']);
    useLanguage('fr');
    expect(i18n.interfaceLanguage()).toBe('en');
    useLanguage('xx');
    expect(i18n.interfaceLanguage()).toBe('en');
  });

  it('falls back to English when storage throws', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('SecurityError');
    });
    i18n.notifyPreferences();
    expect(i18n.interfaceLanguage()).toBe('en');
    expect(i18n.dateLocale()).toBe('en-GB');
    expect(i18n.t('{count} items', { count: 1 })).toBe('1 item');
  });

  it.each([
    ['pl', 'pl-PL'],
    ['en', 'en-GB'],
    ['de', 'de'],
    ['12345', 'en-GB'],
  ])('date locale of %s is %s', (language, expected) => {
    expect(i18n.dateLocaleFor(language)).toBe(expected);
  });
});

describe('language packs', () => {
  const german = {
    locale: 'de',
    name: 'Deutsch',
    version: '1.0.0',
    author: 'someone',
    strings: {
      app: { Quit: 'Beenden', Search: 'Suchen', Open: 'Öffnen' },
      'acme.tool': { Search: 'Werkzeugsuche' },
      'acme.bad': 'not an object',
    },
  };

  it('mirrors the packs, keeps their strings for plugins and announces the change', async () => {
    const bridge = fake.fakeBridge({ list_locales: () => [german, { name: 'no locale' }] });
    localStorage.setItem('corvane-language', 'de');
    const heard = vi.fn();
    window.addEventListener('corvane:preferences', heard);
    const packs = await i18n.loadLanguagePacks();
    window.removeEventListener('corvane:preferences', heard);

    expect(bridge.callsOf('list_locales')).toEqual([{}]);
    expect(heard).toHaveBeenCalledTimes(1);
    expect(packs.map((p) => p.locale)).toEqual(['de']);
    expect(JSON.parse(localStorage.getItem('corvane-locale-mirror') ?? '')).toEqual({ de: german.strings.app });
    expect(i18n.t('Quit')).toBe('Beenden');

    const own = { de: { Search: 'Eigene Suche', Open: 'Eigenes Öffnen' }, pl: { Open: 'Otwórz' } };
    expect([
      i18n.translate('acme.tool', 'Search', undefined, own),
      i18n.translate('acme.other', 'Search', undefined, own),
      i18n.translate('acme.other', 'Search'),
      i18n.translate('acme.bad', 'Open'),
      i18n.translate('acme.tool', 'Cancel', undefined, { de: { Cancel: 'Nein' } }),
      i18n.translate('acme.tool', 'Hi {who}', { who: 'Ada' }),
    ]).toEqual(['Werkzeugsuche', 'Eigene Suche', 'Suchen', 'Öffnen', 'Cancel', 'Hi Ada']);
  });

  it('falls back to English at once when the pack in use is gone', async () => {
    const bridge = fake.fakeBridge({ list_locales: () => [german] });
    localStorage.setItem('corvane-language', 'de');
    await i18n.loadLanguagePacks();
    expect(i18n.t('Quit')).toBe('Beenden');
    bridge.on('list_locales', () => []);
    await i18n.loadLanguagePacks();
    expect([i18n.interfaceLanguage(), i18n.t('Quit')]).toEqual(['en', 'Quit']);
    expect(localStorage.getItem('corvane-locale-mirror')).toBe('{}');
  });

  it('leaves the mirror as it was when list_locales fails', async () => {
    fake.fakeBridge({ list_locales: () => { throw new Error('locales folder unreadable'); } });
    useLanguage('de', { de: { Quit: 'Beenden' } });
    await expect(i18n.loadLanguagePacks()).rejects.toBe('locales folder unreadable');
    expect(i18n.t('Quit')).toBe('Beenden');
  });

  it('serves the loaded packs when the mirror cannot be written', async () => {
    fake.fakeBridge({ list_locales: () => [german] });
    localStorage.setItem('corvane-language', 'de');
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError');
    });
    await i18n.loadLanguagePacks();
    expect(localStorage.getItem('corvane-locale-mirror')).toBeNull();
    expect([i18n.t('Quit'), i18n.translate('acme.tool', 'Search')]).toEqual(['Beenden', 'Werkzeugsuche']);
  });

  it('choosing a language stores it, re-renders and tells the back end, ignoring its failure', async () => {
    const bridge = fake.fakeBridge({
      set_ui_language: () => {
        throw new Error('Not a language tag');
      },
    });
    i18n.chooseLanguage('pl');
    expect(localStorage.getItem('corvane-language')).toBe('pl');
    expect(i18n.trayTexts()).toEqual({ show: 'Pokaż Corvane', quit: 'Zakończ', tooltip: 'Corvane – miejsce na to, co ważne' });
    await Promise.resolve();
    expect(bridge.callsOf('set_ui_language')).toEqual([{ language: 'pl' }]);
  });
});
