// The extension host: the one object in the page that runs plugins.
//
// Seams for the rest of the interface:
// - `enable`, `disable`, `replace`: only the plugin manager and the built-in
//   matrix call these.
// - `getSnapshot`/`onChange`: surfaces, menus and screens render from the
//   snapshot (commands, views, object tabs, settings panels, slot entries,
//   code-block renderers, prose profiles and provided types per enabled
//   plugin) and re-read it on every change; they never keep their own copy.
// - `emit`: the shell hands page events, "theme.changed", "app.ready" and the
//   MCP writes to plugins. Each handler runs on its own: a throw is reported
//   with phase "event" and the rest still hear the event.
// - `setOverlayApi`, `setShellUi`, `setTranslator`, `setKnowledgeProvider`,
//   `setInAppNotice`, `setUserGestureCheck`: what the shell configures after
//   creating the host.
// - `onError`: every plugin runtime error (load, unload, command, scheduler,
//   event).
import { buildHelpTopics } from './help';
import { declares, validatePluginManifest } from './manifest';
import { createContext, type ContextHost, type OverlayApi, type ShellUi } from './context';
import { GestureTracker } from './gestures';
import {
  commandStore,
  createPluginStorage,
  memoryStore,
  pageLocalStorage,
  StoreGeneration,
  type PluginStorage,
  type PluginStore,
  type StorageArea,
} from './storage';
import { buildSnapshot } from './snapshot';
import { errorText } from '../common/errors';
import type { CoreDataApi } from '../bridge/data_api';
import {
  NOOP_DISPOSABLE,
  OBJECT_TAB_TYPES,
  UI_SLOTS,
  type CorvanePlugin,
  type Disposable,
  type ExtensionSnapshot,
  type HelpTopic,
  type KnowledgeProvider,
  type PluginContext,
  type PluginRuntimeError,
  type PluginState,
  type RegistrationKind,
  type RegistrationRecord,
  type RuntimePhase,
  type Translator,
} from './types';

export const LOAD_TIMEOUT_MS = 30_000;
const TIMEOUT_SECONDS = LOAD_TIMEOUT_MS / 1000;
const DEFAULT_TAB_ORDER = 50;
const MAX_TAB_ORDER = 100;

const NEEDS_UI: ReadonlySet<RegistrationKind> = new Set(['view', 'object-tab', 'settings', 'slot']);
const NEEDS_EDITOR: ReadonlySet<RegistrationKind> = new Set(['codeBlock', 'proseProfile']);

// One enable of one plugin: what it registered and made, and its context.
interface Enablement {
  plugin: CorvanePlugin;
  keys: Set<string>;
  disposables: Set<Disposable>;
  context: PluginContext | null;
  closed: boolean;
  // Its onload has finished, one way or the other.
  settled: boolean;
}

interface OwnedRecord extends RegistrationRecord {
  owner: Enablement;
}

export interface RegistrationRequest {
  kind: RegistrationKind;
  id: string;
  value: Record<string, unknown>;
  slot?: string;
}

export interface EnableOptions {
  // An installed plugin has a registry row: its store never falls back to memory.
  installed?: boolean;
}

function raceTimeout<T>(work: Promise<T>, message: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(message)), LOAD_TIMEOUT_MS);
  });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}

export class ExtensionHost implements ContextHost {
  readonly data: CoreDataApi;
  private readonly enabled = new Map<string, CorvanePlugin>();
  private readonly states = new Map<string, Enablement>();
  private readonly records = new Map<string, OwnedRecord>();
  private readonly loading = new Set<string>();
  private readonly failed = new Set<string>();
  // Plugins disabled while their unload still ran: their calls are refused
  // until the same object is enabled again.
  private readonly cutOff = new WeakSet<CorvanePlugin>();
  private readonly installed = new Set<string>();
  private readonly provided = new Map<string, Set<string>>();
  private readonly storages = new Map<string, { storage: PluginStorage; store: PluginStore }>();
  private readonly locales = new Map<string, Record<string, Record<string, string>>>();
  private readonly changeListeners = new Set<() => void>();
  private changesHeld = 0;
  private changeHeldBack = false;
  private readonly errorListeners = new Set<(error: PluginRuntimeError) => void>();
  private readonly knowledgeListeners = new Set<() => void>();
  private readonly bus = new Map<string, Set<{ pluginId: string; handler: (payload: unknown) => void }>>();
  private readonly generation = new StoreGeneration();
  private readonly gestures: GestureTracker;
  private snapshotCache: ExtensionSnapshot[] | null = null;
  private helpCache: HelpTopic[] | null = null;
  private changeQueued = false;
  private overlayApi: OverlayApi | null = null;
  private shellNavigation: ShellUi | null = null;
  private translation: Translator | null = null;
  private knowledge: KnowledgeProvider = { pages: () => [], plugins: () => [] };
  private notice: ((text: string) => void) | null = null;
  private readonly storageArea: StorageArea | null;
  private readonly inShell: boolean;

