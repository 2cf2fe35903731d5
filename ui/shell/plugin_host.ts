// The shell's one plugin host and plugin manager (created once per page).
// The shell walks the same steps as always: apply the built-in selection,
// enable the installed plugins once that application settled (one may depend
// on a built-in; their files are read meanwhile), then "app.ready", then the
// MCP pump. Page events ("corvane:object-event" and
// "corvane:workspace-changed") reach plugins through `emit`; the provided
// types of enabled plugins feed the rule that hides dotted types.
//
// The load starts before the page's first render (main.tsx), so whatever a
// plugin may use in `onload` (translator, notices, and later the overlays and
// navigation) is configured here, when the host is made, not in a React effect.
import { shellAvailable } from '../bridge';
import { coreLocalPluginFileReader, type PluginRegistryRow } from '../bridge/core';
import { coreDataApi } from '../bridge/data_api';
import { onObjectEvent, onWorkspaceChangedEvery, WORKSPACE_RELOAD_GAP_MS } from '../bridge/events';
import { dateLocale, translate } from '../i18n';
import { ExtensionHost } from '../plugins/host';
import { documentStyleSink, PluginManager } from '../plugins/manager';
import { providedTypesOf } from '../plugins/snapshot';
import type { PluginFileReader } from '../plugins/loader';
import { readInstalledPlugins } from '../plugins/startup';
import type { ExtensionSnapshot, KnowledgePage, KnowledgePlugin, PluginRuntimeError } from '../plugins/types';
import { BUILTIN_DEFINITIONS } from '../builtins/definitions';
import { BuiltinSelection, hostTarget } from '../builtins/selection';
import { BUILTIN_IDS } from './builtin_selection';
import { notices } from './components';
import { createOverrideStore, installHotkeyDispatcher, type OverrideStore } from './plugins/dispatcher';
import { pageOverlayDeps } from './plugins/overlay_page';
import { createOverlayApi } from './plugins/overlay_api';
import { OverlayStack } from './plugins/overlay_stack';
import { createShellRelay, type ShellRelay } from './plugins/shell_relay';
import { readNoticeSound } from './prefs';
import { playNoticeSound } from './sound';

export interface PluginHost {
  readonly host: ExtensionHost;
  readonly manager: PluginManager;
  // The enabled plugins' registrations; the same array until something changes.
  snapshot(): readonly ExtensionSnapshot[];
  // Dotted types some enabled plugin provides; the same set until something changes.
  providedTypes(): ReadonlySet<string>;
  // Calls `listener` after every change of the snapshot; returns the unsubscribe.
  subscribe(listener: () => void): () => void;
  // Sends a plugin event to every plugin that listens for it.
  emit(event: string, payload: Record<string, unknown>): void;
  // Sets the page's "app.ready" performance mark and emits "app.ready".
  announceReady(): void;
  // The built-in selection and its applier.
  readonly builtins: BuiltinSelection;
  // The start-up application of the stored built-in selection (once; later
  // calls answer the same promise). It fails with the application's error.
  applyStartupBuiltins(): Promise<void>;
  // Loads the plugins the user installed (once; later calls answer the same
  // promise): lists and reads them at once and enables them after the
  // start-up application of the built-ins settled; settles when every load
  // ended.
  loadUserPlugins(): Promise<void>;
  // The help viewer hands in its page list here.
  setHelpPages(pages: () => readonly KnowledgePage[]): void;
  // The overlays plugins opened, drawn by the shell's overlay host.
  readonly overlays: OverlayStack;
  // The user's plugin shortcut overrides.
  readonly hotkeyOverrides: OverrideStore;
  // The shell's navigation for plugins and their surfaces; the shell fills it in.
  readonly relay: ShellRelay;
  // The registry row of an installed plugin (known once the installed plugins loaded).
  registryRow(pluginId: string): PluginRegistryRow | undefined;
  // Every registry row as the last load listed it; the same array until a load.
  registryRows(): readonly PluginRegistryRow[];
  // Calls `listener` after every load of the registry; returns the unsubscribe.
  subscribeRegistry(listener: () => void): () => void;
  // The start-up load again (after an install, reload, switch or remove).
  refreshInstalled(): Promise<void>;
}

export const APP_READY = 'app.ready';
// The performance mark set as "app.ready" goes out (read by the plugin benchmark).
export const APP_READY_MARK = 'corvane:app-ready';

// Installed non-theme packages as help knowledge.
function knownInstalled(rows: readonly PluginRegistryRow[]): KnowledgePlugin[] {
  const known: KnowledgePlugin[] = [];
  for (const row of rows) {
    try {
      const manifest = JSON.parse(row.manifest) as { name?: string; description?: string; guide?: string; theme?: unknown };
      if (manifest.theme === undefined) {
        known.push({ id: row.plugin_id, name: manifest.name, description: manifest.description, guide: manifest.guide });
      }
    } catch {
      // A row whose manifest does not parse has nothing to tell.
    }
  }
  return known;
}

// The console line of a plugin runtime error.
export function runtimeErrorLine(error: PluginRuntimeError): string {
  return `[Corvane] plugin ${error.pluginId}@${error.version} ${error.phase} failed: ${error.message}`;
}

