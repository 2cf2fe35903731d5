// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';

import { trapFocus } from '../../shell/components/focus_trap';

function tab(shift = false): void {
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey: shift, bubbles: true, cancelable: true }));
}

describe('focus trap', () => {
  it('cycles among the visible focusable elements and gives focus back', () => {
    document.body.innerHTML = `
      <button id="opener">Open</button>
      <div id="dialog">
        <a id="plain">no address</a>
        <a id="link" href="#x">Link</a>
        <button id="off" disabled>Off</button>
        <span id="skip" tabindex="-1">Skip</span>
        <input id="hidden-input" type="hidden">
        <div hidden><button id="invisible">Invisible</button></div>
        <textarea id="area"></textarea>
        <div id="custom" tabindex="0">Custom</div>
      </div>`;
    const opener = document.getElementById('opener') as HTMLButtonElement;
    opener.focus();
    const release = trapFocus(document.getElementById('dialog') as HTMLElement);
    const seen = [document.activeElement?.id];
    for (let i = 0; i < 3; i += 1) {
      tab();
      seen.push(document.activeElement?.id);
    }
    tab(true);
    seen.push(document.activeElement?.id);
    expect(seen).toEqual(['link', 'area', 'custom', 'link', 'custom']);
    release();
    expect(document.activeElement).toBe(opener);
  });

  it('keeps focus on a dialog without focusable elements; only the newest dialog traps', () => {
    document.body.innerHTML = `<div id="outer"><button id="a">A</button></div><div id="inner"><p>Text only</p></div>`;
    const releaseOuter = trapFocus(document.getElementById('outer') as HTMLElement);
    const inner = document.getElementById('inner') as HTMLElement;
    const releaseInner = trapFocus(inner);
    expect(document.activeElement).toBe(inner);
    tab();
    expect(document.activeElement).toBe(inner);
    releaseInner();
    expect(document.activeElement?.id).toBe('a');
    tab();
    expect(document.activeElement?.id).toBe('a');
    releaseOuter();
  });
});
