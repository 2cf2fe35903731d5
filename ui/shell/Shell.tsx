import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';

import { shellAvailable } from '../bridge';
import {
  announceObjectOpened,
  conflictDescriptors,
  getObject,
  restoreObject,
  setTrayTexts,
  trashObject,
  setUiLanguage,
  watchExternalChanges,
  type ConflictDescriptor,
  type StoredObject,
} from '../bridge/core';
import { onWorkspaceChanged } from '../bridge/events';
import { createEmptyNote, createFolder } from '../editor/object_page/create';
import { CreateMenu } from '../editor/object_page/CreateMenu';
import { createTarget, isTabPageKind } from '../editor/object_page/page_kinds';
import { createPageStore } from '../editor/object_page/page_store';
import { applyDocumentLanguage, interfaceLanguage, loadLanguagePacks, PREFERENCES_EVENT, trayTexts, useT } from '../i18n';
import { densityAttributes, stepZoom } from './appearance';
import { busy } from './busy';
import { installTooltipDismissal, NoticeLines, notices } from './components';
import { useCodeLook, useTheme } from './hooks';
import { startMcpPump } from './mcp_pump';
import { NotesSection } from './NotesSection';
import { popNoteHistory, pushNoteHistory } from './navigation';
import { containerFor, firstToOpen, isHiddenType, isTreeHidden, putFirst, typeRules } from './objects';
import { openObjectSession, setOpenObjectSession } from './open_session';
import { startOpenWith } from './open_with';
import { APP_READY, createPluginHost } from './plugin_host';
import { readDensity, readFavourite, readZoom, writeFavourite } from './prefs';
import { installQuitHandshake } from './quit';
import { shortcutFor } from './shortcuts';
import { loadWorkspace, type ObjectTypeRow } from './workspace';
import './shell.css';

// The open note is fetched again this often (and on every workspace change).
export const OPEN_NOTE_REFRESH_MS = 30_000;
// Types that draw their own header on the notes section.
const OWN_HEADER_TYPES = new Set(['project', 'folder', 'space', 'note']);
// No plugin runs yet, so no plugin provides a dotted type.
const NO_PROVIDED_TYPES: ReadonlySet<string> = new Set();

