// The shell's window-level keys as a pure table: a key press in, the action
// the shell takes out (or null). The frame prevents the default action of
// every key that maps to an action. Each action can be switched off by a
// capability flag, for screens that are not there yet; a switched-off key
// is left to the page.

export type ShortcutAction =
  | { kind: 'help' }
  | { kind: 'note-back' }
  | { kind: 'search' }
  | { kind: 'zoom'; step: 1 | -1 | 0 }
  | { kind: 'new-note' }
  | { kind: 'settings' }
  | { kind: 'rename' }
  | { kind: 'theme-pack-off' };

export type ShortcutKind = ShortcutAction['kind'];

export type ShortcutCapabilities = Readonly<Record<ShortcutKind, boolean>>;

// What the shell can do today: interface size and the note history. Help,
// search, settings, new note, rename and theme packs come with their screens.
export const DEFAULT_CAPABILITIES: ShortcutCapabilities = {
  help: false,
  'note-back': true,
  search: false,
  zoom: true,
  'new-note': false,
  settings: false,
  rename: false,
  'theme-pack-off': false,
};

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  target?: EventTarget | null;
}

// Text inputs, text areas, selects and editable content keep F2 for
// themselves.
export function isEditingTarget(target: EventTarget | null | undefined): boolean {
  const element = target as (Partial<HTMLElement> & { tagName?: string }) | null | undefined;
  if (element === null || element === undefined || typeof element.tagName !== 'string') {
    return false;
  }
  const tag = element.tagName.toUpperCase();
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || element.isContentEditable === true;
}

// Tried in this order; the first rule whose keys match decides.
function match(e: KeyLike): ShortcutAction | null {
  const mod = e.ctrlKey || e.metaKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (key === 'F1' && !mod && !e.altKey) {
    return { kind: 'help' };
  }
  if (key === 'ArrowLeft' && e.altKey && !e.ctrlKey && !e.shiftKey) {
    return { kind: 'note-back' };
  }
  if ((e.altKey && key === ' ') || (mod && key === 'k' && !e.altKey && !e.shiftKey)) {
    return { kind: 'search' };
  }
  if (mod && !e.altKey) {
    if (key === '=' || key === '+') {
      return { kind: 'zoom', step: 1 };
    }
    if (key === '-') {
      return { kind: 'zoom', step: -1 };
    }
    if (key === '0') {
      return { kind: 'zoom', step: 0 };
    }
  }
  if (mod && key === 'n' && !e.altKey && !e.shiftKey) {
    return { kind: 'new-note' };
  }
  if (mod && key === ',') {
    return { kind: 'settings' };
  }
  if (key === 'F2' && !isEditingTarget(e.target)) {
    return { kind: 'rename' };
  }
  if (e.ctrlKey && e.altKey && e.shiftKey && key === 't') {
    return { kind: 'theme-pack-off' };
  }
  return null;
}

export function shortcutFor(e: KeyLike, capabilities: Partial<ShortcutCapabilities> = {}): ShortcutAction | null {
  const action = match(e);
  if (action === null) {
    return null;
  }
  const enabled = capabilities[action.kind] ?? DEFAULT_CAPABILITIES[action.kind];
  return enabled ? action : null;
}
