// Applies the built-in selection to the extension host: the selection is
// closed over dependencies, built-ins no longer selected are switched off
// (dependents before what they need), selected ones are switched on in the
// fixed built-in order, and the answer (every enabled plugin id) is stored as
// the new selection. Applications run one behind the other; a failed one does
// not stop the next. The stored list itself is read and written by
// ui/shell/builtin_selection.ts.
import { errorText } from '../common/errors';
import type { CorvanePlugin } from '../plugins/types';
import { pageStorage, type StorageLike } from '../shell/prefs';
import { readBuiltinSelection, readStoredSelection, writeBuiltinSelection } from '../shell/builtin_selection';
import { BUILTIN_DEFINITIONS } from './definitions';
import { createBuiltinPlugin } from './factory';
import type { BuiltinPluginDefinition } from './types';

export const APPLY_FAILED = 'Some plugins failed to apply: ';

// The part of the extension host the selection drives.
export interface SelectionTarget {
  isEnabled(pluginId: string): boolean;
  enable(plugin: CorvanePlugin): Promise<void>;
  disable(pluginId: string): Promise<boolean>;
  // Every enabled plugin, built-in or installed.
  enabledIds(): string[];
}

function dependenciesOf(plugin: CorvanePlugin): string[] {
  return Object.keys(plugin.manifest.dependencies ?? {});
}

export class BuiltinSelection {
  private readonly plugins = new Map<string, CorvanePlugin>();
  private queue: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly target: SelectionTarget,
    private readonly storage: StorageLike | null = pageStorage(),
    definitions: readonly BuiltinPluginDefinition[] = BUILTIN_DEFINITIONS,
  ) {
    for (const definition of definitions) {
      this.plugins.set(definition.manifest.id, createBuiltinPlugin(definition));
    }
  }

  // The built-in ids in their fixed order.
  ids(): string[] {
    return [...this.plugins.keys()];
  }

  // `selection` with every dependency of a selected built-in, transitively.
  close(selection: readonly string[]): Set<string> {
    const closed = new Set<string>();
    const visit = (id: string) => {
      const plugin = this.plugins.get(id);
      if (plugin === undefined || closed.has(id)) {
        return;
      }
      closed.add(id);
      dependenciesOf(plugin).forEach(visit);
    };
    selection.forEach(visit);
    return closed;
  }

  // Applies `selection` once the applications before it settled; answers
  // every enabled plugin id, which is stored as the new selection.
  apply(selection: readonly string[]): Promise<string[]> {
    const run = this.queue.then(() => this.applyNow(selection));
    this.queue = run.catch(() => undefined);
    return run;
  }

  // Applies the stored selection (the default six when none is readable).
  applyStored(): Promise<string[]> {
    return this.apply(readBuiltinSelection(this.storage));
  }

  // The selection the user sees: the stored list when readable, else what is on.
  current(): string[] {
    return readStoredSelection(this.storage) ?? this.target.enabledIds();
  }

  // Switches one built-in on or off within the current selection.
  toggle(pluginId: string, on: boolean): Promise<string[]> {
    const rest = this.current().filter((id) => id !== pluginId);
    return this.apply(on ? [...rest, pluginId] : rest);
  }

  // Turns one built-in on from outside the plugins screen; answers null when
  // it is already selected and on.
  async turnOn(pluginId: string): Promise<string[] | null> {
    const selection = this.current();
    if (selection.includes(pluginId) && this.target.isEnabled(pluginId)) {
      return null;
    }
    return this.apply([...selection, pluginId]);
  }

  private async applyNow(selection: readonly string[]): Promise<string[]> {
    const wanted = this.close(selection);
    const failures: string[] = [];
    await this.disableUnselected(wanted, failures);
    for (const [id, plugin] of this.plugins) {
      if (!wanted.has(id) || this.target.isEnabled(id)) {
        continue;
      }
      try {
        await this.target.enable(plugin);
      } catch (error) {
        failures.push(`${id}: ${errorText(error)}`);
      }
    }
    if (failures.length > 0) {
      throw new Error(APPLY_FAILED + failures.join('; '));
    }
    const enabled = this.target.enabledIds();
    const answer = [...this.ids().filter((id) => enabled.includes(id)), ...enabled.filter((id) => !this.plugins.has(id))];
    writeBuiltinSelection(answer, this.storage);
    return answer;
  }

  // Switches off enabled built-ins outside `wanted`, each time one that no
  // other enabled built-in depends on; a failed one is not tried again.
  private async disableUnselected(wanted: ReadonlySet<string>, failures: string[]): Promise<void> {
    const tried = new Set<string>();
    for (;;) {
      const enabled = this.ids().filter((id) => this.target.isEnabled(id));
      const needed = new Set(enabled.flatMap((id) => dependenciesOf(this.plugins.get(id) as CorvanePlugin)));
      const next = enabled.find((id) => !wanted.has(id) && !tried.has(id) && !needed.has(id));
      if (next === undefined) {
        return;
      }
      tried.add(next);
      try {
        await this.target.disable(next);
      } catch (error) {
        failures.push(`${next}: ${errorText(error)}`);
      }
    }
  }
}

// The selection target of an extension host.
export function hostTarget(host: {
  isEnabled(pluginId: string): boolean;
  enable(plugin: CorvanePlugin): Promise<void>;
  disable(pluginId: string): Promise<boolean>;
  getSnapshot(): readonly { pluginId: string }[];
}): SelectionTarget {
  return {
    isEnabled: (pluginId) => host.isEnabled(pluginId),
    enable: (plugin) => host.enable(plugin),
    disable: (pluginId) => host.disable(pluginId),
    enabledIds: () => host.getSnapshot().map((entry) => entry.pluginId),
  };
}
