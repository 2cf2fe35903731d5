// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';

import { applyCodeLook, applyZoom, stepZoom, ThemeController, type MatchMedia } from '../../shell/appearance';
import { DEFAULT_CODE_LOOK, readZoom, UI_ZOOM_KEY } from '../../shell/prefs';
import { memoryStorage } from './storage';

// A colour-scheme source whose preference the test flips.
function fakeScheme(dark: boolean) {
  const listeners = new Set<(e: { matches: boolean }) => void>();
  const list = {
    matches: dark,
    addEventListener: (_: 'change', l: (e: { matches: boolean }) => void) => void listeners.add(l),
    removeEventListener: (_: 'change', l: (e: { matches: boolean }) => void) => void listeners.delete(l),
  };
  const queries: string[] = [];
  const matchMedia: MatchMedia = (query) => {
    queries.push(query);
    return list;
  };
  const flip = (next: boolean) => {
    list.matches = next;
    listeners.forEach((l) => l({ matches: next }));
  };
  return { matchMedia, flip, queries, listeners };
}

function look(root: Element) {
  return {
    classes: [...root.classList].filter((c) => c.startsWith('core-')).sort(),
    mode: root.getAttribute('data-corvane-mode'),
    theme: root.getAttribute('data-corvane-theme'),
  };
}

describe('theme', () => {
  it('"system" follows a changing colour-scheme preference without a reload', () => {
    const root = document.createElement('html');
    const scheme = fakeScheme(false);
    const changes: string[] = [];
    const theme = new ThemeController({ choice: 'system', root, matchMedia: scheme.matchMedia, onModeChange: (m) => changes.push(m) });
    expect(scheme.queries).toEqual(['(prefers-color-scheme: dark)']);
    expect(look(root)).toEqual({ classes: ['core-paper'], mode: 'light', theme: null });

    scheme.flip(true);
    expect(look(root)).toEqual({ classes: ['core-night'], mode: 'dark', theme: null });
    scheme.flip(false);
    expect(theme.mode).toBe('paper');
    expect(changes).toEqual(['night', 'paper']);

    theme.dispose();
    expect(scheme.listeners.size).toBe(0);
  });

  it('fixed choices ignore the system; an active pack decides the mode and names itself', () => {
    const root = document.createElement('html');
    const scheme = fakeScheme(true);
    const changes: string[] = [];
    const theme = new ThemeController({ choice: 'paper', root, matchMedia: scheme.matchMedia, onModeChange: (m) => changes.push(m) });
    expect(theme.mode).toBe('paper');
    scheme.flip(false);
    scheme.flip(true);
    expect(changes).toEqual([]);

    theme.setPack({ id: 'acme.midnight', mode: 'dark' });
    expect(look(root)).toEqual({ classes: ['core-night'], mode: 'dark', theme: 'acme.midnight' });
    theme.setChoice('night');
    theme.setPack({ id: 'acme.light', mode: 'anything' });
    expect(look(root)).toEqual({ classes: ['core-paper'], mode: 'light', theme: 'acme.light' });
    theme.setPack(null);
    expect(look(root)).toEqual({ classes: ['core-night'], mode: 'dark', theme: null });
    expect(changes).toEqual(['night', 'paper', 'night']);
  });

  it('treats a missing or failing colour-scheme source as light', () => {
    const root = document.createElement('html');
    expect(new ThemeController({ choice: 'system', root, matchMedia: null }).mode).toBe('paper');
    const failing: MatchMedia = () => {
      throw new Error('no media queries');
    };
    expect(new ThemeController({ choice: 'system', root, matchMedia: failing }).mode).toBe('paper');
  });
});

describe('interface size', () => {
  it.each([
    [1.25, 0, 1],
    [1.5, 1, 1.5],
    [0.8, -1, 0.8],
    [1, 1, 1.1],
    [1.1, 1, 1.25],
    [1.25, -1, 1.1],
    [1.0999, 1, 1.25], // 1.0999 counts as 1.1
    [1.2, 1, 1.5], // off-step values move from the next step up
    [1.2, -1, 1.1],
    [0.5, -1, 0.8],
    [3, 1, 1.5],
    [3, -1, 1.25],
  ] as const)('from %s by %s gives %s', (current, direction, expected) => {
    expect(stepZoom(current, direction)).toBe(expected);
  });

  it('stores the size and applies it, ignoring a failing web view', async () => {
    const storage = memoryStorage();
    const setZoom = vi.fn(() => Promise.reject(new Error('Command plugin:webview|set_webview_zoom not found')));
    await expect(applyZoom(1.25, setZoom, storage)).resolves.toBeUndefined();
    expect(setZoom).toHaveBeenCalledWith(1.25);
    expect(storage.data.get(UI_ZOOM_KEY)).toBe('1.25');
    expect(readZoom(storage)).toBe(1.25);
  });
});

describe('code look', () => {
  it('sets the non-default properties and removes the default ones', () => {
    const root = document.createElement('html');
    applyCodeLook(root, { size: 15, lineHeight: 1.7, wrap: 'scroll', tabSize: 2 });
    expect(root.style.getPropertyValue('--core-code-size')).toBe('15px');
    expect(root.style.getPropertyValue('--core-code-line-height')).toBe('1.7');
    expect(root.style.getPropertyValue('--core-code-wrap')).toBe('pre');
    expect(root.style.getPropertyValue('--core-code-tab-size')).toBe('2');

    applyCodeLook(root, { ...DEFAULT_CODE_LOOK, tabSize: 4 });
    expect(root.getAttribute('style')).toBe('--core-code-tab-size: 4;');
    applyCodeLook(root, DEFAULT_CODE_LOOK);
    expect(root.getAttribute('style') ?? '').toBe('');
  });
});
