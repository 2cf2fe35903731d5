// The shell's seam to the plugin host. No plugin runs yet: the snapshot of
// active plugins is empty, events reach nobody, and the load of the user's
// plugins finishes at once. The shell still walks every step (load, then
// "app.ready", then the MCP pump), so a real host slots in here unchanged.
export interface PluginSnapshotEntry {
  id: string;
  name: string;
}

export interface PluginHost {
  // The plugins active now.
  snapshot(): readonly PluginSnapshotEntry[];
  // Sends a plugin event to every active plugin that listens for it.
  emit(event: string, payload: Record<string, unknown>): void;
  // Loads the plugins the user installed; settles when every load ended.
  loadUserPlugins(): Promise<void>;
}

export const APP_READY = 'app.ready';

export function createPluginHost(): PluginHost {
  return {
    snapshot: () => [],
    emit: () => undefined,
    loadUserPlugins: () => Promise.resolve(),
  };
}
