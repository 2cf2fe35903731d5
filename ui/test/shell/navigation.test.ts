// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';

import {
  BackGuard,
  goBack,
  INITIAL_NAV,
  navigate,
  navigateActionFor,
  NOTE_HISTORY_LIMIT,
  PLUGIN_BACK_GUARD_EVENT,
  pluginViewSection,
  popNoteHistory,
  pushNoteHistory,
  resolveSection,
  type NavAction,
  type NavState,
} from '../../shell/navigation';

const run = (actions: NavAction[], from: NavState = INITIAL_NAV) => actions.reduce(navigate, from);
const where = (s: NavState) => [s.section, s.settingsSection];

describe('navigation', () => {
  it('Back out of nested settings returns to the section shown before settings', () => {
    const view = pluginViewSection('acme.board:main');
    let s = run([
      { type: 'go', section: view },
      { type: 'settings', settingsSection: 'editor' },
      { type: 'settings', settingsSection: 'files' },
      { type: 'settings', settingsSection: 'plugins', pluginsTab: 'market' },
    ]);
    expect(where(s)).toEqual(['settings', 'plugins']);
    expect(s.pluginsTab).toBe('market');
    s = navigate(s, { type: 'back' });
    expect(where(s)).toEqual([view, 'appearance']);
    s = navigate(s, { type: 'back' });
    expect(where(s)).toEqual(['notes', 'appearance']);
    expect(s.history).toEqual([]);
    // Back with nothing left stays on the notes.
    expect(where(navigate(s, { type: 'back' }))).toEqual(['notes', 'appearance']);
  });

  it('Back restores the settings section of the entry it returns to', () => {
    const s = run([
      { type: 'settings', settingsSection: 'hotkeys' },
      { type: 'go', section: 'sync-conflicts' },
      { type: 'back' },
    ]);
    expect(where(s)).toEqual(['settings', 'hotkeys']);
  });

  it('help pushes once, retargets while shown, and Back skips help entries', () => {
    let s = run([{ type: 'go', section: 'sync-conflicts' }, { type: 'help' }]);
    expect(s.help).toEqual({ page: 'getting-started', slug: null });
    s = navigate(s, { type: 'help', page: 'shortcuts', slug: 'zoom' });
    expect(s.help).toEqual({ page: 'shortcuts', slug: 'zoom' });
    expect(s.history.map((e) => e.section)).toEqual(['notes', 'sync-conflicts']);
    expect(where(navigate(s, { type: 'back' }))).toEqual(['sync-conflicts', 'appearance']);
  });

  it('the plugins tab changes only with the plugins section', () => {
    const s = run([
      { type: 'settings', settingsSection: 'plugins', pluginsTab: 'market' },
      { type: 'settings', settingsSection: 'about', pluginsTab: 'all' },
    ]);
    expect(s.pluginsTab).toBe('market');
    expect(navigate(s, { type: 'settings-home' }).settingsSection).toBe('appearance');
  });

  it('a plugin view whose view is gone falls back to the notes', () => {
    const s = run([{ type: 'go', section: pluginViewSection('acme.board:main') }]);
    expect(resolveSection(s, () => false).section).toBe('notes');
    expect(resolveSection(s, (key) => key === 'acme.board:main')).toBe(s);
  });

  it.each([
    [{ settingsSection: 'recovery' }, { type: 'settings', settingsSection: 'recovery' }],
    [{ section: 'help' }, { type: 'go', section: 'help' }],
    [{ section: 'plugin-view:a:b' }, { type: 'go', section: 'plugin-view:a:b' }],
    [{ settingsSection: 'nowhere', section: 'notes' }, { type: 'go', section: 'notes' }],
    [{ settingsSection: 'nowhere' }, null],
    [{ section: 'plugin-view:' }, null],
    [null, null],
    ['settings', null],
  ])('settings-navigate detail %j gives %j', (detail, action) => {
    expect(navigateActionFor(detail)).toEqual(action);
  });
});

describe('plugin back guard', () => {
  const guards: BackGuard[] = [];
  afterEach(() => guards.splice(0).forEach((g) => g.dispose()));
  const guarded = () => {
    const g = new BackGuard(window);
    guards.push(g);
    return g;
  };
  const register = (handler?: unknown) =>
    window.dispatchEvent(new CustomEvent(PLUGIN_BACK_GUARD_EVENT, { detail: handler === undefined ? undefined : { handler } }));

  const inSettings = run([{ type: 'go', section: 'sync-conflicts' }, { type: 'settings', settingsSection: 'editor' }]);

  it('a handler that handles Back stops it; one that declines lets it through', () => {
    const guard = guarded();
    let calls = 0;
    register(() => {
      calls += 1;
      return true;
    });
    expect(goBack(inSettings, guard)).toBe(inSettings);
    register(() => false);
    expect(where(goBack(inSettings, guard))).toEqual(['sync-conflicts', 'appearance']);
    expect(calls).toBe(1);
  });

  it('clearing, a throwing handler and a disposed guard all let Back through', () => {
    const guard = guarded();
    register(() => true);
    register();
    expect(goBack(inSettings, guard).section).toBe('sync-conflicts');
    register(() => {
      throw new Error('plugin fault');
    });
    expect(goBack(inSettings, guard).section).toBe('sync-conflicts');
    register(() => true);
    guard.dispose();
    register(() => true);
    expect(guard.handled()).toBe(false);
  });
});

describe('note history', () => {
  it('keeps the last 50 ids and reopens the newest first', () => {
    let history: string[] = [];
    for (let i = 1; i <= NOTE_HISTORY_LIMIT + 2; i += 1) {
      history = pushNoteHistory(history, `n${i}`);
    }
    expect(history).toHaveLength(NOTE_HISTORY_LIMIT);
    expect(history[0]).toBe('n3');
    const popped = popNoteHistory(history);
    expect(popped?.id).toBe(`n${NOTE_HISTORY_LIMIT + 2}`);
    expect(popped?.history).toHaveLength(NOTE_HISTORY_LIMIT - 1);
    expect(popNoteHistory([])).toBeNull();
  });
});