  constructor(data: CoreDataApi, options: { storage?: StorageArea | null; inShell?: boolean; document?: Document | null } = {}) {
    this.data = data;
    this.storageArea = options.storage === undefined ? pageLocalStorage() : options.storage;
    this.inShell = options.inShell ?? true;
    this.gestures = new GestureTracker(options.document === undefined ? (typeof document === 'undefined' ? null : document) : options.document);
  }

  // ---- Enabling and disabling ----

  async enable(plugin: CorvanePlugin, options: EnableOptions = {}): Promise<void> {
    validatePluginManifest(plugin.manifest);
    const id = plugin.manifest.id;
    if (this.enabled.has(id) || this.loading.has(id)) {
      throw new Error(`Plugin already enabled: ${id}`);
    }
    const missing = Object.keys(plugin.manifest.dependencies ?? {}).filter((dependency) => !this.enabled.has(dependency));
    if (missing.length > 0) {
      throw new Error(`Plugin ${id} requires ${missing.join(', ')} to be enabled first`);
    }
    if (options.installed === true) {
      this.installed.add(id);
    }
    this.cutOff.delete(plugin);
    const state: Enablement = { plugin, keys: new Set(), disposables: new Set(), context: null, closed: false, settled: false };
    this.states.set(id, state);
    state.context = createContext(this, state.plugin, {
      register: (request) => this.register(state, request),
      own: (disposable) => this.own(state, disposable),
    });
    this.loading.add(id);
    const onload = Promise.resolve().then(() => plugin.onload(state.context as PluginContext));
    // An onload that outlives its limit: what it made meanwhile goes once it settles.
    onload.then(
      () => this.sweepClosed(state),
      () => this.sweepClosed(state),
    );
    try {
      await raceTimeout(onload, `Plugin ${id} did not finish loading within ${TIMEOUT_SECONDS} s`);
    } catch (error) {
      this.loading.delete(id);
      this.report(plugin, 'load', error);
      this.close(state);
      this.failed.add(id);
      this.notifyChange();
      this.notifyKnowledge();
      throw error;
    }
    this.loading.delete(id);
    this.failed.delete(id);
    this.enabled.set(id, plugin);
    this.notifyChange();
    this.notifyKnowledge();
  }

  async disable(pluginId: string): Promise<boolean> {
    const plugin = this.enabled.get(pluginId);
    const state = this.states.get(pluginId);
    if (plugin === undefined || state === undefined) {
      return false;
    }
    const dependents = [...this.enabled.values()]
      .filter((other) => other.manifest.id !== pluginId && Object.hasOwn(other.manifest.dependencies ?? {}, pluginId))
      .map((other) => other.manifest.id);
    if (dependents.length > 0) {
      throw new Error(`Cannot disable ${pluginId}: required by ${dependents.join(', ')}`);
    }
    let failure: unknown = null;
    const unload = Promise.resolve().then(() => plugin.onunload?.());
    let settled = false;
    unload.then(
      () => (settled = true),
      () => (settled = true),
    );
    try {
      await raceTimeout(unload, `Plugin ${pluginId} did not finish unloading within ${TIMEOUT_SECONDS} s`);
    } catch (error) {
      this.report(plugin, 'unload', error);
      failure = error instanceof Error ? error : new Error(errorText(error));
    }
    if (!settled) {
      // Cut off: whatever its unload still runs may reach nothing of the host.
      this.cutOff.add(plugin);
    }
    this.close(state);
    this.enabled.delete(pluginId);
    this.notifyChange();
    this.notifyKnowledge();
    if (failure !== null) {
      throw failure;
    }
    return true;
  }