// The page's frame and its start-up: language and tray texts, the plugin
// host seam, the workspace, the open-with queue, the favourite, and the
// watchers that keep the lists and the open note current.
export function Shell() {
  const t = useT();
  const [objects, setObjects] = useState<StoredObject[]>([]);
  const [types, setTypes] = useState<ObjectTypeRow[]>([]);
  const [focusTitle, setFocusTitle] = useState<string | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [ready, setReady] = useState(!shellAvailable());
  const [sidebarOpen, setSidebarOpen] = useState(false);
  const [, setSyncConflicts] = useState<ConflictDescriptor[]>([]);
  const density = useMemo(() => readDensity(), []);
  const [size, setSize] = useState(() => readZoom());
  const [noteHistory, setNoteHistory] = useState<string[]>([]);
  const host = useMemo(() => createPluginHost(), []);
  useTheme(null, (mode) => host.emit('theme.changed', { mode }));
  useCodeLook();
  const isBusy = useSyncExternalStore(
    (listener) => busy.subscribe(listener),
    () => busy.visible(),
    () => busy.visible(),
  );

  // The object page's state and save cycle; the open object is its current one.
  const store = useMemo(
    () =>
      createPageStore({
        saved: (object) => setObjects((list) => putFirst(list, object)),
        edited: (object) =>
          setObjects((list) => (list.some((o) => o.id === object.id && o.title !== object.title) ? list.map((o) => (o.id === object.id ? { ...o, title: object.title } : o)) : list)),
        discarded: (id) => setObjects((list) => list.filter((o) => o.id !== id)),
        notice: (text) => notices.showNotice(t(text)),
        error: (error) => notices.showError(error),
      }),
    // The store lives as long as the page; texts are looked up when shown.
    [],
  );
  useSyncExternalStore(store.subscribe, store.version, store.version);
  const open = store.cycle.current;
  useEffect(() => {
    setOpenObjectSession(store.cycle.session);
    return () => setOpenObjectSession(null);
  }, [store]);

  // The open object for callbacks that outlive a render.
  const openRef = useRef<StoredObject | null>(null);
  openRef.current = open;
  const openedByOpenWith = useRef(false);

  // Shows `object` in the notes section; the object it replaces goes on the
  // note history unless this is a step back through that history or it is
  // an untouched new note that leaving discards.
  const showObject = useCallback(
    (object: StoredObject, fromHistory = false) => {
      const cycle = store.cycle;
      const previous = cycle.current;
      if (!fromHistory && previous !== null && previous.id !== object.id && !cycle.isDiscardable()) {
        setNoteHistory((history) => pushNoteHistory(history, previous.id));
      }
      setFocusTitle(null);
      cycle.show(object);
      openRef.current = object;
      announceObjectOpened(object, isTabPageKind(object.type) ? 'tab' : 'editor');
      setSidebarOpen(false);
    },
    [store],
  );

  // Opens an object by loading its latest copy first.
  const openObject = useCallback(
    (object: StoredObject, fromHistory = false) => {
      busy
        .run(() => getObject(object.id))
        .then(
          (fresh) => fresh !== null && showObject(fresh, fromHistory),
          (error) => notices.showError(error),
        );
    },
    [showObject],
  );

  // A new note or folder: first in the lists, shown with its title focused.
  const createAndOpen = useCallback(
    (create: () => Promise<StoredObject>, discardable: boolean) => {
      busy.run(create).then(
        (created) => {
          setObjects((list) => putFirst(list, created));
          showObject(created);
          if (discardable) {
            store.cycle.markDiscardable(created);
          }
          setFocusTitle(created.id);
        },
        (error) => notices.showError(error),
      );
    },
    [showObject, store],
  );

  const moveToTrash = useCallback(async () => {
    const cycle = store.cycle;
    const object = cycle.current;
    if (object === null) {
      return;
    }
    try {
      await cycle.guard();
      await trashObject(object.id);
    } catch (error) {
      notices.showError(error);
      return;
    }
    const back = cycle.previous ?? null;
    cycle.close(false);
    const workspace = await reloadListsRef.current();
    const list = workspace?.objects ?? [];
    const next = list.find((o) => o.id === back?.id) ?? list.find((o) => o.id === object.parent_id);
    if (next !== undefined) {
      openObject(next);
    }
    notices.showNotice(t('{count} items moved to the trash.', { count: 1 }), {
      label: t('Undo'),
      run: () => {
        restoreObject(object.id).then(
          (restored) => {
            void reloadListsRef.current();
            if (restored !== null) {
              openObject(restored);
            }
          },
          (error) => notices.showError(error),
        );
      },
    });
  }, [store, openObject, t]);

  const reloadListsRef = useRef<() => Promise<{ objects: StoredObject[] } | null>>(async () => null);
  const reloadLists = useCallback(async () => {
    try {
      const workspace = await busy.run(loadWorkspace);
      setObjects(workspace.objects);
      setTypes(workspace.types);
      return workspace;
    } catch (error) {
      notices.showError(error);
      return null;
    }
  }, []);

  reloadListsRef.current = reloadLists;

  // Language, tray, tooltips, look: once per page.
  useEffect(() => {
    applyDocumentLanguage();
    const sendTrayTexts = () => {
      const texts = trayTexts();
      setTrayTexts(texts.show, texts.quit, texts.tooltip).catch(() => undefined);
    };
    sendTrayTexts();
    window.addEventListener(PREFERENCES_EVENT, sendTrayTexts);
    setUiLanguage(interfaceLanguage()).catch(() => undefined);
    loadLanguagePacks().catch(() => undefined);
    const stopTooltips = installTooltipDismissal();
    return () => {
      window.removeEventListener(PREFERENCES_EVENT, sendTrayTexts);
      stopTooltips();
    };
  }, []);

  // The interface size; its first application loads the web view chunk.
  useEffect(() => {
    import('./webview').then((chunk) => chunk.applyInterfaceSize(size)).catch(() => undefined);
  }, [size]);

  // Plugins (none yet), then "app.ready" and the MCP pump.
  useEffect(() => {
    let live = true;
    let stopPump: () => void = () => undefined;
    host
      .loadUserPlugins()
      .catch((error) => live && notices.showError(error))
      .finally(() => {
        if (!live) {
          return;
        }
        host.emit(APP_READY, {});
        if (shellAvailable()) {
          stopPump = startMcpPump((event, payload) => host.emit(event, payload));
        }
      });
    return () => {
      live = false;
      stopPump();
    };
  }, [host]);

  // The workspace, then the open-with drain, then start-up is ready.
  useEffect(() => {
    let live = true;
    let stopOpenWith: () => void = () => undefined;
    void reloadLists().then((workspace) => {
      if (!live) {
        return;
      }
      setLoaded(true);
      if (workspace !== null && openRef.current === null) {
        const first = firstToOpen(workspace.objects, typeRules(workspace.types), NO_PROVIDED_TYPES);
        if (first !== null) {
          openObject(first);
        }
      }
      if (!shellAvailable()) {
        return;
      }
      const openWith = startOpenWith({
        open: (note) => {
          openedByOpenWith.current = true;
          setObjects((list) => putFirst(list, note));
          if (openRef.current?.id !== note.id) {
            openObject(note);
          }
        },
        notice: (text, action) => notices.showNotice(text, action),
        alert: (text) => notices.showError(text),
        leaving: () => !live,
      });
      stopOpenWith = openWith.stop;
      void openWith.firstDrain.finally(() => live && setReady(true));
    });
    return () => {
      live = false;
      stopOpenWith();
    };
  }, [reloadLists, openObject]);

  // The favourite opens once start-up is ready, unless open-with opened a note.
  const favouriteDone = useRef(false);
  useEffect(() => {
    if (!ready || !loaded || favouriteDone.current) {
      return;
    }
    favouriteDone.current = true;
    const favourite = readFavourite();
    if (openedByOpenWith.current || objects.length === 0 || favourite === null) {
      return;
    }
    const object = objects.find((o) => o.id === favourite);
    if (object === undefined) {
      writeFavourite(null);
    } else {
      openObject(object);
    }
  }, [ready, loaded, objects, openObject]);

  // External changes, the open note's refresh, lists and sync conflicts.
  useEffect(() => {
    if (!ready) {
      return;
    }
    let live = true;
    const loadConflicts = () =>
      conflictDescriptors().then(
        (list) => live && setSyncConflicts(list),
        () => undefined,
      );
    const refreshOpen = async () => {
      try {
        await store.cycle.reload((id) => getObject(id), isTabPageKind);
      } catch {
        // The next refresh tries again.
      }
    };
    const stopWatching = shellAvailable() ? watchExternalChanges() : () => undefined;
    const timer = setInterval(() => void refreshOpen(), OPEN_NOTE_REFRESH_MS);
    const stopHearing = onWorkspaceChanged(() => {
      void reloadLists();
      void refreshOpen();
      void loadConflicts();
    });
    void loadConflicts();
    return () => {
      live = false;
      stopWatching();
      clearInterval(timer);
      stopHearing();
    };
  }, [ready, reloadLists, store]);

  // Quitting waits for the open note's save.
  useEffect(() => installQuitHandshake(openObjectSession, (error) => notices.showError(error)), []);

  // Window keys; those whose screens are not there yet do nothing.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = shortcutFor(event, { 'new-note': true });
      if (action === null) {
        return;
      }
      event.preventDefault();
      if (action.kind === 'new-note') {
        const container = containerFor(openRef.current, objects, typeRules(types));
        createAndOpen(() => createEmptyNote(container?.id ?? null), true);
      } else if (action.kind === 'zoom') {
        setSize((current) => stepZoom(current, action.step));
      } else if (action.kind === 'note-back') {
        const popped = popNoteHistory(noteHistory);
        const target = popped === null ? undefined : objects.find((o) => o.id === popped.id);
        if (popped !== null) {
          setNoteHistory(popped.history);
        }
        if (target !== undefined) {
          openObject(target, true);
        }
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [noteHistory, objects, types, openObject, createAndOpen]);

  const rules = useMemo(() => typeRules(types), [types]);
  const visible = objects.filter((o) => !isTreeHidden(o.type, rules) && !isHiddenType(o.type, NO_PROVIDED_TYPES));
  const title = (o: StoredObject) => (o.title.trim() === '' ? t('Untitled') : o.title);
  const showTopbar = open === null || !OWN_HEADER_TYPES.has(open.type);
  const menuToggle = (
    <button
      type="button"
      className="core-icon-action core-menu-toggle"
      aria-label={t('Show notes and menu')}
      aria-controls="core-sidebar"
      aria-expanded={sidebarOpen}
      onClick={() => setSidebarOpen((on) => !on)}
    >
      ☰
    </button>
  );
  const { className: densityClass, ...densityData } = densityAttributes(density);

  return (
    <main
      className={['core-shell', densityClass, sidebarOpen ? 'is-sidebar-open' : ''].filter(Boolean).join(' ')}
      data-core-only="true"
      {...densityData}
    >
      <aside id="core-sidebar" className="core-sidebar" data-corvane-region="sidebar">
        <div className="core-brand">
          <img src="/brand/corvane-icon.svg" alt="" width={24} height={24} />
          <span>Corvane</span>
        </div>
        <div className="core-sidebar-actions">
          <CreateMenu
            target={createTarget(open, objects, rules)}
            onNewNote={(parentId) => createAndOpen(() => createEmptyNote(parentId), true)}
            onNewFolder={(parentId) => createAndOpen(() => createFolder(parentId, t('New folder')), false)}
          />
        </div>
        <nav className="core-nav">
          <button type="button" className="core-nav-item is-active" aria-current="page">
            {t('Notes')}
          </button>
        </nav>
        <div className="core-notes-area">
          {loaded && visible.length === 0 && <p className="core-empty">{t('Your workspace is empty.')}</p>}
          <ul className="core-object-list">
            {visible.map((o) => (
              <li key={o.id}>
                <button
                  type="button"
                  className={`core-object-row${o.id === open?.id ? ' is-selected' : ''}`}
                  aria-current={o.id === open?.id ? 'true' : undefined}
                  onClick={() => openObject(o)}
                >
                  <span className="core-object-row-title">{title(o)}</span>
                  <span className="core-object-row-type">{o.type}</span>
                </button>
              </li>
            ))}
          </ul>
        </div>
        <div className="core-sidebar-utilities">{isBusy && <span className="core-busy" role="status" aria-label={t('Working…')} />}</div>
      </aside>
      {sidebarOpen && <div className="core-sidebar-backdrop" onClick={() => setSidebarOpen(false)} />}
      <section className="core-main" data-corvane-region="main">
        {showTopbar && (
          <header className="core-topbar">
            {menuToggle}
            <span className="core-topbar-context">{open === null ? 'Corvane' : t('All notes')}</span>
            <h1 className="core-topbar-heading">{t('Notes')}</h1>
          </header>
        )}
        <NoticeLines />
        <section className="core-notes-section core-view-in" key={open?.id ?? ''}>
          <NotesSection
            store={store}
            objects={objects}
            workspaceEmpty={loaded && visible.length === 0}
            menuToggle={showTopbar ? null : menuToggle}
            focusTitle={focusTitle}
            onOpen={(object) => openObject(object)}
            onAllNotes={() => {
              store.cycle.close();
            }}
            onTrash={() => void moveToTrash()}
            onRestored={(object) => setObjects((list) => putFirst(list, object))}
          />
        </section>
      </section>
    </main>
  );
}
