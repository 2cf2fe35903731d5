// The open note as the notes section holds it between loading and saving:
// the markdown being edited, whether it holds unsaved edits, and the edit
// version, which rises on every edit and every (re)opening so that a late
// result can tell whether the text moved on since it started.
import type { StoredObject } from '../bridge/core';
import { toMarkdown } from '../editor/content_format';

export interface OpenNote {
  readonly id: string;
  // The version the next save expects.
  readonly updatedAt: number;
  // The content text as stored when the note was (re)opened.
  readonly storedContent: string;
  // The markdown as loaded; the baseline a later save compares against.
  readonly baseline: string;
  readonly markdown: string;
  // The caret offset in `markdown` that the editor last reported; null until it reports one.
  readonly caret: number | null;
  // Set by every edit, even one that restores the loaded text.
  readonly dirty: boolean;
  readonly editVersion: number;
}

// Shows `object`, replacing `previous` (the note open before, or the same
// note shown again after a change made elsewhere). The result is clean.
export function showNote(object: StoredObject, previous: OpenNote | null): OpenNote {
  const markdown = toMarkdown(object.content);
  return {
    id: object.id,
    updatedAt: object.updated_at,
    storedContent: object.content,
    baseline: markdown,
    markdown,
    caret: null,
    dirty: false,
    editVersion: (previous?.editVersion ?? 0) + 1,
  };
}

// The note after the editor reported `markdown` with the caret at `caret`.
export function editNote(note: OpenNote, markdown: string, caret: number): OpenNote {
  return { ...note, markdown, caret, dirty: true, editVersion: note.editVersion + 1 };
}

// Whether `object` is a newer copy of the note than the one `note` was loaded
// from (it was opened anew, or changed elsewhere and fetched again), so that
// the section must show it again.
export function isNewerCopy(note: OpenNote, object: StoredObject): boolean {
  return note.id !== object.id || note.updatedAt !== object.updated_at || note.storedContent !== object.content;
}
