// The plugin context: the one object a plugin receives. Each namespace
// checks its permission, then reaches the host, the shell or the back end.
import type { CoreDataApi } from '../bridge/data_api';
import { pluginShowNotification } from '../bridge/core';
import { createPluginData } from './data';
import { declares } from './manifest';
import type { RegistrationRequest } from './host';
import type { PluginStorage, PluginStore } from './storage';
import type { CorvanePlugin, Disposable, HelpTopic, PluginContext, RegistrationRecord, RuntimePhase, Translator } from './types';

// The overlays behind `ui.*`; every call gets the plugin id first.
export type OverlayApi = Record<string, (pluginId: string, ...args: unknown[]) => unknown>;

// The shell's navigation that plugins may ask for.
export interface ShellUi {
  openView(viewKey: string): void;
  openHelp(pageId?: string, slug?: string): void;
  openSyncConflicts(copyId?: string): void;
  openPluginSettings(pluginId: string): void;
}

export interface ContextHost {
  readonly data: CoreDataApi;
  readonly overlay: OverlayApi | null;
  readonly shellUi: ShellUi | null;
  readonly translator: Translator | null;
  readonly inAppNotice: ((text: string) => void) | null;
  requirePermission(plugin: CorvanePlugin, permission: string): void;
  report(plugin: CorvanePlugin, phase: RuntimePhase, cause: unknown): void;
  subscribe(plugin: CorvanePlugin, event: string, handler: (payload: unknown) => void): Disposable;
  emit(event: string, payload: unknown): void;
  helpTopics(): HelpTopic[];
  onKnowledgeChange(listener: () => void): Disposable;
  requireUserGesture(pluginId: string, name: string): void;
  requireUserNavigation(pluginId: string, name: string): void;
  storageFor(pluginId: string): { storage: PluginStorage; store: PluginStore };
  typeProvided(pluginId: string, name: string): void;
  codeBlockRecords(): RegistrationRecord[];
  recordOf(key: string): RegistrationRecord | undefined;
  pluginLocales(pluginId: string): Record<string, Record<string, string>> | undefined;
}

// What one enable gives the context: registrations and disposables that
// belong to this enable and go when the plugin is disabled.
export interface ContextBinding {
  register(request: RegistrationRequest): Disposable;
  own(disposable: Disposable): Disposable;
}

export const MIN_SCHEDULE_MS = 60_000;
// The longest delay timers honour; anything longer fires almost at once.
export const MAX_SCHEDULE_MS = 2 ** 31 - 1;
const NOT_CONFIGURED = 'Core overlay API is not configured for this ExtensionHost';
const BLOCK_LANGUAGE = /^[a-z0-9][a-z0-9-]{0,39}$/;
const COPY_ID = /^[0-9a-fA-F-]{36}$/;
const DEFAULT_LOCALE = 'en-GB';
const BUILT_IN_TYPES = ['note', 'folder', 'project', 'space', 'whiteboard', 'table', 'dashboard', 'habit', 'notification'];
const OVERLAY_CALLS = [
  'notice',
  'modal',
  'menu',
  'suggest',
  'openObject',
  'mountSelect',
  'mountDatePicker',
  'exportFile',
  'exportBinary',
  'exportBinaryAs',
  'confirm',
] as const;

// The scheduler's period: at least a minute, at most what a timer can wait.
export function schedulePeriod(intervalMs: unknown): number {
  const given = typeof intervalMs === 'number' && Number.isFinite(intervalMs) ? intervalMs : MIN_SCHEDULE_MS;
  return Math.min(MAX_SCHEDULE_MS, Math.max(MIN_SCHEDULE_MS, given));
}

function proseKey(pluginId: string, match: { types?: unknown; propEquals?: { key?: unknown; value?: unknown } }): string {
  const prop = match.propEquals;
  const types = Array.isArray(match.types) ? match.types.map(String) : [];
  if (prop !== undefined && prop !== null) {
    if (typeof prop.key !== 'string' || !prop.key.startsWith(`${pluginId}.`)) {
      throw new Error(`propEquals.key must be prefixed "${pluginId}."`);
    }
  }
  for (const type of types) {
    if (BUILT_IN_TYPES.includes(type)) {
      throw new Error(`cannot profile built-in type "${type}"`);
    }
    if (!type.startsWith(`${pluginId}.`)) {
      throw new Error(`registerProseProfile: type "${type}" must be prefixed "${pluginId}."`);
    }
  }
  if (types.length > 0) {
    return `type:${[...types].sort().join(',')}`;
  }
  if (prop !== undefined && prop !== null) {
    return `prop:${String(prop.key)}=${String(prop.value)}`;
  }
  throw new Error('registerProseProfile: match must specify `types` or `propEquals`');
}

