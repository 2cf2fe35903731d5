// A plugin context for the workspace dashboard, held in memory: objects as
// workData holds them (with moves), a content index of unticked checklist
// items (answered in the real index's order), page storage in a map, the "workspace.changed" event, and a
// translator that fills in values.
import type { ContentIndexEntry, PluginObject } from '../../../../plugins/corvane-plugin-api';
import type { DashboardContext } from '../../../../builtins/views/workspace_dashboard/dashboard';
import { WORK_MODELS } from '../../../../common/work/models';
import { workData } from '../../work_data';

export const BUILTIN_TYPES = WORK_MODELS.map((model) => ({ name: model.name, schema: JSON.stringify({ fields: model.fields }) }));

export function translate(text: string, values?: Record<string, unknown>): string {
  return text.replace(/\{(\w+)\}/g, (whole, name: string) => (values !== undefined && name in values ? String(values[name]) : whole));
}

export function fakeContext(objects: PluginObject[], checklist: ContentIndexEntry[] = []) {
  const data = workData(objects, BUILTIN_TYPES);
  const storage = new Map<string, unknown>();
  const handlers = new Set<(payload: unknown) => void>();
  const indexCalls: Array<Record<string, unknown>> = [];
  const moves: Array<[string, string | undefined]> = [];
  const context = {
    data: {
      ...data,
      objects: {
        ...data.objects,
        async move(id: string, parentId?: string) {
          moves.push([id, parentId]);
          const object = data.store.get(id);
          if (object === undefined) {
            throw new Error('not_found');
          }
          Object.assign(object, { parent_id: parentId ?? null, updated_at: object.updated_at + 1 });
          return { ...object };
        },
      },
      index: {
        async query(query: Record<string, unknown>) {
          indexCalls.push(query);
          const ids = new Set(query.objectIds as string[]);
          const offset = (query.offset as number | undefined) ?? 0;
          const changed = (id: string) => data.store.get(id)?.updated_at ?? 0;
          // In the order of the real index: newest object first, then by object and line.
          return checklist
            .filter((entry) => ids.has(entry.object_id) && data.store.get(entry.object_id)?.trashed_at === null)
            .sort((a, b) => changed(b.object_id) - changed(a.object_id) || (a.object_id < b.object_id ? -1 : a.object_id > b.object_id ? 1 : 0) || a.line - b.line)
            .slice(offset, offset + (query.limit as number));
        },
      },
    },
    storage: { get: (key: string) => storage.get(key) ?? null, set: (key: string, value: unknown) => void storage.set(key, value) },
    events: {
      on(event: string, handler: (payload: unknown) => void) {
        if (event === 'workspace.changed') {
          handlers.add(handler);
        }
        return { dispose: () => void handlers.delete(handler) };
      },
    },
    i18n: { t: translate, locale: 'en' },
  } satisfies DashboardContext;
  return {
    context,
    data,
    storage,
    indexCalls,
    moves,
    listeners: () => handlers.size,
    changed: () => handlers.forEach((handler) => handler({})),
  };
}

// The content of a note with an unticked checklist item, for objects the
// fake index answers about.
export const CHECKLIST_NOTE = JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: '- [ ] item' }] }] });

export function checklistItem(objectId: string, line: number, value = `item ${line}`): ContentIndexEntry {
  return { object_id: objectId, kind: 'task', value, level: null, checked: false, line };
}
