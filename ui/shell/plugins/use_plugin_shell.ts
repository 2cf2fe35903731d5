// The shell's side of the plugin surfaces: attaches its navigation to the
// host's relay, gives mounts their services, and offers the corner helper
// choice to Settings → Plugins.
import { useCallback, useEffect, useMemo, useRef } from 'react';

import { getObject, type StoredObject } from '../../bridge/core';
import { notifyWorkspaceChanged } from '../../bridge/events';
import type { CornerCandidate } from '../../settings/host';
import { recordSelectRequest } from '../../settings/plugins/select_request';
import { pluginViewSection, type NavAction } from '../navigation';
import type { PluginHost } from '../plugin_host';
import { pluginName, usePluginSnapshot, useCornerChoice } from './PluginSurfaces';
import { chosenCorner, CORNER_NONE, cornerCandidates } from './surfaces';

export const SELECT_PLUGIN_EVENT = 'corvane:select-plugin';

export interface PluginShellDeps {
  dispatch(action: NavAction): void;
  openObject(object: StoredObject, fromHistory?: boolean): Promise<StoredObject | null>;
  focusTitle(id: string): void;
  openHelp(page?: string, slug?: string | null): void;
  openSyncConflicts(copyId: string | null): void;
}

export interface CornerChoice {
  cornerCandidates: readonly CornerCandidate[];
  corner: string | null;
  setCorner(id: string | null): void;
}

// Attaches the shell's navigation to the host's relay.
export function usePluginNavigation(host: PluginHost, deps: PluginShellDeps): void {
  const latest = useRef(deps);
  latest.current = deps;
  useEffect(
    () =>
      host.relay.attach({
        async openObject(id, options) {
          const object = await getObject(id);
          if (object === null) {
            throw new Error(`Object ${id} was not found`);
          }
          latest.current.dispatch({ type: 'go', section: 'notes' });
          await latest.current.openObject(object);
          if (options?.focusTitle === true) {
            latest.current.focusTitle(id);
          }
        },
        notifyChanged: () => notifyWorkspaceChanged(),
        openView: (key) => latest.current.dispatch({ type: 'go', section: pluginViewSection(key) }),
        openHelp: (pageId, slug) => latest.current.openHelp(pageId, slug ?? null),
        openSyncConflicts: (copyId) => latest.current.openSyncConflicts(copyId ?? null),
        openPluginSettings(pluginId) {
          const at = Date.now();
          recordSelectRequest(pluginId, at);
          latest.current.dispatch({ type: 'settings', settingsSection: 'plugins', pluginsTab: 'all' });
          window.dispatchEvent(new CustomEvent(SELECT_PLUGIN_EVENT, { detail: { pluginId, at } }));
        },
      }),
    [host],
  );
}

// The corner helper choice as Settings → Plugins offers it.
export function useCornerSetting(host: PluginHost): CornerChoice {
  const snapshot = usePluginSnapshot(host);
  const [stored, choose] = useCornerChoice();
  const candidates = useMemo(() => cornerCandidates(snapshot), [snapshot]);
  const offered = useMemo(
    () => candidates.map((candidate) => ({ id: candidate.pluginId, name: pluginName(host, candidate.pluginId) })),
    [candidates, host],
  );
  const setCorner = useCallback((id: string | null) => choose(id ?? CORNER_NONE), [choose]);
  return { cornerCandidates: offered, corner: chosenCorner(candidates, stored)?.pluginId ?? null, setCorner };
}
