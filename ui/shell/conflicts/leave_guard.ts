// Keeps unapplied choices from vanishing: while the screen holds choices,
// clicks on buttons and links outside it and the shell's keys that change
// section are held back (in the capture phase, before anything else sees
// them) and handed to `hold`, which asks the user and may replay them.
import { shortcutFor, type ShortcutKind } from '../shortcuts';

// The shell's keys that leave the screen.
const LEAVING_KEYS: ReadonlySet<ShortcutKind> = new Set(['help', 'note-back', 'search', 'new-note', 'settings']);
const ALL_KEYS_ON = { help: true, 'note-back': true, search: true, 'new-note': true, settings: true };

export interface LeaveGuardOptions {
  // The screen; clicks inside it are its own.
  screen: HTMLElement;
  // Choices are made.
  guarding(): boolean;
  // An action runs: clicks outside are swallowed without asking.
  busy(): boolean;
  // Asks the user; `replay` performs the held action.
  hold(replay: () => void): void;
}

export function isLeavingKey(event: KeyboardEvent): boolean {
  const action = shortcutFor(event, ALL_KEYS_ON);
  return action !== null && LEAVING_KEYS.has(action.kind);
}

// Installs the guard on `doc`'s window; the returned function removes it.
export function installLeaveGuard(options: LeaveGuardOptions, doc: Document = document): () => void {
  const view = doc.defaultView;
  // Set while a held action is replayed, so that it passes.
  let replaying = false;

  const replay = (run: () => void) => () => {
    replaying = true;
    try {
      run();
    } finally {
      replaying = false;
    }
  };

  const onClick = (event: MouseEvent) => {
    if (replaying || !options.guarding() || !(event.target instanceof Element)) {
      return;
    }
    const control = event.target.closest<HTMLElement>('button, a');
    if (control === null || options.screen.contains(control)) {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    if (!options.busy()) {
      options.hold(replay(() => control.click()));
    }
  };

  const onKey = (event: KeyboardEvent) => {
    if (replaying || !options.guarding() || !isLeavingKey(event)) {
      return;
    }
    event.preventDefault();
    event.stopImmediatePropagation();
    if (options.busy()) {
      return;
    }
    const init: KeyboardEventInit = {
      key: event.key,
      code: event.code,
      ctrlKey: event.ctrlKey,
      metaKey: event.metaKey,
      altKey: event.altKey,
      shiftKey: event.shiftKey,
      bubbles: true,
      cancelable: true,
    };
    options.hold(replay(() => view?.dispatchEvent(new KeyboardEvent('keydown', init))));
  };

  doc.addEventListener('click', onClick, true);
  view?.addEventListener('keydown', onKey, true);
  return () => {
    doc.removeEventListener('click', onClick, true);
    view?.removeEventListener('keydown', onKey, true);
  };
}