export function createPluginHost(): PluginHost {
  const inShell = shellAvailable();
  const host = new ExtensionHost(coreDataApi, { inShell });
  const manager = new PluginManager(host);
  if (typeof document !== 'undefined') {
    manager.setStyleSink(documentStyleSink(document));
  }
  host.setTranslator({ translate: (pluginId, key, values, own) => translate(pluginId, key, values as never, own), locale: dateLocale });
  host.setInAppNotice((text) => {
    notices.showNotice(text);
    playNoticeSound(readNoticeSound());
  });
  // Plugin files through the bridge; entry modules preloaded by a link in the head.
  const pageReader: PluginFileReader = {
    readText: (pluginId, path) => coreLocalPluginFileReader.readText(pluginId, path),
    scriptUrl: (pluginId, path) => coreLocalPluginFileReader.scriptUrl(pluginId, path),
    preloadScript:
      typeof document === 'undefined'
        ? undefined
        : (url) => {
            const link = document.createElement('link');
            link.rel = 'modulepreload';
            link.href = url;
            // The module stays in the page's module map; the link is not needed once it settled.
            link.onload = link.onerror = () => link.remove();
            document.head.append(link);
          },
  };
  let rows: readonly PluginRegistryRow[] = [];
  const registryListeners = new Set<() => void>();
  // The registry is listed and the packages' files read at once; their code
  // is imported and enabled once `codeAfter` settled (at start-up, the
  // application of the built-ins, which an installed plugin may depend on).
  const loadRegistry = async (codeAfter: Promise<unknown> = Promise.resolve()) => {
    const reading = readInstalledPlugins(manager, pageReader, codeAfter);
    // Awaited below, once the built-ins settled; this keeps an early failure from going unhandled meanwhile.
    reading.catch(() => undefined);
    await codeAfter;
    const load = await reading;
    rows = await host.holdingChanges(async () => {
      await load.install();
      return load.rows;
    });
    host.notifyKnowledgeChanged();
    for (const listener of [...registryListeners]) {
      listener();
    }
  };
  let pages: () => readonly KnowledgePage[] = () => [];
  const builtinKnowledge: KnowledgePlugin[] = BUILTIN_IDS.map((id) => {
    const manifest = BUILTIN_DEFINITIONS.find((definition) => definition.manifest.id === id)?.manifest;
    return { id, name: manifest?.name, description: manifest?.description, guide: manifest?.guide };
  });
  host.setKnowledgeProvider({ pages: () => pages(), plugins: () => [...builtinKnowledge, ...knownInstalled(rows)] });
  host.onError((error) => console.error(runtimeErrorLine(error)));

  // Plugins may open overlays and navigate from onload, so both are in place now.
  const relay = createShellRelay();
  host.setShellUi(relay);
  const overlays = new OverlayStack();
  host.setOverlayApi(createOverlayApi(pageOverlayDeps(host, overlays, relay)));
  // A plugin that stops takes its open overlays with it.
  host.onChange(() => {
    for (const pluginId of overlays.pluginIds()) {
      if (!host.isEnabled(pluginId)) {
        overlays.closePlugin(pluginId);
      }
    }
  });
  const hotkeyOverrides = createOverrideStore(typeof localStorage === 'undefined' ? memoryKeyValues() : localStorage);
  if (typeof window !== 'undefined') {
    installHotkeyDispatcher(window, {
      snapshot: () => host.getSnapshot(),
      overrides: hotkeyOverrides,
      // The console line came from the host; a key press has no row menu to show it in.
      onCommandError: (_row, error) => notices.showError(error),
    });
  }

  const builtins = new BuiltinSelection(hostTarget(host));
  let applying: Promise<void> | null = null;
  const applyStartupBuiltins = (): Promise<void> => {
    applying ??= builtins.applyStored().then(() => undefined);
    return applying;
  };
  let loading: Promise<void> | null = null;
  let provided: ReadonlySet<string> = new Set();
  let providedFor: readonly ExtensionSnapshot[] | null = null;
  onObjectEvent((detail) => host.emit(detail.event, { ...detail.payload }));
  onWorkspaceChangedEvery(WORKSPACE_RELOAD_GAP_MS, () => host.emit('workspace.changed', {}));

  return {
    host,
    manager,
    overlays,
    hotkeyOverrides,
    relay,
    registryRow: (pluginId) => rows.find((row) => row.plugin_id === pluginId),
    registryRows: () => rows,
    subscribeRegistry(listener) {
      registryListeners.add(listener);
      return () => void registryListeners.delete(listener);
    },
    refreshInstalled: () => (inShell ? loadRegistry() : Promise.resolve()),
    snapshot: () => host.getSnapshot(),
    providedTypes() {
      const snapshot = host.getSnapshot();
      if (snapshot !== providedFor) {
        providedFor = snapshot;
        const next = providedTypesOf(snapshot);
        // The same types keep the same set, so the shell does not render again.
        if (next.size !== provided.size || [...next].some((type) => !provided.has(type))) {
          provided = next;
        }
      }
      return provided;
    },
    subscribe(listener) {
      const subscription = host.onChange(listener);
      return () => subscription.dispose();
    },
    emit: (event, payload) => host.emit(event, payload),
    announceReady() {
      performance.mark(APP_READY_MARK);
      host.emit(APP_READY, {});
    },
    builtins,
    applyStartupBuiltins,
    loadUserPlugins() {
      const settled = applyStartupBuiltins().catch(() => undefined);
      loading ??= inShell ? loadRegistry(settled) : settled;
      return loading;
    },
    setHelpPages(next) {
      pages = next;
      host.notifyKnowledgeChanged();
    },
  };
}

function memoryKeyValues() {
  const items = new Map<string, string>();
  return { getItem: (key: string) => items.get(key) ?? null, setItem: (key: string, value: string) => void items.set(key, value) };
}

let pageHost: PluginHost | null = null;

// The page's one plugin host, made on first use.
export function pagePluginHost(): PluginHost {
  pageHost ??= createPluginHost();
  return pageHost;
}
