// The page's one theme-pack state, made on first use over the shell's plugin
// manager, the page storage and the document's style elements. The recovery
// from an interrupted start happens when it is made.
import { readThemeAsset } from '../bridge/core';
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
