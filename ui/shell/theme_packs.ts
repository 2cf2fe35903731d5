// The page's one theme-pack state, made on first use over the shell's plugin
// manager, the page storage and the document's style elements. The recovery
// from an interrupted start happens when it is made.
import { shellAvailable } from '../bridge';
import { listPluginRegistry, readThemeAsset } from '../bridge/core';
import type { ThemeCatalogueEntry } from '../plugins/market/catalogue';
import { pageFlows } from '../settings/plugins/page_flows';
import { pageMarket } from '../settings/plugins/page_market';
import { documentStyleSink } from '../plugins/manager';
import { setPageThemeState, ThemeState } from '../plugins/themes/state';
import { notices } from './components';
import { pagePluginHost } from './plugin_host';
import { readThemePack, readThemePackPending, writeThemePack, writeThemePackPending } from './prefs';

let pageState: ThemeState | null = null;

export function pageThemeState(): ThemeState {
  if (pageState === null) {
    const host = pagePluginHost();
    const state = new ThemeState({
      storage: {
        readPack: () => readThemePack(),
        writePack: (id) => writeThemePack(id),
        readPending: () => readThemePackPending(),
        writePending: (id) => writeThemePackPending(id),
      },
      packs: host.manager,
      sink: documentStyleSink(document),
      readAsset: readThemeAsset,
      onError: (error) => notices.showError(error),
    });
    host.loadUserPlugins().then(
      () => state.installedLoaded(),
      () => state.installedLoaded(),
    );
    pageState = state;
    setPageThemeState(state);
  }
  return pageState;
}

// The install operations of the Themes screen; null outside the desktop shell.
export interface ThemeOperations {
  catalogue(): Promise<ThemeCatalogueEntry[]>;
  installFromCatalogue(entry: ThemeCatalogueEntry): Promise<boolean>;
  installFromRepository(text: string): Promise<boolean>;
  remove(pluginId: string): Promise<void>;
}

export function pageThemeOperations(): ThemeOperations | null {
  if (!shellAvailable()) {
    return null;
  }
  const state = pageThemeState();
  return {
    catalogue: () => pageMarket().themeCatalogue(),
    installFromCatalogue: (entry) => pageMarket().installThemeFromCatalogue(entry),
    installFromRepository: (text) => pageMarket().installThemeFromRepository(text),
    async remove(pluginId) {
      const wasActive = state.snapshot().activeId === pluginId;
      const rows = (await listPluginRegistry()).filter((row) => row.plugin_id === pluginId);
      for (const row of rows) {
        await pageFlows().remove(row);
      }
      if (wasActive) {
        state.turnOff();
      }
    },
  };
}
