// Draws a render descriptor a plugin registered instead of a mount (the
// built-ins' views and settings panels): {kind "react-loader"} loads its
// chunk and draws the chunk's default export with the plugin's context;
// every other kind ("builtin-settings", "builtin-sidebar-entry") draws
// nothing. A chunk that fails to load shows its error.
import { useContext, useEffect, useState, type ComponentType } from 'react';

import { errorText } from '../../common/errors';
import { pagePluginHost } from '../plugin_host';
import { MountServicesContext, SurfaceError } from './PluginMount';

export interface DescriptorProps {
  context: unknown;
  pluginId: string;
  inContainer?: boolean;
  // The container whose tab shows the view.
  containerId?: string;
  viewProps?: Record<string, unknown>;
  notifyChanged?: () => void;
}

interface LoaderDescriptor {
  kind: 'react-loader';
  loader: () => Promise<{ default: unknown }>;
  context: unknown;
  prepare?: () => void;
}

// The descriptor when it is one the shell can draw, else null.
export function loaderDescriptor(value: unknown): LoaderDescriptor | null {
  const descriptor = value as Partial<LoaderDescriptor> | null | undefined;
  if (descriptor?.kind !== 'react-loader' || typeof descriptor.loader !== 'function') {
    return null;
  }
  return descriptor as LoaderDescriptor;
}

// Lets the view of `descriptor` start its reads before it is drawn; a
// prepare that fails only loses that head start.
export function prepareDescriptor(descriptor: unknown): void {
  const prepare = loaderDescriptor(descriptor)?.prepare;
  if (typeof prepare !== 'function') {
    return;
  }
  try {
    prepare();
  } catch {
    // The view reads for itself once drawn.
  }
}

type Loaded = { component: ComponentType<DescriptorProps> } | { error: string } | null;

// The chunks loaded so far, by their loader.
const LOADED = new WeakMap<LoaderDescriptor['loader'], { component: ComponentType<DescriptorProps> }>();

export function DescriptorView({
  descriptor,
  pluginId,
  inContainer,
  containerId,
  viewProps,
}: {
  descriptor: unknown;
  pluginId: string;
  inContainer?: boolean;
  containerId?: string;
  viewProps?: Record<string, unknown>;
}) {
  const services = useContext(MountServicesContext);
  const loader = loaderDescriptor(descriptor);
  // What the loader answered (`from` names it, so a new loader starts empty).
  const [state, setLoaded] = useState<{ from: LoaderDescriptor['loader'] | null; loaded: Loaded }>({ from: null, loaded: null });
  // A chunk loaded before draws in this very pass, so its view starts its
  // own work without waiting for another one.
  const known = loader === null ? undefined : LOADED.get(loader.loader);
  const loaded = known ?? (state.from === loader?.loader ? state.loaded : null);
  useEffect(() => {
    if (loader === null || LOADED.has(loader.loader)) {
      return undefined;
    }
    let live = true;
    const from = loader.loader;
    setLoaded({ from, loaded: null });
    from().then(
      (chunk) => {
        const component = { component: chunk.default as ComponentType<DescriptorProps> };
        LOADED.set(from, component);
        if (live) {
          setLoaded({ from, loaded: component });
        }
      },
      (error: unknown) => live && setLoaded({ from, loaded: { error: errorText(error) } }),
    );
    return () => {
      live = false;
    };
    // A new descriptor object comes with every registration; the loader is what counts.
  }, [loader?.loader]);
  if (loader === null || loaded === null) {
    return null;
  }
  if ('error' in loaded) {
    return <SurfaceError message={loaded.error} />;
  }
  const Component = loaded.component;
  const navigation = services?.navigation ?? pagePluginHost().relay;
  return (
    <Component
      context={loader.context}
      pluginId={pluginId}
      inContainer={inContainer}
      containerId={containerId}
      viewProps={viewProps}
      notifyChanged={() => navigation.notifyChanged()}
    />
  );
}
