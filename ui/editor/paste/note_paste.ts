// The note editor's paste handler: pictures go to the media store and are
// placed when it answers (only while the same note is open); text follows
// the paste rules.
//
// WebKitGTK hands a paste whose clipboard holds only a picture to the page
// as an empty DataTransfer. While that paste event is handled the page may
// still read the clipboard itself (outside of it the read is refused), and
// its async clipboard offers PNG pictures (no other picture type).

import { saveMedia } from '../../bridge/core';
import { errorText } from '../../common/errors';
import { mediaExtension, pictureLine, toBase64 } from '../menus/image';
import { HANDLED, type EditorHandle, type PasteHook, type PasteRequest } from '../surface/MarkdownEditor';
import { clipboardPicture, pictureEdit } from './pictures';
import { textPasteEdit } from './rules';

export interface NotePasteDeps {
  handle(): EditorHandle | null;
  // The open note's id, and the caret as the editor last reported it.
  noteId(): string | null;
  caret(): number | null;
  dashList(): boolean;
  notice(message: string): void;
  store?: (dataBase64: string, ext: string) => Promise<string>;
  // The async clipboard read, called while the paste event is handled.
  readClipboard?: () => Promise<ClipboardItems>;
}

function placePicture(deps: NotePasteDeps, request: PasteRequest, noteId: string | null, stored: string): void {
  const handle = deps.handle();
  if (handle === null || deps.noteId() !== noteId) {
    return;
  }
  const line = pictureLine('', stored);
  const now = handle.text();
  const unchanged = now === request.text;
  const at = Math.min(deps.caret() ?? now.length, now.length);
  const spot = unchanged ? request : { text: now, from: at, to: at, block: 'paragraph' as const, blockEnd: at };
  handle.applyImagePaste(pictureEdit(spot, line), { text: now, caret: unchanged ? request.from : at });
}

// The first picture the clipboard's items offer, or null.
async function readPicture(read: () => Promise<ClipboardItems>): Promise<Blob | null> {
  for (const item of await read()) {
    const type = item.types.find((t) => t.startsWith('image/'));
    if (type !== undefined) {
      const blob = await item.getType(type);
      return blob.type === '' ? new Blob([blob], { type }) : blob;
    }
  }
  return null;
}

function readClipboard(): Promise<ClipboardItems> {
  return navigator.clipboard === undefined ? Promise.resolve([]) : navigator.clipboard.read();
}

export function notePasteHook(deps: NotePasteDeps): PasteHook {
  const store = deps.store ?? saveMedia;
  const read = deps.readClipboard ?? readClipboard;
  const keep = (request: PasteRequest, picture: Promise<Blob | null>) => {
    const noteId = deps.noteId();
    void picture
      .then(async (blob) => {
        if (blob !== null) {
          const stored = await store(toBase64(new Uint8Array(await blob.arrayBuffer())), mediaExtension(blob.type));
          placePicture(deps, request, noteId, stored);
        }
      })
      .catch((error: unknown) => deps.notice(errorText(error)));
  };
  return (request) => {
    const picture = clipboardPicture(request.data);
    if (picture !== null) {
      keep(request, Promise.resolve(picture));
      return HANDLED;
    }
    if (Array.from(request.data.types ?? []).length === 0) {
      // Nothing was passed on: the clipboard may hold a picture only.
      keep(request, readPicture(read).catch(() => null));
      return HANDLED;
    }
    return textPasteEdit({
      plain: request.data.getData('text/plain'),
      html: request.data.getData('text/html'),
      text: request.text,
      from: request.from,
      to: request.to,
      block: request.block,
      dashList: deps.dashList(),
    });
  };
}
