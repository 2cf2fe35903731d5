// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { PluginRegistryRow } from '../../bridge/core';
import { notifyPreferences } from '../../i18n';
import { PluginFlows } from '../../plugins/flows';
import { createOverrideStore } from '../../shell/plugins/dispatcher';
import { createPluginHost, type PluginHost } from '../../shell/plugin_host';
import { limitRows, type RowGroup } from '../../settings/plugins/list';
import { PluginList } from '../../settings/plugins/PluginList';
import { recordSelectRequest } from '../../settings/plugins/select_request';
import { SettingsForm } from '../../settings/plugins/SettingsForm';
import { createPluginStorage, type StorageArea } from '../../plugins/storage';
import { click, render, switchOf, type Rig } from './rig';

let rig: Rig | null = null;
afterEach(() => rig?.unmount());

const installed = (version: string, extra: Partial<PluginRegistryRow> = {}): PluginRegistryRow => ({
  plugin_id: 'acme.timer',
  version,
  source: 'local-file',
  install_path: `/p/${version}`,
  manifest: JSON.stringify({ id: 'acme.timer', name: 'Focus Timer', version, apiVersion: '1.29', entry: 'main.js' }),
  verified: false,
  user_trusted: true,
  state: 'active',
  ...extra,
});

function listHost(rows: PluginRegistryRow[]): PluginHost {
  const page = createPluginHost();
  return { ...page, registryRows: () => rows, subscribeRegistry: () => () => undefined };
}

function flowsFor(host: PluginHost): PluginFlows {
  return new PluginFlows({ manager: host.manager, reader: { readText: async () => '' }, refresh: async () => undefined, notice: () => undefined, fail: () => undefined });
}

