// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { interfaceLanguage } from '../../i18n';
import { LanguagesPage } from '../../settings/languages/LanguagesPage';
import { FAKE_ADDRESSES, fakeBridge, type FakeBridge } from '../fake_bridge';
import { button, click, render, settle, type Rig } from './rig';

let rig: Rig | null = null;
let bridge: FakeBridge;
let packs: Record<string, unknown>[];
let files: Map<string, string>;

const GERMAN = { locale: 'de', name: 'Deutsch', version: '1.0.0', author: 'Anna', strings: { app: { Installed: 'Installiert' } } };
const CATALOGUE_URL = FAKE_ADDRESSES.languageCatalogue;
const releaseUrl = (repo: string) => `https://${FAKE_ADDRESSES.codeHost}/${repo}/releases/latest/download/language.json`;

beforeEach(() => {
  localStorage.clear();
  packs = [];
  files = new Map();
  bridge = fakeBridge({
    list_locales: () => packs,
    set_ui_language: () => null,
    remove_locale: ({ tag }) => void (packs = packs.filter((p) => p.locale !== tag)),
    install_locale: ({ json }) => {
      const pack = JSON.parse(String(json));
      packs = [...packs.filter((p) => p.locale !== pack.locale), pack];
      return pack;
    },
    market_fetch: ({ url }) => {
      const body = files.get(String(url));
      if (body === undefined) {
        throw `${String(url)} returned 404 Not Found`;
      }
      return btoa(String.fromCharCode(...new TextEncoder().encode(body)));
    },
  });
});

afterEach(() => rig?.unmount());

async function page(): Promise<Rig> {
  rig = render(<LanguagesPage />);
  await settle();
  return rig;
}

function row(host: HTMLElement, locale: string, list = 0): HTMLElement {
  return host.querySelectorAll('.core-lang-list')[list]!.querySelector<HTMLElement>(`[data-locale="${locale}"]`)!;
}

describe('languages page', () => {
  it('lists the built-in languages, a 404 catalogue as none published, and switches at once', async () => {
    const { host } = await page();
    expect(bridge.callsOf('market_fetch')).toEqual([{ url: CATALOGUE_URL, maxBytes: 512 * 1024 }]);
    expect(row(host, 'en').textContent).toContain('In use');
    expect(host.textContent).toContain('No language packs are published yet.');
    click(button(row(host, 'pl'), 'Use'));
    expect(document.documentElement.lang).toBe('pl');
    expect(host.querySelector('.core-lang-heading')?.textContent).toBe('Zainstalowane');
    expect(bridge.callsOf('set_ui_language')).toEqual([{ language: 'pl' }]);
  });

  it('removing the pack in use goes back to English at once', async () => {
    packs = [GERMAN];
    localStorage.setItem('corvane-language', 'de');
    const { host } = await page();
    expect(interfaceLanguage()).toBe('de');
    expect(host.querySelector('.core-lang-heading')?.textContent).toBe('Installiert');
    click(button(row(host, 'de'), 'Remove'));
    await settle();
    expect(interfaceLanguage()).toBe('en');
    expect(host.querySelector('.core-lang-heading')?.textContent).toBe('Installed');
    expect(host.querySelector('.core-lang-status')?.textContent).toBe('Removed Deutsch.');
    expect(row(host, 'de')).toBeNull();
  });

  it('installs an update from the catalogue and refuses a release of another language', async () => {
    packs = [GERMAN];
    files.set(
      CATALOGUE_URL,
      JSON.stringify({
        schemaVersion: 1,
        languages: [
          { locale: 'de', name: 'Deutsch', author: 'Anna', repo: 'anna/corvane-de', version: '1.1.0' },
          { locale: 'fr', name: 'Français', author: 'Luc', repo: 'luc/corvane-fr', version: '0.1.0' },
        ],
      }),
    );
    files.set(releaseUrl('anna/corvane-de'), JSON.stringify({ ...GERMAN, version: '1.1.0' }));
    files.set(releaseUrl('luc/corvane-fr'), JSON.stringify({ ...GERMAN, locale: 'it', name: 'Italiano' }));
    const { host } = await page();
    click(button(row(host, 'de', 1), 'Update'));
    await settle();
    expect(host.querySelector('.core-lang-status')?.textContent).toBe('Installed Deutsch.');
    expect(row(host, 'de', 0).textContent).toContain('de · v1.1.0 · Anna');
    expect(row(host, 'de', 1)).toBeNull();

    click(button(row(host, 'fr', 1), 'Install'));
    await settle();
    expect(host.querySelector('.core-lang-alert')?.textContent).toBe('That release is not the language the catalogue lists.');
    expect(bridge.callsOf('install_locale')).toHaveLength(1);
  });

  it('installs from the repository field only when it names a repository', async () => {
    files.set(releaseUrl('anna/corvane-de'), JSON.stringify(GERMAN));
    const { host } = await page();
    const input = host.querySelector<HTMLInputElement>('.core-lang-github input')!;
    const type = (text: string) => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setter.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const install = () => button(host.querySelector('.core-lang-github')!, 'Install');
    type('anna');
    await settle();
    expect(install().disabled).toBe(true);
    type(`https://${FAKE_ADDRESSES.codeHost}/anna/corvane-de.git`);
    await settle();
    click(install());
    await settle();
    expect(host.querySelector('.core-lang-status')?.textContent).toBe('Installed Deutsch.');
    expect(input.value).toBe('');
    expect(row(host, 'de').textContent).toContain('Use');
  });

  it.each([
    ['en', 'The list of language packs could not be loaded: Corvane cannot reach the internet right now.', 'The language pack could not be downloaded: Corvane cannot reach the internet right now.'],
    ['pl', 'Nie udało się wczytać listy pakietów językowych: Corvane nie może teraz połączyć się z internetem.', 'Nie udało się pobrać pakietu językowego: Corvane nie może teraz połączyć się z internetem.'],
  ])('offline (%s), says so in a sentence instead of the failed address', async (language, listed, install) => {
    localStorage.setItem('corvane-language', language);
    bridge.on('market_fetch', ({ url }) => {
      throw `could not fetch ${String(url)}: Failed to connect to ${FAKE_ADDRESSES.codeHost} port 443 after 2 ms: Could not connect to server`;
    });
    const { host } = await page();
    expect(host.querySelector('.core-lang-offline')?.textContent).toContain(listed);
    expect(host.querySelector('.core-lang-alert')).toBeNull();
    const input = host.querySelector<HTMLInputElement>('.core-lang-github input')!;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, 'anna/corvane-de');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    click(host.querySelector('.core-lang-github button')!);
    await settle();
    expect(host.querySelector('.core-lang-alert')?.textContent).toContain(install);
    expect(host.textContent).not.toContain('could not fetch');
  });
});
