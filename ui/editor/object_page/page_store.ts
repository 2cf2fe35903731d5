// The save cycle as React reads it: every change of the cycle is announced
// to the subscribers, and each component re-renders only when the part of
// the cycle it shows changed (a keystroke in the text redraws the editor's host, the
// save status when it turns and the footer, not the frame around them).
import { useSyncExternalStore } from 'react';

import { createSaveCycleDeps } from './page_deps';
import { SaveCycle, type SaveCycleEvents } from './save_cycle';

export interface PageStore {
  readonly cycle: SaveCycle;
  subscribe(listener: () => void): () => void;
  // The caret offset the editor last reported; null until it reports one.
  caret: number | null;
}

export function createPageStore(events: Omit<SaveCycleEvents, 'changed'>): PageStore {
  const listeners = new Set<() => void>();
  const cycle = new SaveCycle(createSaveCycleDeps(), {
    ...events,
    changed: () => {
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
  };
}

// The part of the cycle that `select` picks, re-read on every change; the
// component re-renders only when it differs (by Object.is) from the last.
// REQUIRES: `select` answers the same value for the same state (a field, a
// number or a string, never a fresh object).
export function useCycle<T>(store: PageStore, select: (cycle: SaveCycle) => T): T {
  const read = () => select(store.cycle);
  return useSyncExternalStore(store.subscribe, read, read);
}
