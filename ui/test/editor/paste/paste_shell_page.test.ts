// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';

import { clipboardItems, pasteRig } from './paste_rig';

const SHELL_PAGE = '<p>A <b>bold</b> word</p>';
const VIEW_PAGE = '<ul><li style="color: red">from the view</li></ul>';

// A paste's clipboardData offering a page and maybe plain text; the web view's
// (slow) copy of the page is VIEW_PAGE.
function offer(plain = '') {
  const getData = vi.fn((type: string) => (type === 'text/html' ? VIEW_PAGE : type === 'text/plain' ? plain : ''));
  const types = plain === '' ? ['text/html'] : ['text/html', 'text/plain'];
  return { data: { types, items: [], files: [], getData } as unknown as DataTransfer, getData };
}

function rig(readShellPage: (() => Promise<string | null>) | null, asyncHtml: string | null = null) {
  const read = vi.fn(() => Promise.resolve(clipboardItems(asyncHtml === null ? { 'text/plain': new Blob(['x']) } : { 'text/html': new Blob([asyncHtml]) })));
  return { ...pasteRig('ab\ncd', { readClipboard: read, readShellPage }), read };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('a formatted page the shell reads during the paste', () => {
  it("is converted from the shell's markup, without the web view's copy", async () => {
    const shell = vi.fn(() => Promise.resolve(SHELL_PAGE));
    const { state, hook, request } = rig(shell);
    const { data, getData } = offer('A bold word');
    expect(hook(request(data))).toBe('handled');
    // Asked while the paste is handled; the plain text is still read then.
    expect(shell).toHaveBeenCalledTimes(1);
    expect(getData.mock.calls).toEqual([['text/plain']]);
    await settle();
    expect(state.pasted).toEqual(['abA **bold** word\ncd']);
  });

  it.each<[string, () => Promise<string | null>, string | null, string, string]>([
    ['no page from the shell: the async clipboard page', () => Promise.resolve(null), VIEW_PAGE, '', 'ab\n- from the view\ncd'],
    ['a refused read: the async clipboard page', () => Promise.reject(new Error('the pasted page is too large (max 16 MB)')), VIEW_PAGE, '', 'ab\n- from the view\ncd'],
    ['no page anywhere: the plain lines', () => Promise.resolve(null), null, 'one\ntwo', 'ab\none\ntwo\ncd'],
    ['no page anywhere: one plain line as typed', () => Promise.reject(new Error('no')), null, 'word', 'abword\ncd'],
  ])('falls back without losing the paste: %s', async (_, shell, asyncHtml, plain, expected) => {
    const { state, hook, request, read } = rig(shell, asyncHtml);
    expect(hook(request(offer(plain).data))).toBe('handled');
    // The async clipboard is asked during the paste too, or it could not be later.
    expect(read).toHaveBeenCalledTimes(1);
    await settle();
    await settle();
    expect([state.pasted, state.notices]).toEqual([[expected], []]);
  });

  it('goes to the caret when the text changed meanwhile, and nowhere once the note closed', async () => {
    const changed = rig(() => Promise.resolve(SHELL_PAGE));
    changed.hook(changed.request(offer().data));
    changed.state.text = 'abcdef\n';
    changed.state.caret = 7;
    await settle();
    expect(changed.state.pasted).toEqual(['abcdef\nA **bold** word']);

    const closed = rig(() => Promise.resolve(SHELL_PAGE));
    closed.hook(closed.request(offer().data));
    closed.state.note = 'n2';
    await settle();
    expect(closed.state.pasted).toEqual([]);
  });

  it("reads the paste's own page without a shell, and no page in a code block", () => {
    const alone = rig(null);
    const page = offer('from the view');
    expect(alone.hook(alone.request(page.data))).toEqual({ text: 'ab\n- from the view\ncd', caret: 18 });
    expect(page.getData).toHaveBeenCalledWith('text/html');

    const shell = vi.fn(() => Promise.resolve(SHELL_PAGE));
    const code = rig(shell);
    const inCode = offer('x = 1');
    expect(code.hook(code.request(inCode.data, 'code'))).toEqual({ text: 'abx = 1\ncd', caret: 7 });
    expect([shell.mock.calls.length, inCode.getData.mock.calls]).toEqual([0, [['text/plain']]]);
  });
});
