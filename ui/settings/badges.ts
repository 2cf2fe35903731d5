// The count of AI cleanup requests waiting, shown as a badge on the
// "ai-cleanup" entry of the section list. Whatever learns the count sets it
// here; the section list follows it.
import { useSyncExternalStore } from 'react';

let waiting = 0;
const listeners = new Set<() => void>();

// Negative or non-integer counts are taken as 0.
export function setCleanupWaiting(count: number): void {
  const next = Number.isInteger(count) && count > 0 ? count : 0;
  if (next === waiting) {
    return;
  }
  waiting = next;
  for (const listener of listeners) {
    listener();
  }
}

export function cleanupWaiting(): number {
  return waiting;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useCleanupWaiting(): number {
  return useSyncExternalStore(subscribe, cleanupWaiting, cleanupWaiting);
}