  async replace(plugin: CorvanePlugin, options: EnableOptions = {}): Promise<{ replaced: boolean; rolledBack: boolean }> {
    const id = plugin.manifest.id;
    const old = this.enabled.get(id);
    if (old === undefined) {
      await this.enable(plugin, options);
      return { replaced: false, rolledBack: false };
    }
    try {
      await this.disable(id);
    } catch (error) {
      if (!this.enabled.has(id)) {
        await this.enable(old, options);
      }
      throw error;
    }
    try {
      await this.enable(plugin, options);
      return { replaced: true, rolledBack: false };
    } catch (error) {
      try {
        await this.enable(old, options);
      } catch (rollback) {
        throw new AggregateError([error, rollback], `Plugin replacement failed and rollback failed: ${id}`);
      }
      return { replaced: false, rolledBack: true };
    }
  }

  isEnabled(pluginId: string): boolean {
    return this.enabled.has(pluginId);
  }

  stateOf(pluginId: string): PluginState {
    if (this.enabled.has(pluginId)) {
      return 'enabled';
    }
    return this.failed.has(pluginId) ? 'failed' : 'disabled';
  }

  getPluginContext(pluginId: string): PluginContext | undefined {
    return this.enabled.has(pluginId) ? (this.states.get(pluginId)?.context ?? undefined) : undefined;
  }

  // Removes every record and disposable of `state` and drops its context.
  private close(state: Enablement): void {
    state.closed = true;
    const id = state.plugin.manifest.id;
    for (const key of state.keys) {
      if (this.records.get(key)?.owner === state) {
        this.records.delete(key);
      }
    }
    state.keys.clear();
    for (const disposable of [...state.disposables]) {
      try {
        disposable.dispose();
      } catch {
        // One failing clean-up does not keep the others.
      }
    }
    state.disposables.clear();
    if (this.states.get(id) === state) {
      this.states.delete(id);
    }
    state.context = null;
    this.snapshotCache = null;
  }

  private sweepClosed(state: Enablement): void {
    state.settled = true;
    if (state.closed && (state.keys.size > 0 || state.disposables.size > 0)) {
      this.close(state);
      this.notifyChange();
    }
  }

  // ---- Registrations ----

  private register(state: Enablement, request: RegistrationRequest): Disposable {
    const pluginId = state.plugin.manifest.id;
    if (state.closed && state.settled) {
      return NOOP_DISPOSABLE;
    }
    if (NEEDS_UI.has(request.kind)) {
      this.requirePermission(state.plugin, 'workspace.ui');
    }
    if (NEEDS_EDITOR.has(request.kind)) {
      this.requirePermission(state.plugin, 'editor.extension');
    }
    let value = request.value;
    if (request.kind === 'slot' && !(UI_SLOTS as readonly string[]).includes(request.slot ?? '')) {
      this.report(state.plugin, 'load', new Error(`unknown UI slot "${request.slot}"; known slots are ${UI_SLOTS.join(', ')}`));
      return NOOP_DISPOSABLE;
    }
    if (request.kind === 'object-tab') {
      const accepted = this.acceptedTab(state.plugin, request);
      if (accepted === null) {
        return NOOP_DISPOSABLE;
      }
      value = accepted;
    }
    const own = String(request.id ?? '').trim();
    if (own === '') {
      throw new Error(`Empty registration id for plugin ${pluginId}`);
    }
    const key = `${pluginId}:${request.kind === 'object-tab' ? `tab:${own}` : own}`;
    if (this.records.has(key)) {
      throw new Error(`Duplicate registration: ${key}`);
    }
    if (request.kind === 'command') {
      value = this.wrapCommand(state.plugin, value);
    }
    const record: OwnedRecord = { pluginId, kind: request.kind, id: key, value, owner: state };
    if (request.slot !== undefined) {
      record.slot = request.slot;
    }
    this.records.set(key, record);
    state.keys.add(key);
    this.registrationChanged(pluginId);
    return {
      dispose: () => {
        if (this.records.get(key) === record) {
          this.records.delete(key);
          state.keys.delete(key);
          this.registrationChanged(pluginId);
        }
      },
    };
  }

  // The tab with its order clamped, or null when its types are refused.
  private acceptedTab(plugin: CorvanePlugin, request: RegistrationRequest): Record<string, unknown> | null {
    const types: unknown = request.value.objectTypes;
    const list = Array.isArray(types) ? types.map(String) : [];
    const supported = (type: string) => (OBJECT_TAB_TYPES as readonly string[]).includes(type) || type.includes('.');
    if (list.length === 0 || !list.every(supported)) {
      const named = list.length === 0 ? '(none given)' : list.join(', ');
      this.report(
        plugin,
        'load',
        new Error(
          `object tab "${request.id}": unsupported object type(s) ${named}; supported types are space, folder, project, whiteboard, table or a plugin's own namespaced container type`,
        ),
      );
      return null;
    }
    const given = Number(request.value.order ?? DEFAULT_TAB_ORDER);
    const whole = Number.isFinite(given) ? Math.trunc(given) : DEFAULT_TAB_ORDER;
    return { ...request.value, order: Math.min(MAX_TAB_ORDER, Math.max(0, whole)) };
  }

