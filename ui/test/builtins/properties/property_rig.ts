// A properties context over the in-memory data: `in` relations follow each
// object's parent, types come from a map, and every update is recorded.
import { vi } from 'vitest';

import type { PluginContext } from '../../../plugins/types';
import type { PluginType } from '../../../plugins/corvane-plugin-api';
import { englishT } from '../english_t';
import { memoryData, type MemoryData } from '../memory_data';
import { fakeEvents } from '../../fake_events';

export interface PropertyRig {
  data: MemoryData & { relations: unknown; types: unknown };
  types: Map<string, PluginType>;
  updates: { id: string; props: Record<string, unknown>; expected?: number }[];
  context: PluginContext;
  // Sends a host event to the handlers registered for it.
  emit(event: string): void;
}

export function propertyRig(objects: Parameters<typeof memoryData>[0], types: Record<string, unknown> = {}): PropertyRig {
  const base = memoryData(objects);
  const typeMap = new Map<string, PluginType>(Object.entries(types).map(([name, schema]) => [name, { name, schema: JSON.stringify(schema) }]));
  const updates: PropertyRig['updates'] = [];
  const update = base.objects.update.bind(base.objects);
  const hub = fakeEvents();
  const data = {
    ...base,
    objects: {
      ...base.objects,
      update: vi.fn(async (id: string, changes: { props?: string }, expected?: number) => {
        const current = base.store.get(id);
        if (expected !== undefined && current !== undefined && current.updated_at !== expected) {
          throw new Error('conflict: the object changed');
        }
        updates.push({ id, props: JSON.parse(changes.props ?? '{}') as Record<string, unknown>, expected });
        return update(id, changes);
      }),
    },
    relations: {
      list: async (id: string) => {
        const object = base.store.get(id);
        return object?.parent_id ? [{ id: `r-${id}`, from_id: id, to_id: object.parent_id, kind: 'in', created_at: 1 }] : [];
      },
    },
    types: {
      list: async () => [...typeMap.values()],
      upsert: vi.fn(async (name: string, schema: string) => {
        const type = { name, schema };
        typeMap.set(name, type);
        return type;
      }),
    },
  };
  const context = {
    manifest: { id: 'corvane.properties' },
    data,
    i18n: { t: englishT, locale: 'en-GB' },
    events: hub.events,
    ui: { openExternal: vi.fn() },
  } as unknown as PluginContext;
  return { data, types: typeMap, updates, context, emit: (event) => hub.emit(event) };
}
