// A typewriter context over in-memory objects and relations: enough of the
// plugin interface for the Codex and Board tabs, with host events on demand.
import { vi } from 'vitest';

import type { DocumentBlock, PluginContext, PluginObject, PluginRelation } from '../../../plugins/corvane-plugin-api';
import { englishT } from '../english_t';
import { fakeEvents } from '../../fake_events';
import { memoryData, stored } from '../memory_data';

export interface WorldRig {
  store: Map<string, PluginObject>;
  relations: PluginRelation[];
  context: PluginContext;
  opened: string[];
  // Makes the next update of `id` fail with "conflict" (after another writer's change).
  conflictOnce(id: string, otherWriter: (props: Record<string, unknown>) => Record<string, unknown>): void;
  emit(event: string, payload?: unknown): void;
  props(id: string): Record<string, unknown>;
}

export const member = (id: string, kind: string, fields: Partial<PluginObject> & { props?: string } = {}, extra: Record<string, unknown> = {}) =>
  stored(id, { type: `corvane.typewriter.${kind}`, parent_id: 'm', ...fields, props: JSON.stringify({ 'tw.manuscriptId': 'm', ...extra }) });

export function worldRig(objects: PluginObject[], relations: [string, string, string][] = []): WorldRig {
  const base = memoryData([stored('m', { type: 'corvane.typewriter.manuscript', title: 'Book' }), ...objects]);
  const links: PluginRelation[] = relations.map(([from_id, to_id, kind], i) => ({ id: `r${i}`, from_id, to_id, kind, created_at: 1 }));
  const hub = fakeEvents();
  const conflicts = new Map<string, (props: Record<string, unknown>) => Record<string, unknown>>();
  const opened: string[] = [];
  const update = base.objects.update.bind(base.objects);
  const data = {
    objects: {
      ...base.objects,
      update: vi.fn(async (id: string, changes: { title?: string; props?: string; content?: string }, expected?: number) => {
        const other = conflicts.get(id);
        if (other !== undefined) {
          conflicts.delete(id);
          const object = base.store.get(id)!;
          await update(id, { props: JSON.stringify(other(JSON.parse(object.props))) });
        }
        const current = base.store.get(id);
        if (expected !== undefined && current !== undefined && current.updated_at !== expected) {
          throw new Error('conflict');
        }
        return update(id, changes);
      }),
      move: vi.fn(async (id: string, parentId?: string) => update(id, { parent_id: parentId ?? null } as never)),
      trash: vi.fn(async (id: string) => {
        const object = base.store.get(id);
        if (object === undefined) return null;
        object.trashed_at = 2;
        return { ...object };
      }),
    },
    relations: {
      listForObjects: async (ids: string[]) => Object.fromEntries(ids.map((id) => [id, links.filter((r) => r.from_id === id || r.to_id === id)])),
      create: vi.fn(async (from_id: string, to_id: string, kind: string) => {
        const relation = { id: `r${links.length + 10}`, from_id, to_id, kind, created_at: 2 };
        links.push(relation);
        return relation;
      }),
      delete: vi.fn(async (from: string, to: string, kind: string) => {
        const at = links.findIndex((r) => r.from_id === from && r.to_id === to && r.kind === kind);
        if (at >= 0) links.splice(at, 1);
        return at >= 0;
      }),
    },
    types: {
      list: async () => [
        { name: 'corvane.typewriter.character', schema: JSON.stringify({ fields: { oneLine: { type: 'text' }, related: { type: 'text' } } }) },
      ],
    },
    document: { get: async (id: string): Promise<DocumentBlock[]> => [{ kind: 'paragraph', text: base.store.get(id)?.content ?? '' }] },
  };
  const context = {
    manifest: { id: 'corvane.typewriter' },
    data,
    i18n: { t: englishT, locale: 'en-GB' },
    events: hub.events,
    ui: { openObject: async (id: string) => void opened.push(id) },
  } as unknown as PluginContext;
  return {
    store: base.store,
    relations: links,
    context,
    opened,
    conflictOnce: (id, other) => conflicts.set(id, other),
    emit: (event, payload = {}) => hub.emit(event, payload),
    props: (id) => JSON.parse(base.store.get(id)!.props) as Record<string, unknown>,
  };
}
