// What the settings pages change in the shell: choices that apply at once
// (theme, interface size, density, sidebar tree, code look) are shell state;
// the shell provides them here. The corner helper candidates come from the
// active plugins (none until plugin surfaces exist).
import { createContext, useContext } from 'react';

import type { PluginFlows } from '../plugins/flows';
import type { PluginsTab } from '../shell/navigation';
import type { PluginHost } from '../shell/plugin_host';
import type { CodeLook, Density, ThemeChoice, TreeMode } from '../shell/prefs';

export interface CornerCandidate {
  id: string;
  name: string;
}

export interface SettingsHost {
  theme: ThemeChoice;
  setTheme(choice: ThemeChoice): void;
  size: number;
  setSize(size: number): void;
  density: Density;
  setDensity(density: Density): void;
  treeMode: TreeMode;
  setTreeMode(mode: TreeMode): void;
  codeLook: CodeLook;
  setCodeLook(look: CodeLook): void;
  // The plugins tab asked for when the plugins section was opened.
  pluginsTab: PluginsTab;
  // Active plugins that offer a corner panel, and the one chosen (null: none).
  cornerCandidates: readonly CornerCandidate[];
  corner: string | null;
  setCorner(id: string | null): void;
  // The plugin host and its flows; absent outside the full app.
  pluginMatrix?: { host: PluginHost; flows: PluginFlows };
}

export const SettingsHostContext = createContext<SettingsHost | null>(null);

export function useSettingsHost(): SettingsHost {
  const host = useContext(SettingsHostContext);
  if (host === null) {
    throw new Error('settings pages need a SettingsHostContext provider');
  }
  return host;
}
