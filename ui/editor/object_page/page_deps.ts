// The save cycle's real collaborators: the bridge, the window's timers and
// the page's local storage (absent or refusing storage keeps no drafts).
import { trashObject, updateObjectWithRetry } from '../../bridge/core';
import { toLineDocument, toMarkdown } from '../content_format';
import type { DraftStorage, SaveCycleDeps } from './save_cycle';

function pageStorage(): DraftStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function createSaveCycleDeps(): SaveCycleDeps {
  return {
    update: updateObjectWithRetry,
    trash: trashObject,
    toMarkdown,
    toLineDocument,
    storage: pageStorage(),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  };
}