function createUi(host: ContextHost, plugin: CorvanePlugin, binding: ContextBinding) {
  const id = plugin.manifest.id;
  const needUi = () => host.requirePermission(plugin, 'workspace.ui');
  const shell = (): ShellUi => {
    if (host.shellUi === null) {
      throw new Error(NOT_CONFIGURED);
    }
    return host.shellUi;
  };
  const overlay = (name: string, args: unknown[]): unknown => {
    const call = host.overlay?.[name];
    if (call === undefined) {
      throw new Error(NOT_CONFIGURED);
    }
    return call(id, ...args);
  };
  const ui: Record<string, unknown> = {};
  for (const name of OVERLAY_CALLS) {
    ui[name] = (...args: unknown[]) => {
      needUi();
      return overlay(name, args);
    };
  }
  return Object.assign(ui, {
    async openView(viewId: string): Promise<boolean> {
      needUi();
      const key = `${id}:${String(viewId).trim()}`;
      if (host.recordOf(key)?.kind !== 'view') {
        throw new Error(`Plugin ${id} has no registered view "${viewId}"`);
      }
      shell().openView(key);
      return true;
    },
    openSyncConflicts(copyId?: string): void {
      needUi();
      host.requireUserNavigation(id, 'openSyncConflicts');
      if (copyId !== undefined && (typeof copyId !== 'string' || !COPY_ID.test(copyId))) {
        throw new Error('Invalid copy id');
      }
      shell().openSyncConflicts(copyId);
    },
    openHelp(pageId?: string, slug?: string): void {
      needUi();
      host.requireUserNavigation(id, 'openHelp');
      shell().openHelp(pageId, slug);
    },
    openPluginSettings(pluginId: string): void {
      needUi();
      if (typeof pluginId !== 'string' || pluginId === '') {
        throw new Error('openPluginSettings needs a plugin id');
      }
      host.requireUserNavigation(id, 'openPluginSettings');
      shell().openPluginSettings(pluginId);
    },
    renderMarkdown: (markdown: string) => overlay('renderMarkdown', [markdown]),
    registerSlot: (slot: string, registration: Record<string, unknown>) =>
      binding.register({ kind: 'slot', id: String(registration?.id ?? ''), value: registration, slot }),
  });
}

function createEditor(host: ContextHost, plugin: CorvanePlugin, binding: ContextBinding) {
  const id = plugin.manifest.id;
  return {
    registerCodeBlockRenderer(language: string, render: unknown, options: { toSvg?: unknown; persistent?: unknown } = {}): Disposable {
      const lang = String(language).trim().toLowerCase();
      const value = { id: lang, render, toSvg: options.toSvg, persistent: options.persistent === true };
      return binding.register({ kind: 'codeBlock', id: lang, value });
    },
    async renderCodeBlockSvg(language: string, source: unknown, options: { mode?: string } = {}): Promise<string | null> {
      const lang = String(language).trim().toLowerCase();
      const record = host.codeBlockRecords().find((candidate) => candidate.value.id === lang);
      const toSvg = record?.value.toSvg;
      if (typeof toSvg !== 'function') {
        return null;
      }
      return (await toSvg(String(source), options.mode === 'night' ? 'night' : 'paper')) as string;
    },
    registerProseProfile(match: { types?: unknown; propEquals?: { key?: unknown; value?: unknown } }, profile: Record<string, unknown>): Disposable {
      host.requirePermission(plugin, 'editor.extension');
      const key = proseKey(id, match ?? {});
      return binding.register({ kind: 'proseProfile', id: key, value: { id: key, match, profile } });
    },
  };
}

// Builds the context of one enable of `plugin`.
export function createContext(host: ContextHost, plugin: CorvanePlugin, binding: ContextBinding): PluginContext {
  const { manifest } = plugin;
  const id = manifest.id;
  const { data, oauth } = createPluginData(host, plugin, binding.own);
  const { storage, store } = host.storageFor(id);
  const translator = () => host.translator;
  return {
    manifest,
    permissions: {
      has: (permission: string) => declares(manifest, permission),
      require: (permission: string) => host.requirePermission(plugin, permission),
    },
    data,
    oauth,
    commands: {
      register(command: Record<string, unknown>): Disposable {
        const block = command?.insertsBlock as { language?: unknown } | undefined;
        if (block !== undefined && block !== null && !BLOCK_LANGUAGE.test(String(block.language))) {
          throw new Error(`Command ${String(command.id)}: insertsBlock.language must be a lowercase id`);
        }
        return binding.register({ kind: 'command', id: String(command?.id ?? ''), value: command });
      },
    },
    views: {
      register: (view: Record<string, unknown>) => binding.register({ kind: 'view', id: String(view?.id ?? ''), value: view }),
      registerObjectTab: (tab: Record<string, unknown>) => binding.register({ kind: 'object-tab', id: String(tab?.id ?? ''), value: tab }),
    },
    settings: {
      register: (section: Record<string, unknown>) => binding.register({ kind: 'settings', id: String(section?.id ?? ''), value: section }),
    },
    i18n: {
      t(key: string, values?: Record<string, unknown>): string {
        const current = translator();
        return current === null ? key : current.translate(id, key, values, host.pluginLocales(id));
      },
      get locale(): string {
        const locale = translator()?.locale ?? DEFAULT_LOCALE;
        return typeof locale === 'function' ? locale() : locale;
      },
    },
    ui: createUi(host, plugin, binding),
    help: {
      topics: () => host.helpTopics(),
      onChange: (listener: () => void) => binding.own(host.onKnowledgeChange(listener)),
    },
    editor: createEditor(host, plugin, binding),
    events: {
      on: (event: string, handler: (payload: unknown) => void) => binding.own(host.subscribe(plugin, event, handler)),
      emit: (event: string, payload?: unknown) => host.emit(event, payload),
    },
    scheduler: {
      every(intervalMs: number, task: () => unknown): Disposable {
        const timer = setInterval(() => {
          Promise.resolve()
            .then(task)
            .catch((error: unknown) => host.report(plugin, 'scheduler', error));
        }, schedulePeriod(intervalMs));
        return binding.own({ dispose: () => clearInterval(timer) });
      },
    },
    notifications: {
      async show(notification: { title: string; body?: string }): Promise<void> {
        host.requirePermission(plugin, 'notifications');
        const { title, body } = notification;
        const focused = typeof document !== 'undefined' && document.hasFocus();
        if (focused && host.inAppNotice !== null) {
          host.inAppNotice(body === undefined || body === '' ? title : `${title} — ${body}`);
          return;
        }
        await pluginShowNotification(title, body);
      },
    },
    storage,
    store,
  };
}
