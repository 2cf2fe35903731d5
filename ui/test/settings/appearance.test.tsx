// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { AppearancePage } from '../../settings/pages/AppearancePage';
import { CODE_LOOK_KEY, NOTICE_SOUND_KEY, type NoticeSound } from '../../shell/prefs';
import { button, click, pick, render, selectText, type Rig } from './rig';

let rig: Rig | null = null;
let played: NoticeSound[];

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute('style');
  played = [];
});

afterEach(() => rig?.unmount());

function page(): Rig {
  rig = render(<AppearancePage play={(sound) => played.push(sound)} />);
  return rig;
}

describe('appearance', () => {
  it('choosing a sound stores and plays it at once; Preview replays it and is off for None', () => {
    const { host } = page();
    expect(button(host, 'Preview').disabled).toBe(true);
    pick(host, 'Notification sound', 'Bell');
    expect(played).toEqual(['bell']);
    expect(localStorage.getItem(NOTICE_SOUND_KEY)).toBe('bell');
    click(button(host, 'Preview'));
    expect(played).toEqual(['bell', 'bell']);
  });

  it('a code size back at its default removes the document property instead of setting it', () => {
    const { host } = page();
    const root = document.documentElement.style;
    expect(selectText(host, 'Code font size')).toBe('13 px (default)');
    expect(button(host, 'Reset').disabled).toBe(true);
    pick(host, 'Code font size', '16 px');
    expect(root.getPropertyValue('--core-code-size')).toBe('16px');
    expect(button(host, 'Reset').disabled).toBe(false);
    pick(host, 'Code font size', '13 px (default)');
    expect(root.getPropertyValue('--core-code-size')).toBe('');
    expect(JSON.parse(localStorage.getItem(CODE_LOOK_KEY)!).size).toBe(13);

    pick(host, 'Long code lines', 'Scroll sideways');
    pick(host, 'Tab width', '2');
    expect(root.getPropertyValue('--core-code-wrap')).toBe('pre');
    click(button(host, 'Reset'));
    expect(root.getPropertyValue('--core-code-wrap')).toBe('');
    expect(root.getPropertyValue('--core-code-tab-size')).toBe('');
  });

  it('theme, size, density and tree mode go to the shell at once', () => {
    const r = page();
    pick(r.host, 'Theme', 'Midnight');
    pick(r.host, 'Interface size', '125 %');
    pick(r.host, 'Density', 'Compact');
    pick(r.host, 'Sidebar tree', 'Manual (only what I expand)');
    const s = r.settings();
    expect([s.theme, s.size, s.density, s.treeMode]).toEqual(['night', 1.25, 'compact', 'manual']);
    expect(selectText(r.host, 'Interface size')).toBe('125 %');
  });
});
