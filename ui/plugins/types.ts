// The shapes the plugin host shares with its callers: plugin objects,
// registrations, the snapshot surfaces render from and runtime errors.
import type { PluginManifest } from './manifest';

export interface Disposable {
  dispose(): void;
}

export const NOOP_DISPOSABLE: Disposable = Object.freeze({ dispose: () => undefined });

// The context type stays open here: context.ts builds it, and plugins see
// the declaration in corvane-plugin-api.d.ts.
export type PluginContext = Record<string, unknown> & { manifest: PluginManifest };

export interface CorvanePlugin {
  manifest: PluginManifest;
  onload(context: PluginContext): void | Promise<void>;
  onunload?(): void | Promise<void>;
}

export const UI_SLOTS = [
  'workspace.sidebar',
  'workspace.ribbon',
  'editor.toolbar',
  'editor.footer',
  'object.properties',
  'settings.section',
  'workspace.corner',
] as const;

export const OBJECT_TAB_TYPES = ['space', 'folder', 'project', 'whiteboard', 'table'] as const;

export const CORE_EVENTS = [
  'object.created',
  'object.updated',
  'object.trashed',
  'object.opened',
  'relation.created',
  'relation.deleted',
  'workspace.changed',
  'theme.changed',
  'app.ready',
] as const;

export type RegistrationKind = 'command' | 'view' | 'object-tab' | 'settings' | 'slot' | 'codeBlock' | 'proseProfile';

export interface RegistrationRecord {
  pluginId: string;
  kind: RegistrationKind;
  // The record key: plugin id, ":" and the registration's own id.
  id: string;
  slot?: string;
  value: Record<string, unknown>;
}

export interface ProseMatch {
  types?: string[];
  propEquals?: { key: string; value: unknown };
}

export interface ProseProfileEntry {
  pluginId: string;
  pluginName: string;
  match: ProseMatch;
  profile: Record<string, unknown>;
}

export interface ExtensionSnapshot {
  pluginId: string;
  commands: Record<string, unknown>[];
  views: Record<string, unknown>[];
  settings: Record<string, unknown>[];
  codeBlocks: Record<string, unknown>[];
  objectTabs: Record<string, unknown>[];
  slots: Record<string, Record<string, unknown>[]>;
  providedTypes: string[];
  proseProfiles: ProseProfileEntry[];
}

export type RuntimePhase = 'load' | 'unload' | 'command' | 'scheduler' | 'event';

export interface PluginRuntimeError {
  pluginId: string;
  version: string;
  phase: RuntimePhase;
  message: string;
  cause: unknown;
}

export interface HelpTopicSection {
  heading: string;
  slug: string;
  text: string;
}

export type PluginState = 'enabled' | 'failed' | 'disabled';

export interface HelpTopic {
  id: string;
  title: string;
  source: 'core' | 'plugin';
  pluginId?: string;
  state: PluginState;
  summary: string;
  keywords: string;
  sections: HelpTopicSection[];
  helpPageId?: string;
}

// A Help page as the help viewer lists it.
export interface KnowledgePage {
  id: string;
  title: string;
  keywords: string;
  body: string;
  pluginId?: string;
}

// A plugin the interface knows of: a built-in or an installed non-theme package.
export interface KnowledgePlugin {
  id: string;
  name?: string;
  description?: string;
  guide?: string;
}

export interface KnowledgeProvider {
  pages(): readonly KnowledgePage[];
  plugins(): readonly KnowledgePlugin[];
}

export interface Translator {
  translate(pluginId: string, key: string, values: Record<string, unknown> | undefined, pluginLocales: Record<string, Record<string, string>> | undefined): string;
  locale: string | (() => string);
}
