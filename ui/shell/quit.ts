// Quitting cleanly: before the program ends, the open object's pending edit is
// saved. The flush runs as the bridge's before-exit hook, so `quitApp` and
// `installUpdate` both wait for it.
import { quitApp, setBeforeExit } from '../bridge/core';

export const QUIT_REQUESTED = 'corvane:quit-requested';
// How often the flush looks whether a save is still running, and how many
// times at most (so the program ends within 2 s however the save goes).
export const FLUSH_POLL_MS = 50;
export const FLUSH_POLL_LIMIT = 40;

// The open object as the object page holds it. `saving` is true while a save
// runs or waits in the page's save queue.
export interface OpenObjectSession {
  readonly dirty: boolean;
  readonly saving: boolean;
  // Saves the current edit (retrying on "conflict"); rejects when it failed.
  save(): Promise<void>;
  // Runs when the flush stops waiting, so that an edit whose save failed or
  // is still running can be kept elsewhere before the program ends.
  afterFlush?(): void;
}

type Sleep = (ms: number) => Promise<void>;
const sleep: Sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Starts the save of a dirty session that is not already saving, then waits
// while a save is running or queued, at most FLUSH_POLL_LIMIT looks. Never
// rejects: a failed save is the object page's to report.
export async function flushSession(session: OpenObjectSession | null, wait: Sleep = sleep): Promise<void> {
  if (session === null) {
    return;
  }
  let ownSave = false;
  if (session.dirty && !session.saving) {
    ownSave = true;
    session.save().then(
      () => (ownSave = false),
      () => (ownSave = false),
    );
  }
  for (let look = 0; look < FLUSH_POLL_LIMIT && (ownSave || session.saving); look += 1) {
    await wait(FLUSH_POLL_MS);
  }
  session.afterFlush?.();
}

// Other views that save on a delay (a side panel, a board) register the save
// of their pending change here; the quit flush runs each, beside the open
// object's own, and waits for them within the same bound.
const extraFlushes = new Set<() => Promise<void>>();

export function registerQuitFlush(flush: () => Promise<void>): () => void {
  extraFlushes.add(flush);
  return () => {
    extraFlushes.delete(flush);
  };
}

async function flushExtras(wait: Sleep): Promise<void> {
  const running = [...extraFlushes].map((flush) => Promise.resolve().then(flush).catch(() => undefined));
  let settled = running.length === 0;
  void Promise.all(running).then(() => (settled = true));
  for (let look = 0; look < FLUSH_POLL_LIMIT && !settled; look += 1) {
    await wait(FLUSH_POLL_MS);
  }
}

// Flushes the open object and every registered view side by side.
export async function flushAll(current: OpenObjectSession | null, wait: Sleep = sleep): Promise<void> {
  await Promise.all([flushSession(current, wait), flushExtras(wait)]);
}

// Registers the flush of whatever session `current` answers as the
// before-exit hook and answers the tray's Quit with `quitApp`. Returns the
// function that undoes both.
export function installQuitHandshake(current: () => OpenObjectSession | null, onError: (error: unknown) => void): () => void {
  setBeforeExit(() => flushAll(current()));
  const onQuit = () => {
    quitApp().catch(onError);
  };
  window.addEventListener(QUIT_REQUESTED, onQuit);
  return () => {
    window.removeEventListener(QUIT_REQUESTED, onQuit);
    setBeforeExit(() => undefined);
  };
}
