// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';

import { pictureEdit, type PictureSpot } from '../../../editor/paste/pictures';
import type { BlockKind } from '../../../editor/surface/edits';
import type { PastedPicture } from '../../../bridge/platform';
import { clipboardItems, pasteRig, STORED_NAME } from './paste_rig';

const NAME = STORED_NAME;
const LINE = `![](media/${NAME})`;

describe('where a pasted picture goes', () => {
  it.each<[string, string, BlockKind, string]>([
    ['inline in a list item', '- a|b\n- c', 'bullet', `- a${LINE}b\n- c`],
    ['after a table', '| a |\n| --- |\n| x| |\ntail', 'table', `| a |\n| --- |\n| x |\n${LINE}\ntail`],
    ['after a code block', '```\nco|de\n```', 'code', '```\ncode\n```\n' + LINE],
    ['on its own line mid-paragraph', 'ab|cd', 'paragraph', `ab\n${LINE}\ncd`],
    ['at a line start without extra breaks', 'ab\n|\ncd', 'paragraph', `ab\n${LINE}\ncd`],
  ])('%s', (_, marked, block, expected) => {
    const from = marked.indexOf('|', block === 'table' ? marked.indexOf('x') : 0);
    const text = marked.slice(0, from) + marked.slice(from + 1);
    const blockEnd = block === 'table' ? text.indexOf('\ntail') : text.length;
    const spot: PictureSpot = { text, from, to: from, block, blockEnd };
    const edit = pictureEdit(spot, LINE);
    expect(edit.text).toBe(expected);
    expect(edit.text.slice(edit.caret - LINE.length, edit.caret)).toBe(LINE);
  });
});

function clipboard(file: File | null, plain = ''): DataTransfer {
  const items = file === null ? [] : [{ kind: 'file', type: file.type, getAsFile: () => file }];
  const types = [...(file === null ? [] : ['Files']), ...(plain === '' ? [] : ['text/plain'])];
  return { types, items, files: [], getData: (type: string) => (type === 'text/plain' ? plain : '') } as unknown as DataTransfer;
}

function rig(text: string, readClipboard?: () => Promise<ClipboardItems>, readShellPicture: () => Promise<PastedPicture | null> = () => Promise.resolve(null)) {
  return pasteRig(text, { readClipboard, readShellPicture });
}

const png = new File([new Uint8Array([1, 2, 3])], 'x.png', { type: 'image/png' });
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('pasting a picture', () => {
  it('stores it and places it at the paste when the text is unchanged', async () => {
    const { state, hook, request, store } = rig('abcd');
    expect(hook(request(clipboard(png, 'ignored')))).toBe('handled');
    await settle();
    expect(store).toHaveBeenCalledWith('AQID', 'png');
    expect(state.applied).toEqual([[`ab\n${LINE}\ncd`, 'abcd']]);
  });

  it('goes to the caret when the text changed, and nowhere after the note closed', async () => {
    const changed = rig('abcd');
    changed.hook(changed.request(clipboard(png)));
    changed.state.text = 'abcdef\n';
    changed.state.caret = 7;
    await settle();
    expect(changed.state.applied).toEqual([[`abcdef\n${LINE}`, 'abcdef\n']]);

    const closed = rig('abcd');
    closed.hook(closed.request(clipboard(png)));
    closed.state.note = 'n2';
    await settle();
    expect(closed.state.applied).toEqual([]);
  });

  it('stores SVG as svg and shows a failed save as a notice', async () => {
    const { state, hook, request, store } = rig('abcd');
    store.mockImplementationOnce(() => Promise.reject(new Error('Disk full')));
    hook(request(clipboard(new File(['<svg/>'], 'x.svg', { type: 'image/svg+xml' }))));
    await settle();
    expect(store.mock.calls[0]?.[1]).toBe('svg');
    expect(state.notices).toHaveLength(1);
    expect(state.notices[0]).toContain('Disk full');
    expect(state.applied).toEqual([]);
  });

  it('reads the clipboard itself when the paste passed nothing on', async () => {
    const read = vi.fn(() => Promise.resolve(clipboardItems({ 'text/plain': new Blob(['x']) }, { 'image/png': new Blob([new Uint8Array([1, 2, 3])]) })));
    const { state, hook, request, store } = rig('abcd', read);
    // Text passed on is pasted as text, without a read.
    expect(hook(request(clipboard(null, 'a\nb')))).toEqual({ text: 'ab\na\nb\ncd', caret: 6 });
    expect(read).not.toHaveBeenCalled();

    expect(hook(request(clipboard(null)))).toBe('handled');
    await settle();
    expect(store).toHaveBeenCalledWith('AQID', 'png');
    expect(state.applied).toEqual([[`ab\n${LINE}\ncd`, 'abcd']]);
  });

  it('leaves the note alone when the read finds no picture or is refused', async () => {
    for (const read of [() => Promise.resolve(clipboardItems({ 'text/plain': new Blob(['x']) })), () => Promise.reject(new DOMException('no', 'NotAllowedError'))]) {
      const { state, hook, request, store } = rig('abcd', read);
      expect(hook(request(clipboard(null)))).toBe('handled');
      await settle();
      expect([store.mock.calls.length, state.applied, state.notices]).toEqual([0, [], []]);
    }
  });
});

describe('an SVG picture the shell reads on an empty paste', () => {
  const SVG_NAME = '0f8fad5b-d9cb-469f-a165-70867728950e.svg';
  const svg: PastedPicture = { type: 'image/svg+xml', dataBase64: 'PHN2Zy8+' };
  const nothing = () => Promise.resolve(clipboardItems({ 'text/plain': new Blob(['x']) }));

  it('is stored as svg and placed when the async clipboard has no picture', async () => {
    const shell = vi.fn(() => Promise.resolve(svg));
    const { state, hook, request, store } = rig('abcd', nothing, shell);
    store.mockImplementationOnce(() => Promise.resolve(`/ws/media/${SVG_NAME}`));
    expect(hook(request(clipboard(null)))).toBe('handled');
    // Asked while the paste is handled: the shell refuses a later request.
    expect(shell).toHaveBeenCalledTimes(1);
    await settle();
    expect(store).toHaveBeenCalledWith('PHN2Zy8+', 'svg');
    expect(state.applied).toEqual([[`ab\n![](media/${SVG_NAME})\ncd`, 'abcd']]);
  });

  it('gives way to a PNG the async clipboard offers, even when the shell refuses', async () => {
    const png = () => Promise.resolve(clipboardItems({ 'image/png': new Blob([new Uint8Array([1, 2, 3])]) }));
    const { state, hook, request, store } = rig('abcd', png, () => Promise.reject('image too large (max 20 MB)'));
    hook(request(clipboard(null)));
    await settle();
    expect(store.mock.calls).toEqual([['AQID', 'png']]);
    expect(state.notices).toEqual([]);
  });

  it('shows a shell refusal as a notice and leaves the text alone', async () => {
    const { state, hook, request, store } = rig('abcd', nothing, () => Promise.reject('the pasted picture is not an SVG image'));
    hook(request(clipboard(null)));
    await settle();
    expect([store.mock.calls.length, state.applied, state.notices]).toEqual([0, [], ['the pasted picture is not an SVG image']]);
  });
});
