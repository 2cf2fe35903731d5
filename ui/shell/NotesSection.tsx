import { useEffect, useState, type ReactNode } from 'react';

import { mediaDirectory, type StoredObject } from '../bridge/core';
import { registerEditorProbe } from '../bridge/automation';
import { EmptyPage, ObjectPage } from '../editor/object_page/ObjectPage';
import { useCycle, type PageStore } from '../editor/object_page/page_store';
import { notices } from './components';
import './notes_section.css';

export const MEDIA_DIRECTORY_READY = 'corvane:media-directory-ready';

// The workspace media folder, asked once per page; null until it answers, and
// for good when asking failed (pictures then show their sources unchanged).
let mediaDir: string | null = null;
let mediaAsked = false;

// The media folder once known, for work outside React (printing).
export function knownMediaDirectory(): string | null {
  return mediaDir;
}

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

interface NotesSectionProps {
  store: PageStore;
  objects: readonly StoredObject[];
  workspaceEmpty: boolean;
  // Shown in the page's header when it draws its own.
  menuToggle: ReactNode;
  focusTitle: string | null;
  onOpen(object: StoredObject): void;
  onAllNotes(): void;
  onTrash(): void;
  onMoveTo(): void;
  onDownload(): void;
  // The id of an object whose Version history opens once its page shows.
  historyFor: string | null;
  onHistoryOpened(): void;
  onRestored(object: StoredObject): void;
  // The copy id of the recorded sync conflict the open object belongs to.
  conflictCopyId?: string | null;
  onResolveConflict?(copyId: string): void;
}

// The notes section: the object page for the open object (or the empty
// page), with the editor reported to the automation accessor.
export function NotesSection(props: NotesSectionProps) {
  const media = useMediaDirectory();
  const { store, conflictCopyId, onResolveConflict } = props;
  const cycle = store.cycle;
  const current = useCycle(store, (c) => c.current);

  useEffect(
    () =>
      registerEditorProbe({
        markdown: () => (cycle.current === null ? '' : cycle.markdown),
        caret: () => store.caret,
      }),
    [store, cycle],
  );

  if (current === null) {
    return <EmptyPage workspaceEmpty={props.workspaceEmpty} />;
  }
  return (
    <ObjectPage
      key={current.id}
      store={store}
      objects={props.objects}
      menuToggle={props.menuToggle}
      mediaDir={media}
      focusTitle={props.focusTitle}
      onOpen={props.onOpen}
      onAllNotes={props.onAllNotes}
      onTrash={props.onTrash}
      onMoveTo={props.onMoveTo}
      onDownload={props.onDownload}
      openHistory={props.historyFor === current.id}
      onHistoryOpened={props.onHistoryOpened}
      onRestored={props.onRestored}
      onError={(message) => notices.showError(message)}
      onNotice={(message) => notices.showNotice(message)}
      onResolveConflict={conflictCopyId && onResolveConflict ? () => onResolveConflict(conflictCopyId) : null}
    />
  );
}
