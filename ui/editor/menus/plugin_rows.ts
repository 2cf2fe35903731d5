// What the extension host's snapshot gives the slash menu: the active plugin
// ids (some core rows need a plugin) and the plugin commands it offers.

import type { ExtensionSnapshot } from '../../plugins/types';
import { slashCommands } from '../../shell/plugins/commands';
import { readText, readValue } from '../../shell/plugins/plugin_values';
import type { PluginSource } from './commands';

export interface SnapshotOffers {
  active: ReadonlySet<string>;
  plugins: readonly PluginSource[];
}

// Worked out once per snapshot (the host hands out the same array until something changes).
const offersOf = new WeakMap<readonly ExtensionSnapshot[], SnapshotOffers>();

export function snapshotOffers(snapshot: readonly ExtensionSnapshot[]): SnapshotOffers {
  let found = offersOf.get(snapshot);
  if (found === undefined) {
    const plugins = slashCommands(snapshot).map((item) => {
      const block = readValue(item.command, 'insertsBlock');
      const language = block !== null && typeof block === 'object' ? (block as Record<string, unknown>).language : undefined;
      return {
        pluginId: item.pluginId,
        id: item.id,
        name: item.name,
        description: readText(item.command, 'description', ''),
        language: typeof language === 'string' ? language : null,
        command: item.command,
      };
    });
    found = { active: new Set(snapshot.map((entry) => entry.pluginId)), plugins };
    offersOf.set(snapshot, found);
  }
  return found;
}
