// The note editor's render host, fed by the page's plugin host: the
// renderers come from the extension snapshot, and the decorate nonce goes up
// when the registrations change and 400 ms after the last object event or
// workspace change when the host has something to refresh.
import { useEffect, useRef, useState } from 'react';

import { onObjectEvent, onWorkspaceChanged } from '../../bridge/events';
import type { ExtensionSnapshot, PluginContext } from '../../plugins/types';
import { pagePluginHost } from '../../shell/plugin_host';
import { themeMode } from '../../shell/plugins/PluginMount';
import { RenderHost, type CodeRenderer, type RenderTheme } from './host';
import './renders.css';

export const REFRESH_AFTER_EVENT_MS = 400;

// The first registration of each language, in plugin order; a language
// whose first plugin has no context has no renderer.
export function renderersOf(
  snapshot: readonly ExtensionSnapshot[],
  contextOf: (pluginId: string) => PluginContext | undefined,
): Map<string, CodeRenderer> {
  const taken = new Set<string>();
  const out = new Map<string, CodeRenderer>();
  for (const entry of snapshot) {
    for (const block of entry.codeBlocks) {
      const language = String(block.id ?? '');
      if (taken.has(language)) {
        continue;
      }
      taken.add(language);
      const context = contextOf(entry.pluginId);
      if (context !== undefined && typeof block.render === 'function') {
        out.set(language, {
          pluginId: entry.pluginId,
          language,
          render: block.render as CodeRenderer['render'],
          persistent: block.persistent === true,
          context,
        });
      }
    }
  }
  return out;
}

export function pageTheme(doc: Document): RenderTheme {
  return {
    mode: themeMode(doc),
    token: (name: string) => getComputedStyle(doc.documentElement).getPropertyValue(String(name)).trim(),
  };
}

export interface CodeRenders {
  host: RenderHost;
  decorateNonce: number;
}

export function useCodeRenders(objectId: string | null): CodeRenders {
  const objectRef = useRef(objectId);
  objectRef.current = objectId;
  const hostRef = useRef<RenderHost | null>(null);
  const [nonce, setNonce] = useState(0);
  if (hostRef.current === null) {
    const page = pagePluginHost();
    let cachedFor: readonly ExtensionSnapshot[] | null = null;
    let cached = new Map<string, CodeRenderer>();
    hostRef.current = new RenderHost({
      renderers: () => {
        const snapshot = page.snapshot();
        if (snapshot !== cachedFor) {
          cachedFor = snapshot;
          cached = renderersOf(snapshot, (id) => page.host.getPluginContext(id));
        }
        return cached;
      },
      objectId: () => objectRef.current,
      theme: pageTheme,
    });
  }
  const host = hostRef.current;
  useEffect(() => () => host.dispose(), [host]);
  useEffect(() => {
    const bump = () => setNonce((n) => n + 1);
    let timer: ReturnType<typeof setTimeout> | null = null;
    const later = () => {
      if (timer !== null) {
        clearTimeout(timer);
      }
      timer = setTimeout(() => {
        timer = null;
        // Drawing the editor again only to find nothing to refresh would
        // hold up a keystroke in a long note for nothing.
        if (hostRef.current?.refreshWanted() === true) {
          bump();
        }
      }, REFRESH_AFTER_EVENT_MS);
    };
    const stopObjects = onObjectEvent(later);
    const stopWorkspace = onWorkspaceChanged(later);
    const stopRegistrations = pagePluginHost().subscribe(bump);
    return () => {
      if (timer !== null) {
        clearTimeout(timer);
      }
      stopObjects();
      stopWorkspace();
      stopRegistrations();
    };
  }, []);
  return { host, decorateNonce: nonce };
}