  // A copy whose `execute` counts as a user gesture and reports failures;
  // the name is read live from the plugin's own registration.
  private wrapCommand(plugin: CorvanePlugin, command: Record<string, unknown>): Record<string, unknown> {
    const id = plugin.manifest.id;
    const wrapped: Record<string, unknown> = {
      ...command,
      execute: (input: unknown) => {
        this.gestures.commandRan(id);
        try {
          const result: unknown = (command.execute as (input: unknown) => unknown)(input);
          if (result instanceof Promise) {
            return result.catch((error: unknown) => {
              this.report(plugin, 'command', error);
              throw error;
            });
          }
          return result;
        } catch (error) {
          this.report(plugin, 'command', error);
          throw error;
        }
      },
    };
    Object.defineProperty(wrapped, 'name', { get: () => command.name, enumerable: true });
    return wrapped;
  }

  // While a plugin loads only the cache goes; otherwise listeners hear of
  // a burst of registrations once.
  private registrationChanged(pluginId: string): void {
    this.snapshotCache = null;
    if (this.loading.has(pluginId)) {
      return;
    }
    if (!this.changeQueued) {
      this.changeQueued = true;
      queueMicrotask(() => {
        this.changeQueued = false;
        this.notifyChange();
      });
    }
  }

  // A disposable of the plugin, released when it is disabled; one made by
  // code that runs on after that is released at once.
  private own(state: Enablement, disposable: Disposable): Disposable {
    if (state.closed && state.settled) {
      disposable.dispose();
      return NOOP_DISPOSABLE;
    }
    state.disposables.add(disposable);
    return {
      dispose: () => {
        state.disposables.delete(disposable);
        disposable.dispose();
      },
    };
  }

  requirePermission(plugin: CorvanePlugin, permission: string): void {
    if (this.cutOff.has(plugin)) {
      throw new Error(`Plugin ${plugin.manifest.id} is switched off`);
    }
    if (!declares(plugin.manifest, permission)) {
      throw new Error(`plugin ${plugin.manifest.id} lacks permission ${permission}`);
    }
  }

  // ---- Snapshot ----

  getSnapshot(pluginId?: string): ExtensionSnapshot[] {
    this.snapshotCache ??= buildSnapshot([...this.enabled.values()], [...this.records.values()], this.provided);
    if (pluginId === undefined) {
      return this.snapshotCache;
    }
    return this.snapshotCache.filter((entry) => entry.pluginId === pluginId);
  }

  onChange(listener: () => void): Disposable {
    this.changeListeners.add(listener);
    return { dispose: () => void this.changeListeners.delete(listener) };
  }

  onError(listener: (error: PluginRuntimeError) => void): Disposable {
    this.errorListeners.add(listener);
    return { dispose: () => void this.errorListeners.delete(listener) };
  }

  private notifyChange(): void {
    this.snapshotCache = null;
    if (this.changesHeld > 0) {
      this.changeHeldBack = true;
      return;
    }
    for (const listener of [...this.changeListeners]) {
      listener();
    }
  }

  // Runs `work` with the change listeners told once, when it settled, of
  // whatever changed meanwhile (the snapshot itself is current throughout):
  // loading many plugins then redraws their views once, not once each.
  async holdingChanges<T>(work: () => Promise<T>): Promise<T> {
    this.changesHeld += 1;
    try {
      return await work();
    } finally {
      this.changesHeld -= 1;
      if (this.changesHeld === 0 && this.changeHeldBack) {
        this.changeHeldBack = false;
        this.notifyChange();
      }
    }
  }

  typeProvided(pluginId: string, name: string): void {
    const set = this.provided.get(pluginId) ?? new Set<string>();
    this.provided.set(pluginId, set);
    if (!set.has(name)) {
      set.add(name);
      this.notifyChange();
    }
  }

  // Every code-block registration of enabled plugins, in registration order.
  codeBlockRecords(): RegistrationRecord[] {
    return [...this.records.values()].filter((record) => record.kind === 'codeBlock' && this.enabled.has(record.pluginId));
  }

