// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';

import SharedSurface from '../../builtins/fallback/shared_surface';
import type { SurfaceContext } from '../../builtins/fallback/surface_frame';
import { chooseOption, optionLabels, selectValue } from '../controls';
import { settle, usePageRig } from '../settings/page_rig';
import { memoryData, stored, type MemoryData } from './memory_data';

const rig = usePageRig();

// A context whose translations put `language.prefix` before every text.
function fakeContext(data: MemoryData, language = { prefix: '' }) {
  const openObject = vi.fn();
  const t = (text: string, values: Record<string, unknown> = {}) =>
    language.prefix + text.replace(/\{(\w+)\}/g, (_, name: string) => String(values[name]));
  const context = { manifest: { id: 'x' }, data, i18n: { t }, ui: { openObject } } as unknown as SurfaceContext;
  return { context, openObject };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

const query = <E extends Element>(selector: string) => rig.host.querySelector<E>(selector);
const alertText = () => query('[role="alert"]')?.textContent;
const statusText = () => query('[role="status"]')?.textContent;
const button = (label: string) => [...rig.host.querySelectorAll('button')].find((candidate) => candidate.textContent === label)!;

function enter(element: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const prototype = Object.getPrototypeOf(element) as object;
  act(() => {
    Object.getOwnPropertyDescriptor(prototype, 'value')!.set!.call(element, value);
    element.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function click(label: string) {
  act(() => button(label).click());
  await settle();
}

describe('shared surface frame', () => {
  it.each([
    ['corvane.calendar', 'Connect Google or Outlook', 'Open a project, go to its Calendar tab'],
    ['acme.anything', 'Plugin-owned surface.', 'This plugin has no dedicated surface yet.'],
  ])('%s shows its introduction and contents', async (pluginId, intro, body) => {
    await rig.render(<SharedSurface context={fakeContext(memoryData()).context} pluginId={pluginId} />);
    expect(query('article')?.getAttribute('data-plugin-surface')).toBe(pluginId);
    expect(query('.builtin-surface-intro')?.textContent).toContain(intro);
    expect(rig.host.textContent).toContain(body);
  });

  it('leaves the introduction out inside a container page', async () => {
    await rig.render(<SharedSurface context={fakeContext(memoryData()).context} pluginId="corvane.calendar" inContainer />);
    expect(query('.builtin-surface-intro')).toBeNull();
    expect(query('.builtin-surface-hint')).not.toBeNull();
  });

  it('redraws its texts when the preferences change', async () => {
    const language = { prefix: '' };
    await rig.render(<SharedSurface context={fakeContext(memoryData(), language).context} pluginId="acme.anything" />);
    language.prefix = 'PL:';
    act(() => window.dispatchEvent(new Event('corvane:preferences')));
    expect(query('.builtin-surface-intro')?.textContent).toBe('PL:Plugin-owned surface.');
  });
});

describe('search surface', () => {
  it('searches on Enter, lists results that open their object, and shows errors in the alert line', async () => {
    const data = memoryData([stored('n1', { title: 'Invoice March' }), stored('n2', { title: '', props: '{"tag":"invoice"}', type: 'task' })]);
    const { context, openObject } = fakeContext(data);
    await rig.render(<SharedSurface context={context} pluginId="corvane.search" />);
    expect(rig.host.textContent).toContain('Run a search to inspect workspace records.');
    const field = query<HTMLInputElement>('input')!;
    enter(field, 'INVOICE');
    act(() => field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    await settle();
    expect(query('h3')?.textContent).toBe('Results · 2');
    const rows = [...rig.host.querySelectorAll('li button')].map((row) => row.textContent);
    expect(rows).toEqual(['Invoice Marchnote', 'Untitledtask']);
    act(() => rig.host.querySelectorAll<HTMLButtonElement>('li button')[1].click());
    expect(openObject).toHaveBeenCalledWith('n2');
    data.objects.query = () => Promise.reject(new Error('lacks permission data.read'));
    await click('Search');
    expect(alertText()).toBe('lacks permission data.read');
  });

  it('disables its button while the search runs', async () => {
    const data = memoryData();
    const pending = deferred<never[]>();
    data.objects.query = () => pending.promise;
    await rig.render(<SharedSurface context={fakeContext(data).context} pluginId="corvane.search" />);
    await click('Search');
    expect(button('Search').disabled).toBe(true);
    pending.resolve([]);
    await settle();
    expect(button('Search').disabled).toBe(false);
    expect(query('h3')?.textContent).toBe('Results · 0');
  });

  it('draws only the rows in view of a long result list', async () => {
    const data = memoryData(Array.from({ length: 5000 }, (_, index) => stored(`n${index}`)));
    await rig.render(<SharedSurface context={fakeContext(data).context} pluginId="corvane.search" />);
    await click('Search');
    expect(query('h3')?.textContent).toBe('Results · 5000');
    expect(rig.host.querySelectorAll('li').length).toBeLessThan(50);
    const list = query<HTMLElement>('[data-testid="search-results"]')!;
    act(() => {
      list.scrollTop = 44 * 4000;
      list.dispatchEvent(new Event('scroll'));
    });
    const titles = [...rig.host.querySelectorAll('.builtin-surface-result-title')].map((title) => title.textContent);
    expect(titles).toContain('n4000');
    expect(titles).not.toContain('n0');
  });
});

describe('import and export surface', () => {
  function workspace() {
    return memoryData([
      stored('src', { type: 'folder', title: 'Source' }),
      stored('kid', { parent_id: 'src', title: 'Kid' }),
      stored('dst', { type: 'folder', title: 'Destination' }),
    ]);
  }

  it('asks for a choice, then generates the chosen tree and imports it under another folder', async () => {
    const data = workspace();
    await rig.render(<SharedSurface context={fakeContext(data).context} pluginId="corvane.import-export" />);
    expect(optionLabels(rig.host, 'Item')).toEqual(['Choose a note or project…', 'folder: Source', 'note: Kid', 'folder: Destination']);
    await click('Generate JSON export');
    expect(alertText()).toBe('Choose a note or project to export.');
    chooseOption(rig.host, 'Item', 'src');
    await click('Generate JSON export');
    const [exported, payload] = [...rig.host.querySelectorAll('textarea')];
    expect(JSON.parse(exported.value).objects.map((object: { id: string }) => object.id)).toEqual(['src', 'kid']);
    expect([alertText(), statusText()]).toEqual(['', 'Export generated for the selected item and its children.']);
    data.store.delete('src');
    data.store.delete('kid');
    chooseOption(rig.host, 'Re-parent under', 'dst');
    enter(payload, exported.value);
    await click('Import JSON');
    expect(statusText()).toBe('Imported 2 records.');
    const copy = data.children('dst')[0];
    expect([copy.title, data.children(copy.id).map((object) => object.title)]).toEqual(['Source', ['Kid']]);
    expect(optionLabels(rig.host, 'Item')).toContain('note: Kid');
    // The exported folder left the list, and with it the choice.
    await click('Generate JSON export');
    expect(alertText()).toBe('Choose a note or project to export.');
  });

  it.each([
    ['not json', 'JSON'],
    ['{"format":"corvane-plugin-export"}', 'objects array is required'],
  ])('shows why the payload %j cannot be imported', async (text, message) => {
    await rig.render(<SharedSurface context={fakeContext(workspace()).context} pluginId="corvane.import-export" />);
    enter(rig.host.querySelectorAll('textarea')[1], text);
    await click('Import JSON');
    expect(alertText()).toContain(message);
    expect(statusText()).toBe('');
  });
});

describe('editor extensions surface', () => {
  it('inspects the code block in the chosen language', async () => {
    await rig.render(<SharedSurface context={fakeContext(memoryData()).context} pluginId="corvane.editor-extensions" />);
    expect(selectValue(rig.host, 'Language')).toBe('typescript');
    expect(rig.host.textContent).toContain('No inspection yet');
    enter(query<HTMLTextAreaElement>('textarea')!, 'let a;\nlet b;');
    await click('Inspect code');
    expect(query('.builtin-surface-result')?.textContent).toBe('2 lines · 13 characters');
    expect(statusText()).toBe('Code block inspected by the editor extension plugin.');
  });
});

describe('whiteboard surface', () => {
  it('lists saved boards with their version, and creates one by title', async () => {
    const data = memoryData([stored('wb1', { type: 'whiteboard', title: 'Old map', content: '{"version":1,"nodes":[],"edges":[]}' }), stored('wb2', { type: 'whiteboard', title: '', content: 'x' })]);
    const { context, openObject } = fakeContext(data);
    await rig.render(<SharedSurface context={context} pluginId="corvane.whiteboard" />);
    await settle();
    expect(data.queries.at(-1)).toEqual({ type: 'whiteboard', limit: 100 });
    expect(rig.host.textContent).toContain('Saved boards · 2');
    expect(rig.host.textContent).toContain('version 1 · wb1');
    act(() => button('Untitledversion 1 · wb2').click());
    expect(openObject).toHaveBeenCalledWith('wb2');
    enter(query<HTMLInputElement>('input[type="text"]')!, '  Sprint  ');
    await click('Create whiteboard');
    expect(statusText()).toBe('Whiteboard created.');
    expect([...data.store.values()].find((o) => o.title === 'Sprint')?.type).toBe('whiteboard');
  });

  it('says when there are none', async () => {
    await rig.render(<SharedSurface context={fakeContext(memoryData()).context} pluginId="corvane.whiteboard" />);
    await settle();
    expect(rig.host.textContent).toContain('No whiteboards yet.');
    expect(alertText()).toBe('');
  });
});