function type(input: HTMLInputElement, value: string): void {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const groups = (root: ParentNode) => [...root.querySelectorAll('.core-plugins-group-title')].map((h) => h.textContent);
const notes = (root: ParentNode) => [...root.querySelectorAll('.core-plugin-row')].map((r) => `${r.querySelector('.core-plugin-row-name')?.textContent} / ${r.querySelector('.core-plugin-row-note')?.textContent}`);

describe('the All tab', () => {
  it('lists built-ins by group, then each installed version; a query for the installed one leaves only Other', () => {
    const host = listHost([installed('1.0.0'), installed('2.0.0', { state: 'disabled' })]);
    rig = render(<PluginList host={host} flows={flowsFor(host)} />);
    expect(groups(rig.host)).toEqual(['Work & planning', 'Data & views', 'Editor & canvas', 'Integrations & data flow', 'Appearance', 'Other']);
    expect(rig.host.querySelector('.core-plugins-count')?.textContent).toBe('0 of 16 turned on');
    type(rig.host.querySelector('input[type="search"]')!, 'TIMER');
    expect(groups(rig.host)).toEqual(['Other']);
    expect(notes(rig.host)).toEqual(['Focus Timer / Community · v1.0.0', 'Focus Timer / Community · v2.0.0']);
    type(rig.host.querySelector('input[type="search"]')!, 'zzz');
    expect(rig.host.textContent).toContain('No plugin matches “zzz”.');
  });

  it('shows a failed row as off with its error in the detail pane', () => {
    const host = listHost([installed('1.0.0', { state: 'failed', last_error: 'persisted plugin registry entry does not match artifact: acme.timer@1.0.0' })]);
    rig = render(<PluginList host={host} flows={flowsFor(host)} />);
    expect(switchOf(rig.host, 'Enable Focus Timer').checked).toBe(false);
    click(rig.host.querySelector('[data-plugin-id="acme.timer"] .core-plugin-row-open'));
    expect(rig.host.querySelector('.core-plugins-detail-pane [role="alert"]')?.textContent).toBe(
      'persisted plugin registry entry does not match artifact: acme.timer@1.0.0',
    );
    expect(rig.host.querySelector('.core-plugins-detail-pane .core-chip')?.textContent).toBe('community');
  });

  it('fills "Adds right now" when the selected built-in is turned on', async () => {
    const host = listHost([]);
    rig = render(<PluginList host={host} flows={flowsFor(host)} />);
    click(rig.host.querySelector('[data-plugin-id="corvane.search"] .core-plugin-row-open'));
    expect(rig.host.querySelector('.core-plugin-adds')).toBeNull();
    await act(async () => {
      await host.builtins.toggle('corvane.search', true);
    });
    expect(rig.host.querySelector('.core-plugin-adds li')).not.toBeNull();
  });

  it('names what a built-in adds, and its settings panel, in the language chosen after it was turned on', async () => {
    const host = listHost([]);
    rig = render(<PluginList host={host} flows={flowsFor(host)} />);
    click(rig.host.querySelector('[data-plugin-id="corvane.search"] .core-plugin-row-open'));
    await act(async () => {
      await host.builtins.toggle('corvane.search', true);
    });
    try {
      act(() => {
        localStorage.setItem('corvane-language', 'pl');
        notifyPreferences();
      });
      expect([...rig.host.querySelectorAll('.core-plugin-adds li strong')].map((item) => item.textContent)).toContain('Ustawienia wyszukiwania');
      expect(rig.host.querySelector('.core-plugin-settings-block h4')?.textContent).toBe('Ustawienia wyszukiwania');
    } finally {
      localStorage.removeItem('corvane-language');
      notifyPreferences();
    }
  });

  it('turns web links of the guide (outside code) into links; a code block copies its code', () => {
    vi.useFakeTimers();
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const guide = 'See [the site](https://example.org/help) or [a note](notes/a).\n\n```\n[code](https://no.example)\n```';
    const manifest = JSON.stringify({ id: 'acme.timer', name: 'Focus Timer', version: '1.0.0', apiVersion: '1.29', guide });
    const host = listHost([installed('1.0.0', { manifest })]);
    rig = render(<PluginList host={host} flows={flowsFor(host)} />);
    click(rig.host.querySelector('[data-plugin-id="acme.timer"] .core-plugin-row-open'));
    expect([...rig.host.querySelectorAll('.core-plugin-guide-link')].map((a) => [a.textContent, a.getAttribute('href')])).toEqual([
      ['the site', 'https://example.org/help'],
    ]);
    const copy = rig.host.querySelector('.core-code-copy')!;
    click(copy);
    expect(writeText).toHaveBeenCalledWith('[code](https://no.example)');
    expect(copy.textContent).toBe('Copied');
    act(() => vi.advanceTimersByTime(1200));
    expect(copy.textContent).toBe('Copy');
    vi.useRealTimers();
  });

  it('selects the plugin asked for and ignores a switch click within 500 ms of the request', () => {
    const host = listHost([]);
    const toggle = vi.spyOn(host.builtins, 'toggle').mockResolvedValue([]);
    recordSelectRequest('corvane.search', Date.now());
    rig = render(<PluginList host={host} flows={flowsFor(host)} />);
    expect(rig.host.querySelector('.core-plugins-detail-pane h3')?.textContent).toBe('Search and backlinks');
    click(switchOf(rig.host, 'Enable Search and backlinks'));
    expect(toggle).not.toHaveBeenCalled();
    recordSelectRequest('corvane.search', Date.now() - 600);
    click(switchOf(rig.host, 'Enable Search and backlinks'));
    expect(toggle).toHaveBeenCalledWith('corvane.search', true);
  });
});

describe('the first screenful', () => {
  const group = (label: string, count: number) => ({ category: 'other', label, rows: Array.from({ length: count }, (_, i) => ({ key: `${label}${i}` })) }) as unknown as RowGroup;
  it.each([
    [3, [['a', 2], ['b', 1]]],
    [2, [['a', 2]]],
    [10, [['a', 2], ['b', 2]]],
  ])('keeps the first %i rows group by group', (limit, kept) => {
    expect(limitRows([group('a', 2), group('b', 2)], limit).map((g) => [g.label, g.rows.length])).toEqual(kept);
  });
});

describe('the settings form', () => {
  const schema = {
    sections: [
      {
        title: 'Timing',
        fields: [
          { key: 'minutes', label: 'Minutes', kind: 'number', default: 25 },
          { key: 'loud', label: 'Loud', kind: 'toggle' },
        ],
      },
    ],
  };

  it('stores null for a cleared number, shows the default, and shows what storage kept', () => {
    const items = new Map<string, string>();
    let full = false;
    const area: StorageArea = {
      get length() {
        return items.size;
      },
      key: (index) => [...items.keys()][index] ?? null,
      getItem: (key) => items.get(key) ?? null,
      setItem: (key, value) => {
        if (full) {
          throw new DOMException('quota exceeded', 'QuotaExceededError');
        }
        items.set(key, value);
      },
      removeItem: (key) => void items.delete(key),
    };
    const storage = createPluginStorage('acme.timer', area);
    const overrides = createOverrideStore({ getItem: () => null, setItem: () => undefined });
    const form = <SettingsForm pluginId="acme.timer" schema={schema} storage={storage} overrides={overrides} declaredShortcut={() => undefined} />;
    rig = render(form);
    const minutes = () => rig!.host.querySelector<HTMLInputElement>('#plugin-setting-acme\\.timer-minutes')!;
    expect(minutes().value).toBe('25');
    type(minutes(), '40');
    expect(storage.get('minutes')).toBe(40);
    type(minutes(), '');
    expect(storage.get('minutes')).toBeNull();
    rig.unmount();
    rig = render(form);
    expect(minutes().value).toBe('25');

    // A full storage refuses the write: the toggle stays as stored.
    full = true;
    const loud = rig.host.querySelector<HTMLInputElement>('#plugin-setting-acme\\.timer-loud')!;
    click(loud);
    expect(loud.checked).toBe(false);
  });
});
