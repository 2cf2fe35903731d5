// The one way plugin content reaches the page: an element of class
// `core-plugin-mount` the interface owns, handed to the plugin's mount.
// Changing the plugin, the mount or the object or container it concerns, or
// removing the surface, disposes what the plugin drew and empties the
// element. Every plugin-filled area sits in a SurfaceBoundary, so a plugin
// value that breaks rendering breaks only that area.
import { Component, createContext, useContext, useLayoutEffect, useRef, useState, type ErrorInfo, type ReactNode } from 'react';

import { errorText } from '../../common/errors';
import { t } from '../../i18n';
import { useT } from '../../i18n';
import type { PluginContext } from '../../plugins/types';
import { pagePluginHost } from '../plugin_host';
import type { ShellNavigation } from './shell_relay';

export interface MountServices {
  contextOf(pluginId: string): PluginContext | undefined;
  navigation: Pick<ShellNavigation, 'openObject' | 'notifyChanged'>;
}

// Tests and other hosts provide their own; the shell's surfaces use the page host's.
export const MountServicesContext = createContext<MountServices | null>(null);

let pageServices: MountServices | null = null;

function pageMountServices(): MountServices {
  if (pageServices === null) {
    const page = pagePluginHost();
    pageServices = { contextOf: (pluginId) => page.host.getPluginContext(pluginId), navigation: page.relay };
  }
  return pageServices;
}

export type MountFunction = (context: Record<string, unknown>) => unknown;

export function themeMode(doc: Document): 'paper' | 'night' {
  return doc.documentElement.getAttribute('data-corvane-mode') === 'dark' ? 'night' : 'paper';
}

export function SurfaceError({ message, heading = 'This plugin surface failed' }: { message: string; heading?: string }) {
  const tr = useT();
  return (
    <div className="core-plugin-surface-error" role="alert">
      <strong>{tr(heading)}</strong>
      <p>{message}</p>
    </div>
  );
}

interface BoundaryState {
  error: unknown;
  failed: boolean;
}

interface BoundaryProps {
  children: ReactNode;
  // A change of this value clears a shown failure.
  resetKey?: unknown;
  // The failure's heading (before translation).
  heading?: string;
  // The console line written for a failure.
  logLine?: string;
}

export class SurfaceBoundary extends Component<BoundaryProps, BoundaryState> {
  state: BoundaryState = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): BoundaryState {
    return { error, failed: true };
  }

  componentDidUpdate(previous: { resetKey?: unknown }): void {
    if (this.state.failed && previous.resetKey !== this.props.resetKey) {
      this.setState({ error: null, failed: false });
    }
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(this.props.logLine ?? `[Corvane] ${t('This plugin surface failed')}`, error, info.componentStack);
  }

  render(): ReactNode {
    return this.state.failed ? <SurfaceError message={errorText(this.state.error)} heading={this.props.heading} /> : this.props.children;
  }
}

// Calls a plugin's `dispose` when what it answered has one; its errors are ignored.
export function dispose(result: unknown): void {
  try {
    const disposer = (result as { dispose?: unknown } | null | undefined)?.dispose;
    if (typeof disposer === 'function') {
      disposer.call(result);
    }
  } catch {
    // A plugin that fails to clean up still loses its element.
  }
}

export interface PluginMountProps {
  mount: MountFunction;
  pluginId: string;
  objectId?: string;
  containerId?: string;
  className?: string;
}

export function PluginMount({ mount, pluginId, objectId, containerId, className }: PluginMountProps) {
  const services = useContext(MountServicesContext) ?? pageMountServices();
  const ref = useRef<HTMLDivElement>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const tr = useT();
  useLayoutEffect(() => {
    const element = ref.current;
    if (element === null) {
      return undefined;
    }
    const plugin = services.contextOf(pluginId);
    if (plugin === undefined) {
      setFailure(tr('plugin {id} is not active', { id: pluginId }));
      return undefined;
    }
    const doc = element.ownerDocument;
    let result: unknown;
    try {
      result = mount({
        container: element,
        plugin,
        objectId,
        containerId,
        theme: {
          mode: themeMode(doc),
          token: (name: string) => getComputedStyle(doc.documentElement).getPropertyValue(String(name)).trim(),
        },
        openObject: (id: string, options?: { focusTitle?: boolean }) => services.navigation.openObject(String(id), options),
        notifyChanged: () => services.navigation.notifyChanged(),
      });
      setFailure(null);
    } catch (error) {
      setFailure(errorText(error));
    }
    return () => {
      dispose(result);
      element.replaceChildren();
    };
    // The translator is read when a failure is shown, not a reason to mount again.
  }, [mount, pluginId, objectId, containerId, services]);
  return (
    <>
      {failure !== null && <SurfaceError message={failure} />}
      <div ref={ref} className={['core-plugin-mount', className].filter(Boolean).join(' ')} data-plugin={pluginId} />
    </>
  );
}
