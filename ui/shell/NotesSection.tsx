import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';

import { mediaDirectory, type StoredObject } from '../bridge/core';
import { registerEditorProbe } from '../bridge/automation';
import { MarkdownEditor } from '../editor/surface/MarkdownEditor';
import { useT } from '../i18n';
import { editNote, isNewerCopy, showNote, type OpenNote } from './open_note';
import { setOpenObjectSession } from './open_session';
import type { OpenObjectSession } from './quit';
import './notes_section.css';

export const MEDIA_DIRECTORY_READY = 'corvane:media-directory-ready';

// The workspace media folder, asked once per page; null until it answers, and
// for good when asking failed (pictures then show their sources unchanged).
let mediaDir: string | null = null;
let mediaAsked = false;

function useMediaDirectory(): string | null {
  const [dir, setDir] = useState(mediaDir);
  useEffect(() => {
    const settle = () => setDir(mediaDir);
    window.addEventListener(MEDIA_DIRECTORY_READY, settle);
    if (!mediaAsked) {
      mediaAsked = true;
      mediaDirectory()
        .then(
          (path) => {
            mediaDir = path === '' ? null : path;
          },
          () => undefined,
        )
        .finally(() => window.dispatchEvent(new Event(MEDIA_DIRECTORY_READY)));
    }
    settle();
    return () => window.removeEventListener(MEDIA_DIRECTORY_READY, settle);
  }, []);
  return dir;
}

// The editor's placeholder for kinds that describe something else.
function placeholderFor(type: string, t: (text: string) => string): string {
  if (type === 'project') {
    return t('Describe the project…');
  }
  if (type === 'folder') {
    return t('Describe this folder…');
  }
  return t('Start writing…');
}

interface NotesSectionProps {
  object: StoredObject;
  // Shown before the title when the section draws its own header.
  menuToggle: ReactNode;
  title: string;
}

// The open object in the notes section: its title and its content in the
// markdown editor. Edits stay here (markdown, dirty mark, edit version) and
// are offered to the shell as the open-object session.
export function NotesSection({ object, menuToggle, title }: NotesSectionProps) {
  const t = useT();
  const media = useMediaDirectory();
  const [note, setNote] = useState<OpenNote>(() => showNote(object, null));
  // The latest note for the session and the probe, which are asked between
  // renders; written together with every state change.
  const noteRef = useRef(note);

  // A newer copy of the open note (fetched after a change elsewhere, only
  // while nothing is pending) is shown again; pending edits are never dropped.
  let shown = note;
  if (isNewerCopy(note, object) && !(note.id === object.id && note.dirty)) {
    shown = showNote(object, note);
    setNote(shown);
  }
  noteRef.current = shown;

  const onChange = useCallback((markdown: string, caret: number) => {
    const next = editNote(noteRef.current, markdown, caret);
    noteRef.current = next;
    setNote(next);
  }, []);

  useEffect(() => {
    const session: OpenObjectSession = {
      get dirty() {
        return noteRef.current.dirty;
      },
      saving: false,
      // Nothing saves yet: a flush learns that the edit was not written.
      save: () => Promise.reject(new Error('saving notes is not available yet')),
    };
    setOpenObjectSession(session);
    const unregister = registerEditorProbe({
      markdown: () => noteRef.current.markdown,
      caret: () => noteRef.current.caret,
    });
    return () => {
      unregister();
      setOpenObjectSession(null);
    };
  }, []);

  return (
    <>
      <header className="core-object-header">
        {menuToggle}
        <h1 className="core-object-title">{title}</h1>
      </header>
      <div className="core-editor-meta" aria-hidden="true" />
      <div className="core-note-editor">
        <MarkdownEditor
          value={shown.markdown}
          onChange={onChange}
          readOnly={false}
          dashList
          mediaDir={media}
          placeholder={placeholderFor(object.type, t)}
          ariaLabel={t('Note content')}
        />
      </div>
    </>
  );
}
