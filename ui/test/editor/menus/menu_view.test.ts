// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';

import type { MenuController, MenuRow, MenuState } from '../../../editor/menus/controller';
import { MenuView } from '../../../editor/menus/menu_view';

// A controller stand-in: the view reads `state` and redraws on every `set`.
function rig() {
  const listeners = new Set<() => void>();
  const controller = {
    state: { open: false, mode: 'command', filter: '', from: 0, to: 0, rows: [], active: 0, place: null } as MenuState,
    subscribe: (listener: () => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  const set = (patch: Partial<MenuState>) => {
    controller.state = { ...controller.state, ...patch };
    for (const listener of listeners) {
      listener();
    }
  };
  const host = document.createElement('div');
  host.hidden = true;
  document.body.append(host);
  new MenuView(host, controller as unknown as MenuController, () => 'Insert');
  const shown = () => [...host.children].filter((row) => !(row as HTMLElement).hidden).map((row) => row.children[0]?.textContent);
  return { host, set, shown };
}

const rows = (...labels: string[]): MenuRow[] => labels.map((label) => ({ key: label, label, detail: '' }));

describe('menu view', () => {
  it('keeps its row elements through a filter that matches nothing, and shows the rows again in them', () => {
    const { host, set, shown } = rig();
    set({ open: true, rows: rows('Heading 1', 'Heading 2', 'Quote') });
    const made = [...host.children];
    expect(shown()).toEqual(['Heading 1', 'Heading 2', 'Quote']);

    set({ rows: [] });
    expect(host.hidden).toBe(false);
    expect(host.style.visibility).toBe('hidden');
    expect(shown()).toEqual([]);

    set({ rows: rows('Quote') });
    expect(host.style.visibility).toBe('');
    expect(shown()).toEqual(['Quote']);
    expect([...host.children]).toEqual(made);

    // Closed, it stays in the layout, invisible.
    set({ open: false, rows: [] });
    expect([host.hidden, host.style.visibility]).toEqual([false, 'hidden']);
    expect(shown()).toEqual([]);
    set({ open: true, rows: rows('Heading 1', 'Heading 2') });
    expect([host.hidden, host.style.visibility]).toEqual([false, '']);
    expect(shown()).toEqual(['Heading 1', 'Heading 2']);
    expect([...host.children]).toEqual(made);
  });

  it('does not show a menu that opens with nothing to offer', () => {
    const { host, set } = rig();
    set({ open: true, rows: [] });
    expect(host.hidden).toBe(true);
  });
});
