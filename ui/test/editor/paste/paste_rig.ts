// The note paste handler on a fake editor: the pictures and pastes it
// applies are recorded, the media store answers with one path.
import { vi } from 'vitest';

import type { PastedPicture } from '../../../bridge/platform';
import { notePasteHook, type NotePasteDeps } from '../../../editor/paste/note_paste';
import type { EditorHandle, PasteRequest } from '../../../editor/surface/MarkdownEditor';

export const STORED_NAME = '0f8fad5b-d9cb-469f-a165-70867728950e.png';

// What the async clipboard offers: one item per entry of types to blobs.
export function clipboardItems(...items: Record<string, Blob>[]): ClipboardItems {
  return items.map((blobs) => ({ types: Object.keys(blobs), getType: (type: string) => Promise.resolve(blobs[type]!) }) as unknown as ClipboardItem);
}

export function pasteRig(text: string, reads: Pick<NotePasteDeps, 'readClipboard' | 'readShellPicture' | 'readShellPage'> = {}) {
  // `applied`: pictures, with the text before them; `pasted`: texts of pastes decided later.
  const state = { text, note: 'n1', caret: 1 as number | null, notices: [] as string[], applied: [] as [string, string][], pasted: [] as string[] };
  const handle = {
    text: () => state.text,
    applyImagePaste: (edit: { text: string }, before: { text: string }) => {
      state.applied.push([edit.text, before.text]);
      state.text = edit.text;
    },
    applyPaste: (edit: { text: string }) => {
      state.pasted.push(edit.text);
      state.text = edit.text;
    },
  } as unknown as EditorHandle;
  const store = vi.fn((_data: string, _ext: string) => Promise.resolve(`/ws/media/${STORED_NAME}`));
  const hook = notePasteHook({
    handle: () => handle,
    noteId: () => state.note,
    caret: () => state.caret,
    dashList: () => true,
    notice: (m) => state.notices.push(m),
    store,
    readShellPicture: () => Promise.resolve(null as PastedPicture | null),
    ...reads,
  });
  const request = (data: DataTransfer, block: PasteRequest['block'] = 'paragraph'): PasteRequest => ({ data, text: state.text, from: 2, to: 2, block, blockEnd: 4, selectAll: false });
  return { state, hook, request, store };
}
