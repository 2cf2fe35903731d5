// The object page's hold on the open object, as the shell sees it: the quit
// flush and the 30-second refresh ask it whether an edit is pending. Until an
// object page registers a session, nothing is ever dirty.
import type { OpenObjectSession } from './quit';

let session: OpenObjectSession | null = null;

// The object page registers its session when it shows an object and clears
// it (null) when it stops.
export function setOpenObjectSession(next: OpenObjectSession | null): void {
  session = next;
}

export function openObjectSession(): OpenObjectSession | null {
  return session;
}

// Whether the open object may be reloaded from the store without losing an edit.
export function sessionIsQuiet(): boolean {
  return session === null || (!session.dirty && !session.saving);
}
