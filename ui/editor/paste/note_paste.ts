// The note editor's paste handler: pictures go to the media store and are
// placed when it answers (only while the same note is open); text follows
// the paste rules.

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

export function notePasteHook(deps: NotePasteDeps): PasteHook {
  const store = deps.store ?? saveMedia;
  return (request) => {
    const picture = clipboardPicture(request.data);
    if (picture !== null) {
      const noteId = deps.noteId();
      void picture
        .arrayBuffer()
        .then((bytes) => store(toBase64(new Uint8Array(bytes)), mediaExtension(picture.type)))
        .then(
          (stored) => placePicture(deps, request, noteId, stored),
          (error: unknown) => deps.notice(errorText(error)),
        );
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
