// An in-memory back end for the automation engine: objects with versions
// (`updated_at` grows on every write and a stale expected version fails
// with "conflict"), object events sent as the page sends them (right after
// the write), and a hook that lets a test write in between.
import type { AutomationData, EngineObject } from '../../../builtins/automations/engine/ports';

// Resolves on a later turn of the event loop, once every pending promise
// reaction ran (a message, which fake timers neither delay nor hold back).
export function nextTurn(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

type Handler = (payload: unknown) => void;

export class FakeBackend {
  readonly objects = new Map<string, EngineObject>();
  readonly handlers = new Map<string, Set<Handler>>();
  readonly relations: Array<[string, string, string]> = [];
  readonly calls: string[] = [];
  // Ids whose next updates fail with "conflict", with how many.
  readonly refuse = new Map<string, number>();
  // Runs before every update is applied (outside writers in campaigns).
  beforeUpdate: ((id: string) => void) | null = null;
  // Whether calls are answered a message turn later, as the page's are (the
  // answer and a write's event then come together, in that later turn).
  answersLater = false;
  private version = 1000;
  private made = 0;

  add(id: string, fields: Partial<EngineObject> = {}): EngineObject {
    const object: EngineObject = { id, type: 'task', title: id, props: '{}', created_at: 1, updated_at: this.tick(), parent_id: null, ...fields };
    this.objects.set(id, object);
    return object;
  }

  props(id: string): Record<string, unknown> {
    return JSON.parse(this.objects.get(id)?.props ?? '{}') as Record<string, unknown>;
  }

  private tick(): number {
    this.version += 1;
    return this.version;
  }

  // Writes props as an outside party would, without an event.
  outsideWrite(id: string, change: (props: Record<string, unknown>) => void): void {
    const object = this.objects.get(id);
    if (object !== undefined) {
      const props = JSON.parse(object.props) as Record<string, unknown>;
      change(props);
      object.props = JSON.stringify(props);
      object.updated_at = this.tick();
    }
  }

  private roundTrip(): Promise<void> {
    return this.answersLater ? nextTurn() : Promise.resolve();
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.handlers.get(event) ?? [])]) {
      handler(payload);
    }
  }

  on = (event: string, handler: Handler) => {
    const set = this.handlers.get(event) ?? new Set<Handler>();
    set.add(handler);
    this.handlers.set(event, set);
    return { dispose: () => void set.delete(handler) };
  };

  readonly data: AutomationData = {
    objects: {
      get: async (id) => {
        await this.roundTrip();
        this.calls.push(`get ${id}`);
        const object = this.objects.get(id);
        return object === undefined ? null : { ...object };
      },
      query: async (query = {}) => {
        this.calls.push(`query ${query.parentId ?? '*'}`);
        return [...this.objects.values()]
          .filter((object) => query.parentId === undefined || object.parent_id === query.parentId)
          .slice(0, query.limit ?? Number.MAX_SAFE_INTEGER)
          .map((object) => ({ ...object }));
      },
      create: async (fields) => {
        await this.roundTrip();
        this.made += 1;
        const object = this.add(`made-${this.made}`, { type: fields.type, title: fields.title, props: fields.props ?? '{}', parent_id: fields.parentId ?? null });
        this.calls.push(`create ${object.id}`);
        this.emit('object.created', { id: object.id, type: object.type });
        return { ...object };
      },
      update: async (id, patch, expected) => {
        await this.roundTrip();
        this.beforeUpdate?.(id);
        const object = this.objects.get(id);
        if (object === undefined) {
          throw new Error(`Object not found: ${id}`);
        }
        const refusals = this.refuse.get(id) ?? 0;
        if (refusals > 0 || (expected !== undefined && expected !== object.updated_at)) {
          this.refuse.set(id, Math.max(0, refusals - 1));
          this.calls.push(`conflict ${id}`);
          throw new Error('conflict');
        }
        Object.assign(object, patch, { updated_at: this.tick() });
        this.calls.push(`update ${id}`);
        this.emit('object.updated', { id, type: object.type });
        return { ...object };
      },
      move: async (id, parentId) => {
        const object = this.objects.get(id);
        if (object === undefined) {
          throw new Error(`Object not found: ${id}`);
        }
        Object.assign(object, { parent_id: parentId ?? null, updated_at: this.tick() });
        return { ...object };
      },
    },
    relations: {
      create: async (from, to, kind) => {
        if (!this.objects.has(to)) {
          throw new Error(`Object not found: ${to}`);
        }
        this.relations.push([from, to, kind]);
        return {};
      },
    },
    types: { list: async () => [] },
  };
}

export function memoryStorage() {
  const values = new Map<string, unknown>();
  return {
    values,
    get: (key: string) => (values.has(key) ? structuredClone(values.get(key)) : null),
    set: (key: string, value: unknown) => void values.set(key, structuredClone(value)),
  };
}

// Lets handlers, queues and their follow-up events run to the end.
export async function settle(idle: () => Promise<void>): Promise<void> {
  for (let round = 0; round < 30; round += 1) {
    await new Promise((resolve) => setImmediate(resolve));
    await idle();
  }
}
