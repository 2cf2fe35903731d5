// What the engine is given instead of reaching for page globals: the plugin
// data interface (the part it uses), a clock, page-local storage and the
// notification service. Tests hand in fakes; the plugin hands in its context.
import type { WorkObject } from '../../../common/work/records';

export interface EngineObject extends WorkObject {
  content?: string;
}

export interface AutomationData {
  objects: {
    get(id: string): Promise<EngineObject | null>;
    query(query?: { parentId?: string; type?: string; limit?: number }): Promise<EngineObject[]>;
    create(fields: { type: string; title: string; props?: string; parentId?: string }): Promise<EngineObject>;
    update(id: string, patch: { props?: string; title?: string }, expectedUpdatedAt?: number): Promise<EngineObject>;
    move(id: string, parentId?: string): Promise<EngineObject>;
  };
  relations: {
    create(fromId: string, toId: string, kind: string): Promise<unknown>;
  };
  types: {
    list(): Promise<Array<{ name: string; schema: string }>>;
  };
}

export interface Clock {
  now(): number;
}

export interface KeyValueStorage {
  get(key: string): unknown;
  set(key: string, value: unknown): void;
}

export interface Notifier {
  show(notification: { title: string; body?: string }): Promise<void> | void;
}

export const systemClock: Clock = { now: () => Date.now() };

export const QUERY_LIMIT = 5000;