  // The registration stored under `key`, if any.
  recordOf(key: string): RegistrationRecord | undefined {
    return this.records.get(key);
  }


  // ---- Runtime errors ----

  report(plugin: CorvanePlugin, phase: RuntimePhase, cause: unknown): void {
    const error: PluginRuntimeError = {
      pluginId: plugin.manifest.id,
      version: plugin.manifest.version,
      phase,
      message: errorText(cause),
      cause,
    };
    for (const listener of [...this.errorListeners]) {
      try {
        listener(error);
      } catch {
        // A failing listener does not hide the error from the others.
      }
    }
  }

  // ---- Events ----

  subscribe(plugin: CorvanePlugin, event: string, handler: (payload: unknown) => void): Disposable {
    const set = this.bus.get(event) ?? new Set();
    this.bus.set(event, set);
    const entry = { pluginId: plugin.manifest.id, handler };
    set.add(entry);
    return { dispose: () => void set.delete(entry) };
  }

  emit(event: string, payload: unknown): void {
    for (const entry of [...(this.bus.get(event) ?? [])]) {
      try {
        entry.handler(payload);
      } catch (error) {
        const plugin = this.enabled.get(entry.pluginId) ?? this.states.get(entry.pluginId)?.plugin;
        if (plugin !== undefined) {
          this.report(plugin, 'event', error);
        }
      }
    }
  }

  // ---- Configuration ----

  get overlay(): OverlayApi | null {
    return this.overlayApi;
  }

  get shellUi(): ShellUi | null {
    return this.shellNavigation;
  }

  get translator(): Translator | null {
    return this.translation;
  }

  get inAppNotice(): ((text: string) => void) | null {
    return this.notice;
  }

  setOverlayApi(overlay: OverlayApi | null): void {
    this.overlayApi = overlay;
  }

  setShellUi(ui: ShellUi | null): void {
    this.shellNavigation = ui;
  }

  setTranslator(translator: Translator | null): void {
    this.translation = translator;
  }

  setInAppNotice(notice: ((text: string) => void) | null): void {
    this.notice = notice;
  }

  setUserGestureCheck(check: ((pluginId: string) => boolean) | null): void {
    this.gestures.setCheck(check);
  }

  setPluginLocales(pluginId: string, locales: Record<string, Record<string, string>> | undefined): void {
    if (locales === undefined || Object.keys(locales).length === 0) {
      this.locales.delete(pluginId);
    } else {
      this.locales.set(pluginId, locales);
    }
  }

  pluginLocales(pluginId: string): Record<string, Record<string, string>> | undefined {
    return this.locales.get(pluginId);
  }

  // ---- Help knowledge ----

  setKnowledgeProvider(provider: KnowledgeProvider): void {
    this.knowledge = provider;
    this.notifyKnowledge();
  }

  notifyKnowledgeChanged(): void {
    this.notifyKnowledge();
  }

  onKnowledgeChange(listener: () => void): Disposable {
    this.knowledgeListeners.add(listener);
    return { dispose: () => void this.knowledgeListeners.delete(listener) };
  }

  helpTopics(): HelpTopic[] {
    this.helpCache ??= buildHelpTopics(this.knowledge, (id) => this.stateOf(id));
    return this.helpCache;
  }

  private notifyKnowledge(): void {
    this.helpCache = null;
    for (const listener of [...this.knowledgeListeners]) {
      try {
        listener();
      } catch {
        // Ignored: knowledge listeners only refresh views.
      }
    }
  }

  // ---- User gestures ----

  requireUserGesture(pluginId: string, name: string): void {
    this.gestures.requireGesture(pluginId, name);
  }

  requireUserNavigation(pluginId: string, name: string): void {
    this.gestures.requireNavigation(pluginId, name);
  }

  // ---- Storage ----

  storageFor(pluginId: string): { storage: PluginStorage; store: PluginStore } {
    let pair = this.storages.get(pluginId);
    if (pair === undefined) {
      const mayFallBack = () => !this.installed.has(pluginId);
      pair = {
        storage: createPluginStorage(pluginId, this.storageArea),
        store: this.inShell ? commandStore(pluginId, this.generation, mayFallBack) : memoryStore(),
      };
      this.storages.set(pluginId, pair);
    }
    return pair;
  }

  forgetStorage(pluginId: string): void {
    this.storageFor(pluginId).storage.clear();
    this.storages.delete(pluginId);
  }
}
