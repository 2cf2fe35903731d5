import { describe, expect, it } from 'vitest';

import { stepZoom } from '../../shell/appearance';
import { shortcutFor, type KeyLike, type ShortcutCapabilities } from '../../shell/shortcuts';

const ALL_ON: ShortcutCapabilities = {
  help: true,
  'note-back': true,
  search: true,
  zoom: true,
  'new-note': true,
  settings: true,
  rename: true,
  'theme-pack-off': true,
};

// "Ctrl+Shift+k" style → a key event.
function press(chord: string, target: KeyLike['target'] = null): KeyLike {
  const parts = chord === '+' ? ['+'] : chord.split(/\+(?!$)/);
  const key = parts.pop()!;
  const has = (m: string) => parts.includes(m);
  return { key, ctrlKey: has('Ctrl'), metaKey: has('Meta'), altKey: has('Alt'), shiftKey: has('Shift'), target };
}

describe('shortcut table', () => {
  it.each([
    ['F1', 'help'],
    ['Shift+F1', 'help'],
    ['Ctrl+F1', null],
    ['Alt+F1', null],
    ['Alt+ArrowLeft', 'note-back'],
    ['Alt+Meta+ArrowLeft', 'note-back'],
    ['Ctrl+Alt+ArrowLeft', null],
    ['Alt+Shift+ArrowLeft', null],
    ['Alt+ ', 'search'],
    ['Ctrl+k', 'search'],
    ['Meta+K', 'search'],
    ['Ctrl+Shift+k', null],
    ['Ctrl+Alt+k', null],
    ['Ctrl+=', 'zoom:1'],
    ['Ctrl+Shift++', 'zoom:1'],
    ['Meta+-', 'zoom:-1'],
    ['Ctrl+0', 'zoom:0'],
    ['Ctrl+Alt+0', null],
    ['0', null],
    ['Ctrl+n', 'new-note'],
    ['Meta+N', 'new-note'],
    ['Ctrl+Shift+n', null],
    ['Ctrl+,', 'settings'],
    ['Meta+,', 'settings'],
    ['F2', 'rename'],
    ['Ctrl+Alt+Shift+T', 'theme-pack-off'],
    ['Ctrl+Alt+t', null],
    ['Escape', null],
    ['a', null],
  ])('%s → %s', (chord, expected) => {
    const action = shortcutFor(press(chord), ALL_ON);
    const name = action === null ? null : action.kind === 'zoom' ? `zoom:${action.step}` : action.kind;
    expect(name).toBe(expected);
  });

  it('leaves F2 to text inputs, text areas, selects and editable content', () => {
    for (const tagName of ['INPUT', 'textarea', 'SELECT']) {
      expect(shortcutFor(press('F2', { tagName } as unknown as EventTarget), ALL_ON)).toBeNull();
    }
    const editable = { tagName: 'DIV', isContentEditable: true } as unknown as EventTarget;
    expect(shortcutFor(press('F2', editable), ALL_ON)).toBeNull();
    const plain = { tagName: 'DIV', isContentEditable: false } as unknown as EventTarget;
    expect(shortcutFor(press('F2', plain), ALL_ON)).toEqual({ kind: 'rename' });
  });

  it('switches off the keys of screens that are not there yet', () => {
    for (const chord of ['F1', 'Ctrl+k', 'Alt+ ', 'Ctrl+n', 'Ctrl+,', 'F2', 'Ctrl+Alt+Shift+T']) {
      expect(shortcutFor(press(chord)), chord).toBeNull();
    }
    expect(shortcutFor(press('Ctrl+0'))).toEqual({ kind: 'zoom', step: 0 });
    expect(shortcutFor(press('Alt+ArrowLeft'))).toEqual({ kind: 'note-back' });
    expect(shortcutFor(press('Ctrl+0'), { zoom: false })).toBeNull();
    expect(shortcutFor(press('F1'), { help: true })).toEqual({ kind: 'help' });
  });

  it('size keys: Ctrl+0 at 1.25 gives 1, Ctrl+"+" at 1.5 stays', () => {
    const step = (chord: string, from: number) => {
      const action = shortcutFor(press(chord));
      return action?.kind === 'zoom' ? stepZoom(from, action.step) : from;
    };
    expect(step('Ctrl+0', 1.25)).toBe(1);
    expect(step('Ctrl++', 1.5)).toBe(1.5);
    expect(step('Ctrl+-', 1)).toBe(0.9);
  });
});
