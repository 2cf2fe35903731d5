// Turns a built-in definition into a plugin object. Its onload writes the
// lifecycle mark, then registers, in this order: the "status" command, the
// extra commands, the "surface" view, the extra views, the object tabs, the
// "settings" panel (when titled), the code-block renderers and the sidebar
// entry; last it runs `onActivate` and keeps the clean-up it answers, which
// onunload calls.
import type { CorvanePlugin, Disposable, PluginContext } from '../plugins/types';
import type { BuiltinCodeBlock, BuiltinPluginDefinition, RenderDescriptor, TranslateFn } from './types';

export const LIFECYCLE_KEY = 'lifecycle';
export const LIFECYCLE_READY = 'ready';
export const STATUS_COMMAND = 'status';
export const SURFACE_VIEW = 'surface';
export const SETTINGS_PANEL = 'settings';
export const SIDEBAR_ENTRY = 'sidebar-entry';
export const SIDEBAR_SLOT = 'workspace.sidebar';
const DEFAULT_TAB_ORDER = 5;

// The context namespaces the factory uses, as the host builds them.
interface FactoryContext {
  storage: { get(key: string): unknown; set(key: string, value: unknown): void };
  commands: { register(command: Record<string, unknown>): Disposable };
  views: { register(view: Record<string, unknown>): Disposable; registerObjectTab(tab: Record<string, unknown>): Disposable };
  settings: { register(section: Record<string, unknown>): Disposable };
  editor: { registerCodeBlockRenderer(language: string, render: unknown, options?: { toSvg?: unknown; persistent?: boolean }): Disposable };
  ui: { registerSlot(slot: string, registration: Record<string, unknown>): Disposable };
  i18n: { t(key: string, values?: Record<string, unknown>): string };
}

// The descriptor of a built-in that draws no surface of its own.
export function defaultSurface(context: PluginContext): RenderDescriptor {
  return { kind: 'react-loader', loader: () => import('./default_surface'), context };
}

function codeBlocksOf(definition: BuiltinPluginDefinition, context: PluginContext): BuiltinCodeBlock[] {
  const { codeBlocks } = definition;
  if (codeBlocks === undefined) {
    return [];
  }
  return typeof codeBlocks === 'function' ? codeBlocks(context) : codeBlocks;
}

function registerSettings(definition: BuiltinPluginDefinition, context: PluginContext, api: FactoryContext): void {
  const { settingsTitle } = definition;
  if (settingsTitle === undefined) {
    return;
  }
  const t: TranslateFn = (text, values) => api.i18n.t(text, values);
  const title = typeof settingsTitle === 'function' ? settingsTitle(t) : t(settingsTitle);
  const panel: Record<string, unknown> = { id: SETTINGS_PANEL, title };
  if (definition.settingsSchema !== undefined) {
    panel.schema = definition.settingsSchema(t);
  } else {
    panel.render = definition.settingsRender?.(context) ?? { kind: 'builtin-settings', capability: definition.capability };
  }
  api.settings.register(panel);
}

export function createBuiltinPlugin(definition: BuiltinPluginDefinition): CorvanePlugin {
  let cleanUp: (() => void) | null = null;
  return {
    manifest: definition.manifest,
    async onload(context: PluginContext) {
      const api = context as unknown as FactoryContext;
      const pluginId = definition.manifest.id;
      cleanUp = null;
      api.storage.set(LIFECYCLE_KEY, LIFECYCLE_READY);
      api.commands.register({
        id: STATUS_COMMAND,
        name: definition.commandName,
        description: `Show ${definition.capability} status`,
        execute: (input: unknown) =>
          definition.onCommand !== undefined
            ? definition.onCommand(context, input)
            : {
                pluginId,
                capability: definition.capability,
                input: input ?? null,
                ready: api.storage.get(LIFECYCLE_KEY) === LIFECYCLE_READY,
              },
      });
      for (const command of definition.commands ?? []) {
        const registration: Record<string, unknown> = {
          id: command.id,
          name: command.name,
          description: command.description,
          execute: (input: unknown) => command.execute(context, input),
        };
        if (command.creates !== undefined) {
          registration.creates = command.creates;
        }
        api.commands.register(registration);
      }
      api.views.register({
        id: SURFACE_VIEW,
        title: definition.viewTitle,
        render: definition.viewRender?.(context) ?? defaultSurface(context),
      });
      for (const view of definition.extraViews ?? []) {
        api.views.register(
          view.mount !== undefined ? { id: view.id, title: view.title, mount: view.mount } : { id: view.id, title: view.title, render: view.render?.(context) },
        );
      }
      for (const tab of definition.objectTabs ?? []) {
        api.views.registerObjectTab({
          id: tab.id,
          label: tab.label,
          description: tab.description,
          objectTypes: tab.objectTypes,
          defaultFor: tab.defaultFor ?? [],
          order: tab.order ?? DEFAULT_TAB_ORDER,
          viewId: tab.viewId,
          viewProps: tab.viewProps ?? {},
          mount: () => undefined,
        });
      }
      registerSettings(definition, context, api);
      for (const block of codeBlocksOf(definition, context)) {
        api.editor.registerCodeBlockRenderer(block.language, block.render, { toSvg: block.toSvg, persistent: block.persistent === true });
      }
      api.ui.registerSlot(SIDEBAR_SLOT, { id: SIDEBAR_ENTRY, render: { kind: 'builtin-sidebar-entry', capability: definition.capability } });
      const activated = await definition.onActivate?.(context);
      cleanUp = typeof activated === 'function' ? activated : null;
    },
    onunload() {
      const current = cleanUp;
      cleanUp = null;
      current?.();
    },
  };
}
