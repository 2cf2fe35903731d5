// In automation mode (the program started with --automation for WebDriver)
// the page exposes one global through which end-to-end tests seed and check
// data. It exists in no other mode.
import { automationMode, invoke, listen } from './index';

export const TEST_GLOBAL = '__CORVANE_TEST__';

// What the notes section tells the tests about its editor: the markdown it
// holds and the caret's offset in it as the editor last reported them.
export interface EditorProbe {
  markdown(): string;
  caret(): number | null;
}

// The editor accessor of the test global. Both read null while no editor is
// registered (no object open).
export interface EditorAccessor {
  markdown(): string | null;
  caret(): number | null;
  // Has the open editor show its text again from scratch, as it does for a
  // new value from its host; false while no editor can.
  rebuild(): boolean;
}

// One answer for the next dialog: null cancels it, a path chooses that local
// file (a print dialog prints to it as PDF), {uri} chooses a location that is
// not a local file.
export type DialogAnswer = null | string | { uri: string };

// The dialogs accessor of the test global. Queued answers are given by the
// next dialogs the back end opens, oldest first; a dialog with none queued is
// shown for real. `shown` lists every dialog opened so far.
export interface DialogsAccessor {
  queue(...answers: DialogAnswer[]): Promise<void>;
  shown(): Promise<unknown[]>;
}

export interface TestGlobal {
  invoke: typeof invoke;
  listen: typeof listen;
  editor: EditorAccessor;
  dialogs: DialogsAccessor;
}

let probe: EditorProbe | null = null;
let rebuilder: (() => void) | null = null;

// The notes section registers its editor here; the returned function
// unregisters it (and only it, should a newer one have taken its place).
// Registering outside automation mode is harmless: nothing reads it.
export function registerEditorProbe(next: EditorProbe): () => void {
  probe = next;
  return () => {
    if (probe === next) {
      probe = null;
    }
  };
}

// The object page registers how its editor rebuilds; the returned function
// unregisters it (and only it).
export function registerEditorRebuild(next: () => void): () => void {
  rebuilder = next;
  return () => {
    if (rebuilder === next) {
      rebuilder = null;
    }
  };
}

const editor: EditorAccessor = Object.freeze({
  markdown: () => probe?.markdown() ?? null,
  caret: () => probe?.caret() ?? null,
  rebuild: () => {
    rebuilder?.();
    return rebuilder !== null;
  },
});

// The shell answers these names only when the program runs with --automation.
const dialogs: DialogsAccessor = Object.freeze({
  queue: (...answers: DialogAnswer[]) => invoke<null>('automation:dialogs|queue', { answers }).then(() => undefined),
  shown: () => invoke<unknown[]>('automation:dialogs|shown'),
});

export function installTestGlobal(target: Record<string, unknown>, enabled: boolean = automationMode()): boolean {
  if (!enabled) {
    return false;
  }
  const api: TestGlobal = Object.freeze({ invoke, listen, editor, dialogs });
  Object.defineProperty(target, TEST_GLOBAL, { value: api, enumerable: false, configurable: false, writable: false });
  return true;
}
