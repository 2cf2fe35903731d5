import type { ConflictDescriptor } from '../../bridge/core';

// The copy id of the first recorded conflict that `id` is one side of, or null.
export function conflictCopyOf(id: string | null | undefined, descriptors: readonly ConflictDescriptor[]): string | null {
  if (id === null || id === undefined) {
    return null;
  }
  return descriptors.find((d) => d.copyId === id || d.originalId === id)?.copyId ?? null;
}
