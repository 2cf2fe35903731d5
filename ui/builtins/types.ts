// The shape every built-in plugin is written in. The factory (factory.ts)
// turns one definition into a plugin object the extension host enables like
// any installed plugin: same context, same permission checks.
import type { PluginManifest } from '../plugins/manifest';
import type { PluginContext } from '../plugins/types';

// What a view or settings panel of a built-in asks the shell to draw.
// "react-loader": load the chunk, draw its default export with the context;
// `prepare`, when given, is called as the shell turns to the view, before
// drawing it, so the view can start its reads while it is drawn.
// "builtin-settings" and "builtin-sidebar-entry": nothing to draw.
export type RenderDescriptor =
  | { kind: 'react-loader'; loader: () => Promise<{ default: unknown }>; context: PluginContext; prepare?: () => void }
  | { kind: 'builtin-settings'; capability: string }
  | { kind: 'builtin-sidebar-entry'; capability: string };

export type TranslateFn = (text: string, values?: Record<string, unknown>) => string;

export interface BuiltinCommand {
  id: string;
  name: string;
  description: string;
  creates?: Record<string, unknown>;
  execute(context: PluginContext, input: unknown): unknown;
}

export interface BuiltinExtraView {
  id: string;
  title: string;
  mount?: (mountContext: Record<string, unknown>) => unknown;
  render?: (context: PluginContext) => RenderDescriptor;
}

export interface BuiltinObjectTab {
  id: string;
  label: string;
  description?: string;
  objectTypes: string[];
  defaultFor?: string[];
  order?: number;
  viewId: string;
  viewProps?: Record<string, unknown>;
}

export interface BuiltinCodeBlock {
  language: string;
  render: unknown;
  toSvg?: unknown;
  // Kept across refresh passes while the block is unchanged.
  persistent?: boolean;
}

export interface BuiltinPluginDefinition {
  manifest: PluginManifest;
  // A short word naming what the built-in offers (used in its status texts).
  capability: string;
  // The name of its "status" command.
  commandName: string;
  // The title of its "surface" view.
  viewTitle: string;
  onCommand?: (context: PluginContext, input: unknown) => unknown;
  // May answer a clean-up function, called when the built-in is switched off.
  onActivate?: (context: PluginContext) => void | (() => void) | Promise<void | (() => void)>;
  viewRender?: (context: PluginContext) => RenderDescriptor;
  settingsTitle?: string | ((t: TranslateFn) => string);
  settingsSchema?: (t: TranslateFn) => unknown;
  settingsRender?: (context: PluginContext) => RenderDescriptor;
  commands?: BuiltinCommand[];
  extraViews?: BuiltinExtraView[];
  objectTabs?: BuiltinObjectTab[];
  codeBlocks?: BuiltinCodeBlock[] | ((context: PluginContext) => BuiltinCodeBlock[]);
}

// What the plugins screen shows for one built-in (texts before translation).
export interface BuiltinTexts {
  longDescription: string;
  example: string;
  // Absent where the screen derives it.
  whereToFind?: string;
  turnOnFirst?: string[];
}
