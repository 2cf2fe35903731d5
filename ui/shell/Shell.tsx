import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';

import { shellAvailable } from '../bridge';
import { errorText } from '../common/errors';
import {
  announceObjectOpened,
  conflictDescriptors,
  getObject,
  setTrayTexts,
  setUiLanguage,
  watchExternalChanges,
  type ConflictDescriptor,
  type StoredObject,
} from '../bridge/core';
import { onWorkspaceChanged, onWorkspaceChangedEvery, WORKSPACE_RELOAD_GAP_MS } from '../bridge/events';
import { createContainer, createEmptyNote, createFolder, creatorRows } from '../editor/object_page/create';
import { CreateMenu } from '../editor/object_page/CreateMenu';
import { createTarget, isTabPageKind } from '../editor/object_page/page_kinds';
import { focusMode } from '../editor/object_page/prose';
import { createPageStore, useCycle } from '../editor/object_page/page_store';
import { applyDocumentLanguage, interfaceLanguage, loadLanguagePacks, PREFERENCES_EVENT, t as translateNow, trayTexts, useT } from '../i18n';
import { densityAttributes, stepZoom } from './appearance';
import { busy } from './busy';
import { useObjectExport } from './object_export';
import { mcpCleanupHeartbeat, mcpCleanupList } from '../bridge/mcp';
import { setCleanupWaiting } from '../settings/badges';
import { startCleanupHeartbeat } from './cleanup_heartbeat';
import { installTooltipDismissal, NoticeLines, notices } from './components';
import { ConflictsScreen, type ConflictsServices } from './conflicts/ConflictsScreen';
import { conflictCopyOf } from './conflicts/descriptors';
import { useCodeLook, useNavigation, useTheme } from './hooks';
import { startMcpPump } from './mcp_pump';
import { NotesSection } from './NotesSection';
import { navigateActionFor, pluginViewKey, pluginViewSection, popNoteHistory, pushNoteHistory, resolveSection, SETTINGS_NAVIGATE_EVENT, type Section, type SettingsSection } from './navigation';
import { containerFor, firstToOpen, isHiddenType, isTreeHidden, keepUnchanged, putFirst, typeRules } from './objects';
import { setOpenCycle } from './open_cycle';
import { openObjectSession, setOpenObjectSession } from './open_session';
import { startOpenWith } from './open_with';
import { pagePluginHost } from './plugin_host';
import { pageThemeState } from './theme_packs';
import { RECOVERED_NOTICE, TURNED_OFF_NOTICE } from '../plugins/themes/state';
import { OverlayHost } from './plugins/OverlayHost';
import { createEntries, rowMenuEntries, type CommandMenuDeps } from './plugins/commands';
import { prepareDescriptor } from './plugins/DescriptorView';
import { CornerHelper, findView, PluginNavCards, PluginSlot, PluginViewPane, pluginText, pluginViewTitle, SidebarWidgets, usePluginSnapshot } from './plugins/PluginSurfaces';
import { useCornerSetting, usePluginNavigation } from './plugins/use_plugin_shell';
import { readDensity, readExpanded, readFavourite, readTreeMode, readZoom, writeDensity, writeExpanded, writeFavourite, writeTreeMode } from './prefs';
import { installQuitHandshake } from './quit';
import { shortcutFor } from './shortcuts';
import { createTreeActions } from './tree/actions';
import { MoveDialog } from './tree/MoveDialog';
import { SidebarTree, type TreeMenuActions } from './tree/SidebarTree';
import { useAutoExpand } from './tree/auto_expand';
import { ancestorIds, indexTree, withExpanded, type DropPosition } from './tree/tree_model';
import { hearEarlyChanges, loadWorkspace, oneLoadAtATime, type EarlyChanges, type ObjectTypeRow } from './workspace';
import { SettingsHostContext, type SettingsHost } from '../settings/host';
import { pageFlows } from '../settings/plugins/page_flows';
import { SettingsShell } from '../settings/SettingsShell';
import { UpdateBanner } from './update/UpdateBanner';
import { HelpViewer } from '../help/HelpViewer';
import { SearchField, SearchHits, searchShowsHits } from './search/SearchPanel';
import { useSearch } from './search/useSearch';
import { isGone } from './search/loader';
import '../settings/pages';
import './shell.css';

