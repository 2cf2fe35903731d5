// The note editor's paste handler: pictures go to the media store and are
// placed when it answers (only while the same note is open); text follows
// the paste rules.
//
// WebKitGTK hands a paste whose clipboard holds only a picture to the page
// as an empty DataTransfer. While that paste event is handled the page may
// still read the clipboard itself (outside of it the read is refused), and
// its async clipboard offers PNG pictures (no other picture type); an SVG
// picture comes from the shell, which reads it only when asked during such
// a paste.
//
// A formatted page (HTML) comes from the shell as well: the web view hands it
// over only sanitized, with every element's computed style written into it,
// which takes seconds for a large page, while the shell reads the clipboard's
// own markup in a small part of that. The rules then run when it answers. A
// page the shell cannot give is read through the async clipboard (its items
// are asked for during the paste, as the clipboardData can no longer be read
// once the paste event is over).

import { saveMedia } from '../../bridge/core';
import { shellAvailable } from '../../bridge';
import { pastedPage, pastedPicture, type PastedPicture } from '../../bridge/platform';
import { errorText } from '../../common/errors';
import { mediaExtension, pictureLine, toBase64 } from '../menus/image';
import { HANDLED, type EditorHandle, type PasteHook, type PasteRequest } from '../surface/MarkdownEditor';
import { clipboardPicture, pictureEdit, type PictureSpot } from './pictures';
import { settledPasteEdit, textPasteEdit, type TextPaste } from './rules';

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
  // The shell's read of the clipboard's SVG picture, likewise.
  readShellPicture?: () => Promise<PastedPicture | null>;
  // The shell's read of the clipboard's formatted page, likewise; null when
  // there is no shell to ask (the page is then read from the paste itself).
  readShellPage?: (() => Promise<string | null>) | null;
}

// A picture on its way to the media store.
interface Picture {
  dataBase64: string;
  ext: string;
}

async function fromBlob(blob: Blob): Promise<Picture> {
  return { dataBase64: toBase64(new Uint8Array(await blob.arrayBuffer())), ext: mediaExtension(blob.type) };
}

// The async clipboard's picture, else the shell's. Both reads were started
// while the paste was handled; a failed async read counts as none, a failed
// shell read (a picture too large or not an SVG image) is the paste's error.
async function emptyPastePicture(browser: Promise<Blob | null>, shell: Promise<PastedPicture | null>): Promise<Picture | null> {
  // Settled at once, so a shell refusal is never left unhandled while the
  // async clipboard is still being read.
  const fromShell = shell.then(
    (picture) => () => picture,
    (error: unknown) => () => {
      throw error;
    },
  );
  const blob = await browser.catch(() => null);
  if (blob !== null) {
    return fromBlob(blob);
  }
  const picture = (await fromShell)();
  return picture === null ? null : { dataBase64: picture.dataBase64, ext: mediaExtension(picture.type) };
}

// Where a paste decided after its event goes: where it was made while the
// text is unchanged, else at the caret.
function laterSpot(deps: NotePasteDeps, request: PasteRequest, now: string): PictureSpot {
  if (now === request.text) {
    return request;
  }
  const at = Math.min(deps.caret() ?? now.length, now.length);
  return { text: now, from: at, to: at, block: 'paragraph', blockEnd: at };
}

function placePicture(deps: NotePasteDeps, request: PasteRequest, noteId: string | null, stored: string): void {
  const handle = deps.handle();
  if (handle === null || deps.noteId() !== noteId) {
    return;
  }
  const line = pictureLine('', stored);
  const now = handle.text();
  const spot = laterSpot(deps, request, now);
  handle.applyImagePaste(pictureEdit(spot, line), { text: now, caret: spot.from });
}

// The async clipboard's items, asked for now; a failed read counts as none.
async function clipboardItems(read: () => Promise<ClipboardItems>): Promise<ClipboardItems> {
  try {
    return await read();
  } catch {
    return [];
  }
}

// The page's HTML: the shell's copy, else the async clipboard's (the web
// view's sanitized one), else none. Both reads were started while the paste
// was handled; the async clipboard's page is fetched only when needed.
async function pastedHtml(shell: Promise<string | null>, items: Promise<ClipboardItems>): Promise<string> {
  const own = await shell.catch(() => null);
  if (own !== null) {
    return own;
  }
  const item = (await items).find((offer) => offer.types.includes('text/html'));
  return item === undefined ? '' : item.getType('text/html').then((blob) => blob.text(), () => '');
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
  const readShell = deps.readShellPicture ?? pastedPicture;
  const keep = (request: PasteRequest, picture: Promise<Picture | null>) => {
    const noteId = deps.noteId();
    void picture
      .then(async (found) => {
        if (found !== null) {
          placePicture(deps, request, noteId, await store(found.dataBase64, found.ext));
        }
      })
      .catch((error: unknown) => deps.notice(errorText(error)));
  };
  // A text paste whose page comes from the shell: the rules run when it
  // answers, on the text as it is then.
  const pasteLater = (request: PasteRequest, plain: string, html: Promise<string>) => {
    const noteId = deps.noteId();
    void html
      .then((page) => {
        const handle = deps.handle();
        if (handle === null || deps.noteId() !== noteId) {
          return;
        }
        const spot = laterSpot(deps, request, handle.text());
        const paste: TextPaste = { plain, html: page, text: spot.text, from: spot.from, to: spot.to, block: spot.block, dashList: deps.dashList() };
        const edit = settledPasteEdit(paste);
        if (edit !== null) {
          handle.applyPaste(edit);
        }
      })
      .catch((error: unknown) => deps.notice(errorText(error)));
  };
  return (request) => {
    const picture = clipboardPicture(request.data);
    if (picture !== null) {
      keep(request, fromBlob(picture));
      return HANDLED;
    }
    const types = Array.from(request.data.types ?? []);
    if (types.length === 0) {
      // Nothing was passed on: the clipboard may hold a picture only. Both
      // reads start now, while the paste is handled.
      keep(request, emptyPastePicture(readPicture(read), readShell()));
      return HANDLED;
    }
    // Code blocks take the plain text only.
    const page = types.includes('text/html') && request.block !== 'code';
    const readPage = deps.readShellPage !== undefined ? deps.readShellPage : shellAvailable() ? pastedPage : null;
    if (page && readPage !== null) {
      // The shell reads while the web view reads the plain text.
      const html = pastedHtml(readPage(), clipboardItems(read));
      pasteLater(request, request.data.getData('text/plain'), html);
      return HANDLED;
    }
    return textPasteEdit({
      plain: request.data.getData('text/plain'),
      // Asked for only when offered: WebKit reads the clipboard again for it.
      html: page ? request.data.getData('text/html') : '',
      text: request.text,
      from: request.from,
      to: request.to,
      block: request.block,
      dashList: deps.dashList(),
    });
  };
}
