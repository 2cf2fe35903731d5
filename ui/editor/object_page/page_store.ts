// The save cycle as React reads it: every change of the cycle raises a
// version that components subscribe to.
import { createSaveCycleDeps } from './page_deps';
import { SaveCycle, type SaveCycleEvents } from './save_cycle';

export interface PageStore {
  readonly cycle: SaveCycle;
  subscribe(listener: () => void): () => void;
  version(): number;
  // The caret offset the editor last reported; null until it reports one.
  caret: number | null;
}

export function createPageStore(events: Omit<SaveCycleEvents, 'changed'>): PageStore {
  let version = 0;
  const listeners = new Set<() => void>();
  const cycle = new SaveCycle(createSaveCycleDeps(), {
    ...events,
    changed: () => {
      version += 1;
      for (const listener of [...listeners]) {
        listener();
      }
    },
  });
  return {
    caret: null,
    cycle,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    version: () => version,
  };
}
