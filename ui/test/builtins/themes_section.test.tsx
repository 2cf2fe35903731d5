// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { SurfaceFrame, useOperation, type SurfaceApi } from '../../builtins/fallback/surface_frame';
import { ThemesSection } from '../../builtins/fallback/themes_section';
import type { ThemePack } from '../../plugins/manager';
import type { ThemeCatalogueEntry } from '../../plugins/market/catalogue';
import { setPageThemeState, ThemeState } from '../../plugins/themes/state';
import type { ThemeOperations } from '../../shell/theme_packs';
import { settle, usePageRig } from '../settings/page_rig';

const rig = usePageRig();
const t = (text: string, values: Record<string, unknown> = {}) => text.replace(/\{(\w+)\}/g, (_, name: string) => String(values[name]));
const api = { i18n: { t } } as unknown as SurfaceApi;

const pack: ThemePack = { id: 'acme.dusk', version: '1.0.0', name: 'Dusk', mode: 'dark', description: 'Evening', author: 'Acme', styles: [] };
const entry = (id: string, name: string): ThemeCatalogueEntry => ({ id, name, author: 'Acme', description: '', repo: { owner: 'acme', name: id } });

function themeState(): ThemeState {
  const keys = new Map<string, string>();
  const state = new ThemeState({
    storage: {
      readPack: () => keys.get('pack') ?? null,
      writePack: (id) => void (id === null ? keys.delete('pack') : keys.set('pack', id)),
      readPending: () => null,
      writePending: () => undefined,
    },
    packs: { themePacks: () => [pack], onThemePacksChanged: () => ({ dispose: () => undefined }) },
    sink: { apply: () => undefined, remove: () => undefined },
    readAsset: async () => '',
    onError: () => undefined,
  });
  setPageThemeState(state);
  return state;
}

function Themes({ operations }: { operations: ThemeOperations | null }) {
  const operation = useOperation();
  return (
    <SurfaceFrame pluginId="corvane.themes" intro={null} operation={operation}>
      <ThemesSection api={api} operation={operation} operations={operations} />
    </SurfaceFrame>
  );
}

function operations(overrides: Partial<ThemeOperations> = {}): ThemeOperations {
  return {
    catalogue: async () => [entry('acme.dusk', 'Dusk'), entry('acme.new', 'New look')],
    installFromCatalogue: vi.fn(async () => true),
    installFromRepository: vi.fn(async () => true),
    remove: vi.fn(async () => undefined),
    ...overrides,
  };
}

const buttons = (selector: string) => [...rig.host.querySelectorAll<HTMLButtonElement>(`${selector} button`)];
const button = (selector: string, label: string) => buttons(selector).find((candidate) => candidate.textContent === label)!;
const status = () => rig.host.querySelector('[role="status"]')?.textContent;
const alert = () => rig.host.querySelector('[role="alert"]')?.textContent;

async function click(selector: string, label: string) {
  act(() => button(selector, label).click());
  await settle();
}

afterEach(() => setPageThemeState(null));

describe('Themes screen', () => {
  it('lists the installed pack with its line, the published ones not installed, and uses a pack', async () => {
    const state = themeState();
    await rig.render(<Themes operations={operations()} />);
    await settle();
    expect(rig.host.querySelector('[data-theme-row="acme.dusk"] .builtin-themes-meta')?.textContent).toBe('dark · v1.0.0 · Acme');
    expect([...rig.host.querySelectorAll('[data-theme-available]')].map((row) => row.getAttribute('data-theme-available'))).toEqual(['acme.new']);
    expect(button('[data-theme-row=""]', 'In use').disabled).toBe(true);
    await click('[data-theme-row="acme.dusk"]', 'Use');
    expect(state.snapshot().activeId).toBe('acme.dusk');
    expect(button('[data-theme-row="acme.dusk"]', 'In use')).toBeDefined();
  });

  it('shows a refused choice and clears the lines on the next one', async () => {
    const state = themeState();
    const failing = operations({ installFromCatalogue: async () => Promise.reject(new Error('already installed')) });
    await rig.render(<Themes operations={failing} />);
    await settle();
    await click('[data-theme-row="acme.dusk"]', 'Update');
    expect(status()).toBe('Already up to date.');
    vi.spyOn(state, 'choose').mockImplementationOnce((id) => {
      throw new Error(`No installed theme pack: ${id}`);
    });
    await click('[data-theme-row="acme.dusk"]', 'Use');
    expect([alert(), status()]).toEqual(['No installed theme pack: acme.dusk', '']);
    await click('[data-theme-row="acme.dusk"]', 'Use');
    expect([alert(), status()]).toEqual(['', '']);
    expect(state.snapshot().activeId).toBe('acme.dusk');
    expect(['In use', 'Update', 'Remove'].map((label) => button('[data-theme-row="acme.dusk"]', label).disabled)).toEqual([true, false, false]);
    expect(button('[data-theme-row=""]', 'Use').disabled).toBe(false);
  });

  it('says “Already up to date.” when the install finds the version installed', async () => {
    themeState();
    const failing = operations({ installFromCatalogue: async () => Promise.reject(new Error('acme.dusk 1.0.0 is Already Installed')) });
    await rig.render(<Themes operations={failing} />);
    await settle();
    await click('[data-theme-row="acme.dusk"]', 'Update');
    expect(status()).toBe('Already up to date.');
    expect(alert()).toBe('');
  });

  it('installs from a repository only when the field holds one, then empties it', async () => {
    themeState();
    const ops = operations();
    await rig.render(<Themes operations={ops} />);
    await settle();
    const field = rig.host.querySelector<HTMLInputElement>('.builtin-themes-repository input')!;
    const install = () => button('.builtin-themes-repository', 'Install');
    const type = (value: string) =>
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, value);
        field.dispatchEvent(new Event('input', { bubbles: true }));
      });
    type('not a repository');
    expect(install().disabled).toBe(true);
    type(' acme/dusk.git/ ');
    expect(install().disabled).toBe(false);
    await click('.builtin-themes-repository', 'Install');
    expect(ops.installFromRepository).toHaveBeenCalledWith(' acme/dusk.git/ ');
    expect(status()).toBe('Theme installed.');
    expect(field.value).toBe('');
  });

  it('keeps every button off until the shell provides its install operations', async () => {
    themeState();
    await rig.render(<Themes operations={null} />);
    await settle();
    expect(buttons('.builtin-themes').every((candidate) => candidate.disabled)).toBe(true);
  });
});
