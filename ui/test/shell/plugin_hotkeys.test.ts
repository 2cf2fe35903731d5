// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createOverrideStore, installHotkeyDispatcher } from '../../shell/plugins/dispatcher';
import { keyCaps, normaliseShortcut, OVERRIDES_KEY, readOverrides, shortcutRows } from '../../shell/plugins/hotkeys';
import type { ExtensionSnapshot } from '../../plugins/types';

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return { getItem: (key: string) => items.get(key) ?? null, setItem: (key: string, value: string) => void items.set(key, value), items };
}

function entry(pluginId: string, commands: Record<string, unknown>[]): ExtensionSnapshot {
  return { pluginId, commands, views: [], settings: [], codeBlocks: [], objectTabs: [], slots: {}, providedTypes: [], proseProfiles: [] };
}

describe('normalising a declared shortcut', () => {
  it.each([
    ['Mod+Shift+A', 'mod+shift+a'],
    ['shift+ctrl+a', 'mod+shift+a'],
    [' Alt + Meta + K ', 'mod+alt+k'],
    ['cmd+control+x', 'mod+x'],
    ['F1', 'f1'],
    ['ctrl+', null],
    ['shift', null],
    ['', null],
    [42, null],
  ])('%j → %j', (declared, binding) => {
    expect(normaliseShortcut(declared)).toBe(binding);
  });

  it('shows bindings as key caps', () => {
    expect(keyCaps('mod+shift+a')).toEqual(['Ctrl', 'Shift', 'A']);
    expect(keyCaps('alt+ ')).toEqual(['Alt', 'Space']);
    expect(keyCaps('arrowleft')).toEqual(['←']);
    expect(keyCaps('mod+escape')).toEqual(['Ctrl', 'Esc']);
    expect(keyCaps('pagedown')).toEqual(['Pagedown']);
    expect(keyCaps('mod++')).toEqual(['Ctrl', '+']);
  });
});

describe('overrides and conflicts', () => {
  it('ignores unreadable overrides and values that are not text', () => {
    expect(readOverrides(memoryStorage({ [OVERRIDES_KEY]: '{not json' }))).toEqual({});
    expect(readOverrides(memoryStorage({ [OVERRIDES_KEY]: '{"a:b":7,"a:c":"mod+k"}' }))).toEqual({ 'a:c': 'mod+k' });
  });

  it('marks reserved bindings and later claimants of a used one', () => {
    const snapshot = [
      entry('acme.a', [{ id: 'new', name: 'Make', hotkey: 'Ctrl+N' }, { id: 'k', name: 'First K', hotkey: 'Mod+K' }, { id: 'status', hotkey: 'mod+j' }]),
      entry('acme.b', [{ id: 'k', name: 'Second K', hotkey: 'ctrl+k' }, { id: 'theme', hotkey: 'ctrl+alt+shift+t' }]),
    ];
    const rows = shortcutRows(snapshot, {});
    expect(rows.map((row) => row.key)).toEqual(['acme.a:new', 'acme.a:k', 'acme.b:k', 'acme.b:theme']);
    expect(rows[0].conflict).toEqual({ kind: 'reserved' });
    expect(rows[1].conflict).toBeNull();
    expect(rows[2].conflict).toMatchObject({ kind: 'used', by: { key: 'acme.a:k' } });
    expect(rows[3].conflict).toEqual({ kind: 'reserved' });
  });

  it('remove then reset restores the declared shortcut, and a recording is stored normalised', () => {
    const storage = memoryStorage();
    const store = createOverrideStore(storage);
    const snapshot = [entry('acme.a', [{ id: 'go', hotkey: 'Mod+G' }])];
    store.change('acme.a:go', { kind: 'remove' });
    expect(shortcutRows(snapshot, store.get())[0]).toMatchObject({ binding: null, hasOverride: true });
    expect(JSON.parse(storage.items.get(OVERRIDES_KEY)!)).toEqual({ 'acme.a:go': '' });
    store.change('acme.a:go', { kind: 'reset' });
    expect(shortcutRows(snapshot, store.get())[0]).toMatchObject({ binding: 'mod+g', hasOverride: false });
    store.change('acme.a:go', { kind: 'set', binding: 'Shift+Ctrl+H' });
    expect(store.get()).toEqual({ 'acme.a:go': 'mod+shift+h' });
    expect(createOverrideStore(storage).get()).toEqual({ 'acme.a:go': 'mod+shift+h' });
  });
});

describe('the key dispatcher', () => {
  let uninstall = () => undefined as void;
  afterEach(() => {
    uninstall();
    document.body.innerHTML = '';
  });

  function press(target: EventTarget, key: string, mods: Partial<KeyboardEventInit> = {}): KeyboardEvent {
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods });
    target.dispatchEvent(event);
    return event;
  }

  function setup(commands: Record<string, unknown>[], overrides: Record<string, string> = {}) {
    const store = createOverrideStore(memoryStorage({ [OVERRIDES_KEY]: JSON.stringify(overrides) }));
    const failures: unknown[] = [];
    const snapshot = [entry('acme.a', commands)];
    uninstall = installHotkeyDispatcher(window, { snapshot: () => snapshot, overrides: store, onCommandError: (_row, error) => failures.push(error) });
    return { store, failures };
  }

  it('leaves a reserved binding alone and runs the rebound one', () => {
    const run = vi.fn();
    const { store } = setup([{ id: 'new', hotkey: 'Ctrl+N', execute: run }]);
    expect(press(document.body, 'n', { ctrlKey: true }).defaultPrevented).toBe(false);
    expect(run).not.toHaveBeenCalled();
    store.change('acme.a:new', { kind: 'set', binding: 'ctrl+shift+n' });
    expect(press(document.body, 'N', { ctrlKey: true, shiftKey: true }).defaultPrevented).toBe(true);
    expect(run).toHaveBeenCalledWith();
  });

  it('while typing, fires only whileTyping commands with a modifier other than Shift', () => {
    const plain = vi.fn();
    const alt = vi.fn();
    const shift = vi.fn();
    setup([
      { id: 'plain', hotkey: 'mod+k', execute: plain },
      { id: 'alt', hotkey: 'alt+p', whileTyping: true, execute: alt },
      { id: 'shift', hotkey: 'shift+p', whileTyping: true, execute: shift },
    ]);
    const field = document.body.appendChild(document.createElement('textarea'));
    press(field, 'k', { ctrlKey: true });
    press(field, 'p', { altKey: true });
    press(field, 'P', { shiftKey: true });
    expect([plain.mock.calls.length, alt.mock.calls.length, shift.mock.calls.length]).toEqual([0, 1, 0]);
    press(document.body, 'k', { metaKey: true });
    expect(plain).toHaveBeenCalledTimes(1);
  });

  it('hands a throwing or rejecting command to the error handler', async () => {
    const { failures } = setup([
      { id: 'boom', hotkey: 'mod+b', execute: () => { throw new Error('boom'); } },
      { id: 'later', hotkey: 'mod+l', execute: () => Promise.reject(new Error('later')) },
    ]);
    press(document.body, 'b', { ctrlKey: true });
    press(document.body, 'l', { ctrlKey: true });
    await Promise.resolve();
    expect(failures.map(String)).toEqual(['Error: boom', 'Error: later']);
  });
});
