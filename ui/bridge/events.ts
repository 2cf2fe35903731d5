// Page events: how parts of the interface (and plugins, through the host)
// learn that workspace data changed. They are DOM CustomEvents on the page's
// window; nothing here talks to the back end.

export const WORKSPACE_CHANGED = 'corvane:workspace-changed';
export const OBJECT_EVENT = 'corvane:object-event';

export type ObjectEventName = 'object.created' | 'object.updated' | 'object.trashed' | 'object.opened';

export interface ObjectEventPayload {
  id: string;
  type: string;
  // Only on "object.opened": "tab" when the object is shown as tabs.
  view?: 'tab' | 'editor';
}

export interface ObjectEventDetail {
  event: ObjectEventName;
  payload: ObjectEventPayload;
}

// Outside a browser (unit tests in node) the events still flow, on a target
// of their own.
let fallback: EventTarget | null = null;

function pageTarget(): EventTarget {
  if (typeof window !== 'undefined') {
    return window;
  }
  fallback ??= new EventTarget();
  return fallback;
}

// The gap of the listeners that reload much on a workspace change.
export const WORKSPACE_RELOAD_GAP_MS = 1000;

export function notifyWorkspaceChanged(): void {
  pageTarget().dispatchEvent(new CustomEvent(WORKSPACE_CHANGED));
}

export function notifyObjectEvent(event: ObjectEventName, object: { id: string; type: string }, view?: 'tab' | 'editor'): void {
  const payload: ObjectEventPayload = { id: object.id, type: object.type };
  if (view !== undefined) {
    payload.view = view;
  }
  pageTarget().dispatchEvent(new CustomEvent<ObjectEventDetail>(OBJECT_EVENT, { detail: { event, payload } }));
}

// Calls `callback` on every workspace change until the returned function runs.
export function onWorkspaceChanged(callback: () => void): () => void {
  const target = pageTarget();
  const handler = () => callback();
  target.addEventListener(WORKSPACE_CHANGED, handler);
  return () => target.removeEventListener(WORKSPACE_CHANGED, handler);
}

// How long a listener of onWorkspaceChangedEvery waits at most while writes
// are held back (holdWorkspaceReloads), so a long run of writes still shows.
export const HELD_RELOAD_GAP_MS = 10_000;

let holds = 0;
const flushes = new Set<() => void>();

// Holds back the listeners of onWorkspaceChangedEvery during a run of
// writes the page makes by itself (an automation pass): they hear the
// changes once when the last hold ends, and at most every
// HELD_RELOAD_GAP_MS meanwhile, instead of once per gap. Answers the
// release; releasing twice counts once.
export function holdWorkspaceReloads(): () => void {
  holds += 1;
  let released = false;
  return () => {
    if (released) {
      return;
    }
    released = true;
    holds -= 1;
    if (holds === 0) {
      for (const flush of [...flushes]) {
        flush();
      }
    }
  };
}

// Like onWorkspaceChanged for listeners that read much on each change (the
// shell's lists, the plugins' panels): the first change of a burst calls
// `callback` at once, the changes within the next `gapMs` call it once more
// at the end of the gap, so a run of writes (an import) costs a read per gap
// rather than one per write, and the last change is always heard. While
// reloads are held (above), changes wait for the hold's end.
export function onWorkspaceChangedEvery(gapMs: number, callback: () => void): () => void {
  let last = Number.NEGATIVE_INFINITY;
  let trailing: ReturnType<typeof setTimeout> | null = null;
  // A change heard and not yet answered by a call.
  let pending = false;
  const call = () => {
    if (trailing !== null) {
      clearTimeout(trailing);
      trailing = null;
    }
    pending = false;
    last = Date.now();
    callback();
  };
  const later = (wait: number) => {
    trailing = setTimeout(() => {
      trailing = null;
      call();
    }, wait);
  };
  const flush = () => {
    if (pending) {
      call();
    }
  };
  flushes.add(flush);
  const stop = onWorkspaceChanged(() => {
    pending = true;
    if (trailing !== null) {
      return;
    }
    if (holds > 0) {
      later(HELD_RELOAD_GAP_MS);
      return;
    }
    const wait = last + gapMs - Date.now();
    if (wait <= 0) {
      call();
      return;
    }
    later(wait);
  });
  return () => {
    stop();
    flushes.delete(flush);
    if (trailing !== null) {
      clearTimeout(trailing);
      trailing = null;
    }
  };
}

// Calls `callback` with every object event's detail until the returned
// function runs. Events without a well-formed detail are skipped.
export function onObjectEvent(callback: (detail: ObjectEventDetail) => void): () => void {
  const target = pageTarget();
  const handler = (e: Event) => {
    const detail = (e as CustomEvent<unknown>).detail as ObjectEventDetail | null;
    if (detail !== null && typeof detail === 'object' && typeof detail.payload?.id === 'string') {
      callback(detail);
    }
  };
  target.addEventListener(OBJECT_EVENT, handler);
  return () => target.removeEventListener(OBJECT_EVENT, handler);
}
