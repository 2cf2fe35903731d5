// The shell's navigation as plugins and their surfaces reach it. The host is
// made before the shell renders, so the relay exists first and the shell
// attaches its handlers once it is up; a call before that does nothing.
import type { ShellUi } from '../../plugins/context';

export interface ShellNavigation extends ShellUi {
  openObject(id: string, options?: { focusTitle?: boolean }): Promise<void>;
  // Something changed the workspace: lists reload.
  notifyChanged(): void;
}

export interface ShellRelay extends ShellNavigation {
  // Attaches the shell's handlers; returns the detach.
  attach(handlers: ShellNavigation): () => void;
}

export function createShellRelay(): ShellRelay {
  let current: ShellNavigation | null = null;
  return {
    attach(handlers) {
      current = handlers;
      return () => {
        if (current === handlers) {
          current = null;
        }
      };
    },
    openObject: (id, options) => current?.openObject(id, options) ?? Promise.resolve(),
    notifyChanged: () => current?.notifyChanged(),
    openView: (key) => current?.openView(key),
    openHelp: (pageId, slug) => current?.openHelp(pageId, slug),
    openSyncConflicts: (copyId) => current?.openSyncConflicts(copyId),
    openPluginSettings: (pluginId) => current?.openPluginSettings(pluginId),
  };
}