// The open note is fetched again this often (and on every workspace change).
export const OPEN_NOTE_REFRESH_MS = 30_000;
// Toggles `id` in the expanded set.
function toggled(expanded: ReadonlySet<string>, id: string): ReadonlySet<string> {
  const next = new Set(expanded);
  if (!next.delete(id)) {
    next.add(id);
  }
  return next;
}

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
  const [syncConflicts, setSyncConflicts] = useState<ConflictDescriptor[]>([]);
  // The copy the sync conflicts screen opened at (null: the queue), and a
  // counter that starts it afresh on every entry.
  const [conflictsAt, setConflictsAt] = useState<{ copyId: string | null; entry: number }>({ copyId: null, entry: 0 });
  const [density, setDensityState] = useState(() => readDensity());
  const [size, setSize] = useState(() => readZoom());
  const [noteHistory, setNoteHistory] = useState<string[]>([]);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set(readExpanded()));
  const [treeMode, setTreeModeState] = useState(() => readTreeMode());
  const [favouriteId, setFavouriteId] = useState(() => readFavourite());
  // The object whose move dialog is open.
  const [moveFor, setMoveFor] = useState<StoredObject | null>(null);
  // The object whose Version history opens once its page shows.
  const [historyFor, setHistoryFor] = useState<string | null>(null);
  const host = useMemo(() => pagePluginHost(), []);
  // Dotted types stay hidden unless an enabled plugin provides them.
  const providedTypes = useSyncExternalStore(host.subscribe, host.providedTypes, host.providedTypes);
  // A plugin view about to be shown starts its reads while the shell draws it.
  const prepareSection = useCallback(
    (section: Section) => {
      const key = pluginViewKey(section);
      const view = key === null ? null : findView(host, key);
      if (view !== null && view.mount === null) {
        prepareDescriptor(view.render);
      }
    },
    [host],
  );
  const { nav, dispatch, back } = useNavigation(prepareSection);
  const sectionRef = useRef(nav.section);
  sectionRef.current = nav.section;
  // Settings open at the section shown last, wherever Back left the history.
  const lastSettings = useRef<SettingsSection>(nav.settingsSection);
  if (nav.section === 'settings') {
    lastSettings.current = nav.settingsSection;
  }
  const openSettings = useCallback(
    (settingsSection: SettingsSection = lastSettings.current) => dispatch({ type: 'settings', settingsSection }),
    [dispatch],
  );
  // The shell reads nothing of the theme state while drawing: the look
  // follows it on its own (useTheme) and the Themes screen subscribes itself.
  const themePacks = useMemo(() => pageThemeState(), []);
  const theme = useTheme(themePacks, (mode) => host.emit('theme.changed', { mode }));
  const recoveryShown = useRef(false);
  useEffect(() => {
    if (themePacks.recovered && !recoveryShown.current) {
      recoveryShown.current = true;
      notices.showNotice(translateNow(RECOVERED_NOTICE));
    }
  }, [themePacks]);
  const [codeLook, setCodeLook] = useCodeLook();
  const plugins = useCornerSetting(host);
  // What the settings pages change; each choice applies at once.
  const settingsHost = useMemo<SettingsHost>(
    () => ({
      theme: theme.choice,
      setTheme: theme.setChoice,
      size,
      setSize,
      density,
      setDensity: (next) => {
        writeDensity(next);
        setDensityState(next);
      },
      treeMode,
      setTreeMode: (next) => {
        writeTreeMode(next);
        setTreeModeState(next);
      },
      codeLook,
      setCodeLook,
      pluginsTab: nav.pluginsTab,
      cornerCandidates: plugins.cornerCandidates,
      corner: plugins.corner,
      setCorner: plugins.setCorner,
      pluginMatrix: { host, flows: pageFlows() },
    }),
    [theme.choice, theme.setChoice, size, density, treeMode, codeLook, setCodeLook, nav.pluginsTab, plugins.cornerCandidates, plugins.corner, plugins.setCorner],
  );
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
        titled: (id, title) =>
          setObjects((list) => (list.some((o) => o.id === id && o.title !== title) ? list.map((o) => (o.id === id ? { ...o, title } : o)) : list)),
        discarded: (id) => setObjects((list) => list.filter((o) => o.id !== id)),
        notice: (text) => notices.showNotice(t(text)),
        error: (error) => notices.showError(error),
      }),
    // The store lives as long as the page; texts are looked up when shown.
    [],
  );
  // The shell follows the open object's record, not the typing in it.
  const open = useCycle(store, (c) => c.current);
  // The sidebar closes when the section changes.
  useEffect(() => setSidebarOpen(false), [nav.section]);
  // The main area starts at the top of each section, settings page and object.
  // Help places itself: it opens at the heading it was asked for, and this
  // effect, running after the viewer's own, would undo that scroll.
  const mainRef = useRef<HTMLElement | null>(null);
  useEffect(() => {
    if (nav.section !== 'help') {
      mainRef.current?.scrollTo?.({ top: 0 });
    }
  }, [nav.section, nav.settingsSection, open?.id]);
  useEffect(() => {
    setOpenObjectSession(store.cycle.session);
    setOpenCycle({ guard: () => store.cycle.guard(), hold: () => store.cycle.hold() });
    return () => {
      setOpenObjectSession(null);
      setOpenCycle(null);
    };
  }, [store]);

  // The AI cleanup heartbeat, restarted when the favourite changes.
  const seenCleanupRequests = useRef(new Set<string>());
  useEffect(
    () =>
      startCleanupHeartbeat(
        favouriteId,
        {
          beat: mcpCleanupHeartbeat,
          list: mcpCleanupList,
          setWaiting: setCleanupWaiting,
          arrived: () =>
            notices.showNotice(translateNow('An AI assistant asks to move notes to the Trash.'), {
              label: translateNow('Review'),
              run: () => openSettings('ai-cleanup'),
            }),
        },
        seenCleanupRequests.current,
      ),
    [favouriteId, openSettings],
  );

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
      if (sectionRef.current !== 'notes') {
        dispatch({ type: 'go', section: 'notes' });
      }
      cycle.show(object);
      openRef.current = object;
      announceObjectOpened(object, isTabPageKind(object.type) ? 'tab' : 'editor');
      setSidebarOpen(false);
    },
    [store],
  );

  // Opens an object by loading its latest copy first; answers the copy shown,
  // or null when the object is gone or could not be read.
  // `wanted` is asked again once the copy is read: an open nobody asked for
  // (the one at start) gives way to whatever happened meanwhile.
  const openObject = useCallback(
    (object: StoredObject, fromHistory = false, wanted: () => boolean = () => true): Promise<StoredObject | null> =>
      busy
        .run(() => getObject(object.id))
        .then(
          (fresh) => {
            if (fresh !== null && wanted()) {
              showObject(fresh, fromHistory);
            }
            return fresh;
          },
          (error) => {
            notices.showError(error);
            return null;
          },
        ),
    [showObject],
  );

  // The sync conflicts screen, entered once the open note is saved.
  const openSyncConflicts = useCallback(
    (copyId: string | null) => {
      store.cycle.guard().then(
        () => {
          setConflictsAt((at) => ({ copyId, entry: at.entry + 1 }));
          if (sectionRef.current !== 'sync-conflicts') {
            dispatch({ type: 'go', section: 'sync-conflicts' });
          }
        },
        (error) => notices.showError(translateNow(errorText(error))),
      );
    },
    [store],
  );
  const conflictsServices = useMemo<ConflictsServices>(
    () => ({
      flush: () => store.cycle.guard(),
      openObject: (object) => void openObject(object),
      reloadOpen: (object) => {
        if (store.cycle.id === object.id) {
          store.cycle.show(object);
        }
      },
      notice: (text, action) => notices.showNotice(text, action),
      alert: (text) => notices.showError(text),
      close: () => sectionRef.current === 'sync-conflicts' && dispatch({ type: 'go', section: 'notes' }),
    }),
    [store, openObject],
  );
  // Plugin screens ask for the conflicts queue with {section: "sync-conflicts"}.
  useEffect(() => {
    const onNavigate = (event: Event) => {
      const action = navigateActionFor((event as CustomEvent<unknown>).detail);
      if (action?.type === 'go' && action.section === 'sync-conflicts') {
        openSyncConflicts(null);
      }
    };
    window.addEventListener(SETTINGS_NAVIGATE_EVENT, onNavigate);
    return () => window.removeEventListener(SETTINGS_NAVIGATE_EVENT, onNavigate);
  }, [openSyncConflicts]);
  const conflictsRef = useRef(syncConflicts);
  conflictsRef.current = syncConflicts;

  const expand = useCallback((ids: readonly string[]) => setExpanded((current) => withExpanded(current, ids)), []);
  // Creating a note closes the search (the hook comes later in this body).
  const closeSearchRef = useRef<() => void>(() => undefined);

  // A new note or folder: first in the lists, its container expanded, shown
  // with its title focused.
  const createAndOpen = useCallback(
    (create: () => Promise<StoredObject>, discardable: boolean, focusTitle = true) => {
      closeSearchRef.current();
      busy.run(create).then(
        (created) => {
          setObjects((list) => putFirst(list, created));
          if (created.parent_id !== null) {
            expand([created.parent_id]);
          }
          showObject(created);
          if (discardable) {
            store.cycle.markDiscardable(created);
          }
          if (focusTitle) {
            setFocusTitle(created.id);
          }
        },
        (error) => notices.showError(error),
      );
    },
    [showObject, store, expand],
  );

  const reloadListsRef = useRef<() => Promise<{ objects: StoredObject[] } | null>>(async () => null);
  // Loads run one at a time, the changes made while one runs read by one
  // more (start-up and saves send workspace changes in bursts), so answers
  // come in order and an older answer never hides a newer object. Records of
  // objects that did not change are kept, and so is the list when none did.
  const reloadLists = useMemo(
    () =>
      oneLoadAtATime(async () => {
        try {
          const workspace = await busy.run(loadWorkspace);
          setObjects((list) => keepUnchanged(list, workspace.objects, (object) => object.id));
          setTypes((list) => keepUnchanged(list, workspace.types, (type) => type.name));
          return workspace;
        } catch (error) {
          notices.showError(error);
          return null;
        }
      }),
    [],
  );

  reloadListsRef.current = reloadLists;

  // The sidebar search; closing it reloads the lists without a query. A
  // workspace change reloads its hits unless the open note has unsaved edits.
  const reloadQuietly = useCallback(() => void reloadLists(), [reloadLists]);
  const searchQuiet = useCallback(() => store.cycle.current === null || store.cycle.isQuiet(), [store]);
  const search = useSearch(reloadQuietly, searchQuiet, store.subscribe);
  closeSearchRef.current = () => search.state.open && search.close();
  const searchQuery = search.queries.get;
  const closeSearch = search.close;
  const openSearch = search.openSearch;
  const searchOpen = search.state.open;
  const openHelp = useCallback(
    (page?: string, slug?: string | null) => {
      if (searchOpen) {
        closeSearch();
      }
      dispatch({ type: 'help', page, slug });
    },
    [dispatch, searchOpen, closeSearch],
  );
  usePluginNavigation(host, { dispatch, openObject, focusTitle: setFocusTitle, openHelp, openSyncConflicts });
  const scrollMainTop = useCallback(() => mainRef.current?.scrollTo?.({ top: 0 }), []);

  // The list for callbacks that outlive a render.
  const objectsRef = useRef(objects);
  objectsRef.current = objects;

  // Moving, reordering, trashing, duplicating, protecting and renaming.
  const actions = useMemo(
    () =>
      createTreeActions({
        objects: () => objectsRef.current,
        setObjects,
        reload: async () => (await reloadListsRef.current())?.objects ?? null,
        page: store.cycle,
        open: (object) => void openObject(object),
        expand,
        closeMoveDialog: () => setMoveFor(null),
        busy,
        notices,
        t: translateNow,
      }),
    [store, openObject, expand],
  );

  // Export, print and import of objects.
  const objectExport = useObjectExport({
    store,
    objects: () => objectsRef.current,
    created: (object) => {
      setObjects((list) => putFirst(list, object));
      if (object.parent_id !== null) {
        expand([object.parent_id]);
      }
      showObject(object);
    },
    reload: async () => {
      await reloadListsRef.current();
    },
  });
  const exportMenu = objectExport.menuActions;

  // What plugin commands in the menus need from the shell.
  const commandDeps = useMemo<CommandMenuDeps>(
    () => ({
      text: (pluginId, text) => pluginText(host, pluginId, text),
      reload: () => void reloadLists(),
      open: (id) => void host.relay.openObject(id).catch((error: unknown) => notices.showError(error)),
      fail: (error) => notices.showError(error),
    }),
    [host, reloadLists],
  );
  // What the row menu asks for beyond the actions above.
  const menuActions = useMemo<TreeMenuActions>(
    () => ({
      // The tree starts renaming in place by itself (menu and F2); nothing
      // outside it asks for that yet.
      rename: () => undefined,
      moveTo: (object) => void openObject(object).then((fresh) => fresh !== null && setMoveFor(fresh)),
      newInside: (container, kind) =>
        kind === 'note'
          ? createAndOpen(() => createEmptyNote(container.id), true)
          : createAndOpen(() => createFolder(container.id, translateNow('New folder')), false),
      duplicate: (object) => void actions.duplicate(object.id),
      history: (object) => void openObject(object).then((fresh) => fresh !== null && setHistoryFor(fresh.id)),
      setFavourite: (object, on) => {
        writeFavourite(on ? object.id : null);
        setFavouriteId(on ? object.id : null);
      },
      toggleProtect: (object) => void actions.toggleProtect(object.id),
      trash: (object) => void actions.trash(object.id),
      conflictOf: (object) => conflictCopyOf(object.id, conflictsRef.current),
      openConflict: (copyId) => openSyncConflicts(copyId),
      pluginEntries: (object) => rowMenuEntries(host.snapshot(), object, commandDeps),
      pluginCreates: (container) => createEntries(host.snapshot(), container.id, commandDeps),
      exports: exportMenu,
    }),
    [actions, openObject, createAndOpen, openSyncConflicts, host, commandDeps, exportMenu],
  );

  // The tree's callbacks stay the same across renders, so typing in the
  // open note does not redraw the tree.
  const toggleRow = useCallback((id: string) => setExpanded((current) => toggled(current, id)), []);
  const openRow = useCallback((object: StoredObject) => void openObject(object), [openObject]);
  const renameRow = useCallback((object: StoredObject, title: string) => void actions.rename(object.id, title), [actions]);
  const dropRow = useCallback(
    (draggedId: string, targetId: string, position: DropPosition) =>
      void (position === 'inside' ? actions.move(draggedId, targetId) : actions.reorder(draggedId, targetId)),
    [actions],
  );

  // Every change of the expanded set is kept in page storage.
  const expandedStored = useRef(expanded);
  useEffect(() => {
    if (expandedStored.current !== expanded) {
      expandedStored.current = expanded;
      writeExpanded([...expanded]);
    }
  }, [expanded]);

  // In "auto" mode the open object's ancestors expand whenever that chain changes.
  const index = useMemo(() => indexTree(objects), [objects]);
  const chain = open === null ? '' : ancestorIds(open.id, index).join('\n');
  useAutoExpand(treeMode === 'auto', chain, setExpanded);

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

  // The built-ins, the installed plugins, then "app.ready" and the MCP pump.
  useEffect(() => {
    let live = true;
    let stopPump: () => void = () => undefined;
    host.applyStartupBuiltins().catch((error) => live && notices.showError(error));
    host
      .loadUserPlugins()
      .catch((error) => live && notices.showError(error))
      .finally(() => {
        if (!live) {
          return;
        }
        host.announceReady();
        if (shellAvailable()) {
          stopPump = startMcpPump((event, payload) => host.emit(event, payload));
        }
      });
    return () => {
      live = false;
      stopPump();
    };
  }, [host]);

  // The workspace, then the open-with drain, then start-up is ready. A
  // change made meanwhile may have come after the first load read, so it is
  // kept for the listener that start-up readiness installs below.
  const earlyChanges = useRef<EarlyChanges | null>(null);
  useEffect(() => {
    let live = true;
    let stopOpenWith: () => void = () => undefined;
    const early = hearEarlyChanges(onWorkspaceChanged);
    earlyChanges.current = early;
    void reloadLists().then((workspace) => {
      if (!live) {
        return;
      }
      setLoaded(true);
      // Someone who went to another section or opened an object while the
      // workspace loaded stays where they are.
      const untouched = () => live && openRef.current === null && sectionRef.current === 'notes';
      if (workspace !== null && untouched()) {
        const first = firstToOpen(workspace.objects, typeRules(workspace.types), host.providedTypes());
        if (first !== null) {
          void openObject(first, false, untouched);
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
      early.stop();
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
      setFavouriteId(null);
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
        // The open object closes only when the store says it is gone (the
        // full list holds just the newest objects); not while a query is set.
        await store.cycle.reload(async (id) => {
          const fresh = await getObject(id);
          if (isGone(fresh) && searchQuery().trim() === '') {
            store.cycle.close();
            return null;
          }
          return fresh;
        }, isTabPageKind);
      } catch {
        // The next refresh tries again.
      }
    };
    const stopWatching = shellAvailable() ? watchExternalChanges() : () => undefined;
    const timer = setInterval(() => void refreshOpen(), OPEN_NOTE_REFRESH_MS);
    const changed = () => {
      void reloadLists();
      void refreshOpen();
      void loadConflicts();
    };
    const stopHearing = onWorkspaceChangedEvery(WORKSPACE_RELOAD_GAP_MS, changed);
    if (earlyChanges.current?.take() === true) {
      changed();
    } else {
      void loadConflicts();
    }
    return () => {
      live = false;
      stopWatching();
      clearInterval(timer);
      stopHearing();
    };
  }, [ready, reloadLists, store, searchQuery]);

  // Quitting waits for the open note's save.
  useEffect(() => installQuitHandshake(openObjectSession, (error) => notices.showError(error)), []);

  // Window keys; those whose screens are not there yet do nothing.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = shortcutFor(event, { 'new-note': true, settings: true, help: true, search: true, 'theme-pack-off': true });
      if (action === null) {
        return;
      }
      event.preventDefault();
      if (action.kind === 'theme-pack-off') {
        themePacks.turnOff();
        notices.showNotice(translateNow(TURNED_OFF_NOTICE));
      } else if (action.kind === 'settings') {
        openSettings();
      } else if (action.kind === 'help') {
        openHelp();
      } else if (action.kind === 'search') {
        if (nav.section !== 'notes') {
          dispatch({ type: 'go', section: 'notes' });
        }
        openSearch();
      } else if (action.kind === 'new-note') {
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
  }, [noteHistory, objects, types, openObject, createAndOpen, openSettings, openHelp, nav.section, dispatch, openSearch, themePacks]);

  const rules = useMemo(() => typeRules(types), [types]);
  const visible = objects.filter((o) => !isTreeHidden(o.type, rules) && !isHiddenType(o.type, providedTypes));
  const inConflicts = nav.section === 'sync-conflicts';
  const viewKey = pluginViewKey(nav.section);
  const inNotes = nav.section !== 'settings' && nav.section !== 'help' && !inConflicts && viewKey === null;
  const hiddenType = useCallback((type: string) => isHiddenType(type, providedTypes), [providedTypes]);
  const showHits = searchShowsHits(search.state);
  // Every object page draws its own header (menu toggle, breadcrumb, title).
  const showTopbar = !inNotes || open === null;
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
  const focusOn = useSyncExternalStore(focusMode.subscribe, focusMode.active, focusMode.active);
  // A plugin view that went away leaves its section for the notes.
  const pluginSnapshot = usePluginSnapshot(host);
  useEffect(() => {
    if (resolveSection(nav, (key) => findView(host, key) !== null) !== nav) {
      dispatch({ type: 'go', section: 'notes' });
    }
  }, [nav, pluginSnapshot, host, dispatch]);

  return (
    <main
      className={['core-shell', densityClass, sidebarOpen ? 'is-sidebar-open' : '', focusOn ? 'core-focus-mode' : ''].filter(Boolean).join(' ')}
      data-core-only="true"
      {...densityData}
    >
      <aside id="core-sidebar" className="core-sidebar" data-corvane-region="sidebar">
        <div className="core-brand">
          <img src="/brand/corvane-icon.svg" alt="" width={24} height={24} />
          <span>Corvane</span>
        </div>
        <PluginSlot slot="workspace.ribbon" />
        <div className="core-sidebar-actions">
          <CreateMenu
            target={createTarget(open, objects, rules)}
            onNewNote={(parentId) => createAndOpen(() => createEmptyNote(parentId), true)}
            onNewFolder={(parentId) => createAndOpen(() => createFolder(parentId, t('New folder')), false)}
            onNewContainer={(kind, parentId, choice) =>
              createAndOpen(() => createContainer(kind, parentId, choice.name ?? t(kind === 'space' ? 'New workspace' : 'New folder'), choice.modules), false, choice.name === null)
            }
            creators={(parentId) => creatorRows(host.snapshot(), parentId, commandDeps)}
            onMorePlugins={() => dispatch({ type: 'settings', settingsSection: 'plugins', pluginsTab: 'all' })}
          />
          <button
            type="button"
            className={['core-icon-action', 'core-search-action', searchOpen ? 'is-active' : ''].filter(Boolean).join(' ')}
            aria-label={t('Search notes and settings')}
            title={t('Search notes and settings')}
            aria-pressed={searchOpen}
            onClick={() => (searchOpen ? closeSearch() : search.openSearch())}
          >
            <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.5">
              <circle cx="7" cy="7" r="4.5" />
              <path d="M10.5 10.5l4 4" />
            </svg>
          </button>
        </div>
        <nav className="core-nav">
          <button
            type="button"
            className={['core-nav-item', inNotes ? 'is-active' : ''].filter(Boolean).join(' ')}
            aria-current={inNotes ? 'page' : undefined}
            onClick={() => nav.section !== 'notes' && dispatch({ type: 'go', section: 'notes' })}
          >
            {t('Notes')}
          </button>
          <PluginNavCards activeKey={viewKey} onOpen={(key) => dispatch({ type: 'go', section: pluginViewSection(key) })} />
        </nav>
        <div className="core-notes-area">
          {searchOpen && <SearchField search={search} objects={objects} hidden={hiddenType} />}
          {showHits && (
            <SearchHits
              search={search}
              objects={objects}
              types={types}
              hidden={hiddenType}
              onOpenObject={(object) => {
                if (nav.section !== 'notes') {
                  dispatch({ type: 'go', section: 'notes' });
                }
                void openObject(object);
              }}
              onOpenSettings={(entry) => {
                closeSearch();
                dispatch({ type: 'settings', settingsSection: entry.section, pluginsTab: entry.tab ?? undefined });
              }}
              onOpenHelp={(section) => openHelp(section.pageId, section.slug === '' ? null : section.slug)}
            />
          )}
          {!showHits && <SidebarTree
            objects={objects}
            types={types}
            rules={rules}
            provided={providedTypes}
            openId={open?.id ?? null}
            favouriteId={favouriteId}
            expanded={expanded}
            onToggle={toggleRow}
            compact={density === 'compact'}
            onOpen={openRow}
            onRename={renameRow}
            onDrop={dropRow}
            actions={menuActions}
            empty={loaded && visible.length === 0 ? <p className="core-empty">{t('Your workspace is empty.')}</p> : null}
          />}
          <SidebarWidgets hidden={searchOpen} />
        </div>
        <CornerHelper hidden={nav.section === 'settings' || nav.section === 'help'} />
        <div className="core-sidebar-utilities">
          <button
            type="button"
            className="core-utility-action"
            data-utility="import-markdown"
            disabled={isBusy}
            onClick={objectExport.chooseMarkdown}
          >
            {t('Import Markdown')}
          </button>
          <button
            type="button"
            className={['core-utility-action', nav.section === 'help' ? 'is-active' : ''].filter(Boolean).join(' ')}
            data-utility="help"
            onClick={() => openHelp()}
          >
            {t('Help')}
          </button>
          <button
            type="button"
            className={['core-utility-action', nav.section === 'settings' ? 'is-active' : ''].filter(Boolean).join(' ')}
            data-utility="settings"
            onClick={() => openSettings()}
          >
            {t('Settings')}
          </button>
          {isBusy && <span className="core-busy" role="status" aria-label={t('Working…')} />}
        </div>
      </aside>
      {sidebarOpen && <div className="core-sidebar-backdrop" onClick={() => setSidebarOpen(false)} />}
      <section className="core-main" data-corvane-region="main" ref={mainRef}>
        {showTopbar && (
          <header className="core-topbar">
            {menuToggle}
            <span className="core-topbar-context">{!inNotes || open === null ? 'Corvane' : t('All notes')}</span>
            <h1 className="core-topbar-heading">
              {nav.section === 'settings'
                ? t('Settings')
                : nav.section === 'help'
                  ? t('Help')
                  : inConflicts
                    ? t('Resolve conflict')
                    : viewKey !== null
                      ? pluginViewTitle(host, viewKey)
                      : t('Notes')}
            </h1>
            {!inNotes && (
              <button type="button" className="core-button core-button-secondary core-topbar-back" onClick={back}>
                {t('Back')}
              </button>
            )}
          </header>
        )}
        <NoticeLines />
        {viewKey !== null && <PluginViewPane viewKey={viewKey} />}
        {inConflicts && <ConflictsScreen key={conflictsAt.entry} copyId={conflictsAt.copyId} services={conflictsServices} />}
        {nav.section === 'settings' && (
          <SettingsHostContext.Provider value={settingsHost}>
            <SettingsShell section={nav.settingsSection} onSelect={(settingsSection) => openSettings(settingsSection)} />
          </SettingsHostContext.Provider>
        )}
        {nav.section === 'help' && (
          <HelpViewer
            page={nav.help.page}
            slug={nav.help.slug}
            onNavigate={(page, slug) => dispatch({ type: 'help', page, slug })}
            onPluginSettings={() => dispatch({ type: 'settings', settingsSection: 'plugins', pluginsTab: 'all' })}
            scrollTop={scrollMainTop}
          />
        )}
        {/* Kept mounted while another section shows, so the open note's editor keeps its state. */}
        <section className="core-notes-section core-view-in" key={open?.id ?? ''} hidden={!inNotes}>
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
            onTrash={() => open !== null && void actions.trash(open.id, false)}
            onMoveTo={() => open !== null && setMoveFor(open)}
            onDownload={() => open !== null && void objectExport.actions.downloadMarkdown(open)}
            historyFor={historyFor}
            onHistoryOpened={() => setHistoryFor(null)}
            onRestored={(object) => setObjects((list) => putFirst(list, object))}
            conflictCopyId={conflictCopyOf(open?.id, syncConflicts)}
            onResolveConflict={openSyncConflicts}
          />
        </section>
        {moveFor !== null && (
          <MoveDialog
            object={objects.find((o) => o.id === moveFor.id) ?? moveFor}
            objects={objects}
            rules={rules}
            onPick={(destinationId) => void actions.move(moveFor.id, destinationId)}
            onClose={() => setMoveFor(null)}
          />
        )}
      </section>
      {objectExport.elements}
      <UpdateBanner />
      <OverlayHost stack={host.overlays} />
    </main>
  );
}
