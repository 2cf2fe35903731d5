// The user's shortcut overrides as a shared store, and the window key
// dispatcher that runs plugin commands by their bindings.
import type { ExtensionSnapshot } from '../../plugins/types';
import {
  applyOverride,
  dispatchTable,
  eventBinding,
  firesWhileTyping,
  isTypingTarget,
  OVERRIDES_KEY,
  readOverrides,
  shortcutRows,
  type KeyValueStore,
  type OverrideChange,
  type Overrides,
  type ShortcutRow,
} from './hotkeys';

export interface OverrideStore {
  get(): Overrides;
  change(commandKey: string, change: OverrideChange): void;
  // Calls `listener` after every change; returns the unsubscribe.
  subscribe(listener: () => void): () => void;
}

export function createOverrideStore(storage: KeyValueStore): OverrideStore {
  let current = readOverrides(storage);
  const listeners = new Set<() => void>();
  return {
    get: () => current,
    change(commandKey, change) {
      current = applyOverride(current, commandKey, change);
      try {
        storage.setItem(OVERRIDES_KEY, JSON.stringify(current));
      } catch {
        // A full or refused storage keeps the change for this session.
      }
      for (const listener of [...listeners]) {
        listener();
      }
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

export interface DispatcherSource {
  snapshot(): readonly ExtensionSnapshot[];
  overrides: OverrideStore;
  // A command started by a key failed (the host has reported it already).
  onCommandError(row: ShortcutRow, error: unknown): void;
}

// Listens for key presses on `target` and runs the command bound to each.
// The table is rebuilt only when the snapshot or the overrides change.
// Returns the uninstall.
export function installHotkeyDispatcher(target: Window, source: DispatcherSource): () => void {
  let builtFor: readonly ExtensionSnapshot[] | null = null;
  let builtWith: Overrides | null = null;
  let table = new Map<string, ShortcutRow>();
  const current = (): Map<string, ShortcutRow> => {
    const snapshot = source.snapshot();
    const overrides = source.overrides.get();
    if (snapshot !== builtFor || overrides !== builtWith) {
      builtFor = snapshot;
      builtWith = overrides;
      table = dispatchTable(shortcutRows(snapshot, overrides));
    }
    return table;
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.defaultPrevented || event.key === undefined) {
      return;
    }
    const lookup = current();
    if (lookup.size === 0) {
      return;
    }
    const row = lookup.get(eventBinding(event));
    if (row === undefined) {
      return;
    }
    if (isTypingTarget(event.target) && !firesWhileTyping(row)) {
      return;
    }
    event.preventDefault();
    const fail = (error: unknown) => source.onCommandError(row, error);
    try {
      const result: unknown = (row.command.execute as (input?: unknown) => unknown)();
      if (result instanceof Promise) {
        result.catch(fail);
      }
    } catch (error) {
      fail(error);
    }
  };
  target.addEventListener('keydown', onKey);
  return () => target.removeEventListener('keydown', onKey);
}
