// Builds the extension snapshot from the registration records: one entry
// per enabled plugin, sorted by id, registrations in the order they came.
import type { CorvanePlugin, ExtensionSnapshot, ProseMatch, RegistrationRecord } from './types';

function emptyEntry(pluginId: string, provided: ReadonlySet<string> | undefined): ExtensionSnapshot {
  return {
    pluginId,
    commands: [],
    views: [],
    settings: [],
    codeBlocks: [],
    objectTabs: [],
    slots: {},
    providedTypes: [...(provided ?? [])].sort(),
    proseProfiles: [],
  };
}

export function buildSnapshot(
  plugins: readonly CorvanePlugin[],
  records: readonly RegistrationRecord[],
  provided: ReadonlyMap<string, ReadonlySet<string>>,
): ExtensionSnapshot[] {
  const entries = new Map<string, ExtensionSnapshot>();
  const names = new Map<string, string>();
  for (const plugin of [...plugins].sort((a, b) => (a.manifest.id < b.manifest.id ? -1 : 1))) {
    entries.set(plugin.manifest.id, emptyEntry(plugin.manifest.id, provided.get(plugin.manifest.id)));
    names.set(plugin.manifest.id, plugin.manifest.name || plugin.manifest.id);
  }
  for (const record of records) {
    const entry = entries.get(record.pluginId);
    if (entry === undefined) {
      continue;
    }
    switch (record.kind) {
      case 'command':
        entry.commands.push(record.value);
        break;
      case 'view':
        entry.views.push(record.value);
        break;
      case 'settings':
        entry.settings.push(record.value);
        break;
      case 'codeBlock':
        entry.codeBlocks.push(record.value);
        break;
      case 'object-tab':
        entry.objectTabs.push(record.value);
        break;
      case 'slot': {
        const slot = record.slot ?? '';
        (entry.slots[slot] ??= []).push(record.value);
        break;
      }
      case 'proseProfile':
        entry.proseProfiles.push({
          pluginId: record.pluginId,
          pluginName: names.get(record.pluginId) ?? record.pluginId,
          match: record.value.match as ProseMatch,
          profile: record.value.profile as Record<string, unknown>,
        });
        break;
    }
  }
  return [...entries.values()];
}

// The dotted types some enabled plugin provides: written through its type
// interface, named by one of its object tabs or by one of its prose profiles.
export function providedTypesOf(snapshot: readonly ExtensionSnapshot[]): Set<string> {
  const types = new Set<string>();
  for (const entry of snapshot) {
    entry.providedTypes.forEach((type) => types.add(type));
    for (const tab of entry.objectTabs) {
      (Array.isArray(tab.objectTypes) ? tab.objectTypes : []).forEach((type) => types.add(String(type)));
    }
    for (const profile of entry.proseProfiles) {
      (profile.match.types ?? []).forEach((type) => types.add(type));
    }
  }
  return types;
}
