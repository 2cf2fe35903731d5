// One engine per activation of the plugin, found again by the plugin's
// context: the editor runs and saves through the same engine (and so the
// same container queues and executed keys) as the event and date passes.
import { holdWorkspaceReloads } from '../../bridge/events';
import type { PluginContext } from '../../plugins/types';
import { AutomationEngine } from './engine/engine';
import { systemClock, type AutomationData, type KeyValueStorage, type Notifier } from './engine/ports';

interface AutomationContext {
  data: AutomationData;
  storage: KeyValueStorage;
  notifications: Notifier;
  events: { on(event: string, handler: (payload: unknown) => void): { dispose(): void } };
  scheduler: { every(intervalMs: number, task: () => unknown): { dispose(): void } };
}

const engines = new WeakMap<object, AutomationEngine>();

function contextOf(context: PluginContext): AutomationContext {
  return context as unknown as AutomationContext;
}

// The engine of `context`; one without listeners when the plugin has none running.
export function engineFor(context: PluginContext): AutomationEngine {
  let engine = engines.get(context);
  if (engine === undefined) {
    const api = contextOf(context);
    engine = new AutomationEngine({ data: api.data, clock: systemClock, storage: api.storage, notifier: api.notifications, holdReloads: holdWorkspaceReloads });
    engines.set(context, engine);
  }
  return engine;
}

// Starts the listening, scheduled engine of an activation; answers its stop.
export function activateAutomations(context: PluginContext): () => void {
  const api = contextOf(context);
  const engine = new AutomationEngine({
    data: api.data,
    clock: systemClock,
    storage: api.storage,
    notifier: api.notifications,
    holdReloads: holdWorkspaceReloads,
    on: (event, handler) => api.events.on(event, handler),
    every: (intervalMs, task) => api.scheduler.every(intervalMs, task),
  });
  engines.set(context, engine);
  void engine.start();
  return () => {
    engine.stop();
    if (engines.get(context) === engine) {
      engines.delete(context);
    }
  };
}
