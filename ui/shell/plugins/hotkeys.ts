// Plugin command shortcuts: normalising declared shortcuts, the user's
// overrides in page storage, the conflicts shown in Settings → Hotkeys and the
// window key dispatcher.
//
// A binding is lower-case parts joined by "+": "mod", "alt", "shift" (those
// present, in that order), then the key as the keyboard reports it.
import type { ExtensionSnapshot } from '../../plugins/types';

export const OVERRIDES_KEY = 'corvane-core-hotkey-overrides';
// The status command of the built-in plugins is never offered a shortcut.
export const STATUS_COMMAND = 'status';

// The interface's own bindings, never given to a plugin. "mod+alt+shift+t"
// is the way out of a theme that makes the window unusable.
export const RESERVED_BINDINGS: ReadonlySet<string> = new Set([
  'mod+n',
  'mod+,',
  'mod+f',
  'mod+s',
  'mod+z',
  'alt+ ',
  'f1',
  'mod+alt+shift+t',
]);

const MOD_WORDS = new Set(['mod', 'ctrl', 'control', 'meta', 'cmd']);
const MODIFIER_WORDS = new Set([...MOD_WORDS, 'alt', 'shift']);

// A declared shortcut as a binding, or null when it names no key.
export function normaliseShortcut(declared: unknown): string | null {
  if (typeof declared !== 'string') {
    return null;
  }
  const parts = declared
    .split('+')
    .map((part) => part.trim().toLowerCase())
    .filter((part) => part !== '');
  const key = parts.at(-1);
  if (key === undefined || MODIFIER_WORDS.has(key)) {
    return null;
  }
  const held = new Set(parts.slice(0, -1).map((part) => (MOD_WORDS.has(part) ? 'mod' : part)));
  return joinBinding(held.has('mod'), held.has('alt'), held.has('shift'), key);
}

function joinBinding(mod: boolean, alt: boolean, shift: boolean, key: string): string {
  return [mod ? 'mod' : '', alt ? 'alt' : '', shift ? 'shift' : '', key].filter((part) => part !== '').join('+');
}

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

// The binding a key press makes.
export function eventBinding(event: KeyLike): string {
  return joinBinding(event.ctrlKey || event.metaKey, event.altKey, event.shiftKey, event.key.toLowerCase());
}

// True for a key press of a modifier alone.
export function isModifierKey(key: string): boolean {
  return ['control', 'meta', 'alt', 'shift', 'altgraph', 'os'].includes(key.toLowerCase());
}

export type Overrides = Readonly<Record<string, string>>;

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

// The stored overrides; unreadable content and values that are not text are ignored.
export function readOverrides(store: KeyValueStore): Overrides {
  let parsed: unknown;
  try {
    parsed = JSON.parse(store.getItem(OVERRIDES_KEY) ?? '{}');
  } catch {
    return {};
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) {
    return {};
  }
  const result: Record<string, string> = {};
  for (const [key, value] of Object.entries(parsed)) {
    if (typeof value === 'string') {
      result[key] = value;
    }
  }
  return result;
}

// "reset" drops the override, "remove" stores an empty text, anything else
// is a recorded binding stored normalised.
export type OverrideChange = { kind: 'reset' } | { kind: 'remove' } | { kind: 'set'; binding: string };

export function applyOverride(overrides: Overrides, commandKey: string, change: OverrideChange): Overrides {
  const next: Record<string, string> = { ...overrides };
  if (change.kind === 'reset') {
    delete next[commandKey];
  } else if (change.kind === 'remove') {
    next[commandKey] = '';
  } else {
    next[commandKey] = normaliseShortcut(change.binding) ?? '';
  }
  return next;
}

// The binding a command answers to: the override when there is one (empty
// meaning none), else its declared shortcut.
export function effectiveBinding(overrides: Overrides, commandKey: string, declared: unknown): string | null {
  const override = overrides[commandKey];
  if (override !== undefined) {
    return override === '' ? null : override;
  }
  return normaliseShortcut(declared);
}

export interface ShortcutRow {
  pluginId: string;
  // Plugin id, ":" and the command id.
  key: string;
  command: Record<string, unknown>;
  declared: string | null;
  binding: string | null;
  hasOverride: boolean;
  conflict: { kind: 'reserved' } | { kind: 'used'; by: ShortcutRow } | null;
}

// Every shortcut-capable command of the enabled plugins in snapshot order,
// with its binding and its conflict.
export function shortcutRows(snapshot: readonly ExtensionSnapshot[], overrides: Overrides): ShortcutRow[] {
  const claimed = new Map<string, ShortcutRow>();
  const rows: ShortcutRow[] = [];
  for (const entry of snapshot) {
    for (const command of entry.commands) {
      const id = String(command.id);
      if (id === STATUS_COMMAND) {
        continue;
      }
      const key = `${entry.pluginId}:${id}`;
      const binding = effectiveBinding(overrides, key, command.hotkey);
      const row: ShortcutRow = {
        pluginId: entry.pluginId,
        key,
        command,
        declared: normaliseShortcut(command.hotkey),
        binding,
        hasOverride: overrides[key] !== undefined,
        conflict: null,
      };
      if (binding !== null) {
        const owner = claimed.get(binding);
        if (RESERVED_BINDINGS.has(binding)) {
          row.conflict = { kind: 'reserved' };
        } else if (owner !== undefined) {
          row.conflict = { kind: 'used', by: owner };
        } else {
          claimed.set(binding, row);
        }
      }
      rows.push(row);
    }
  }
  return rows;
}

// Binding → the command that runs for it (the first claimant, never a reserved one).
export function dispatchTable(rows: readonly ShortcutRow[]): Map<string, ShortcutRow> {
  const table = new Map<string, ShortcutRow>();
  for (const row of rows) {
    if (row.binding !== null && row.conflict === null) {
      table.set(row.binding, row);
    }
  }
  return table;
}

// True when the focus sits where the user types.
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) {
    return false;
  }
  const tag = target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable;
}

// While typing only a `whileTyping` command with a modifier other than
// Shift runs.
export function firesWhileTyping(row: ShortcutRow): boolean {
  if (row.command.whileTyping !== true || row.binding === null) {
    return false;
  }
  const modifiers = row.binding.split('+').slice(0, -1);
  return modifiers.includes('mod') || modifiers.includes('alt');
}

const KEY_CAPS: Readonly<Record<string, string>> = {
  mod: 'Ctrl',
  alt: 'Alt',
  shift: 'Shift',
  ' ': 'Space',
  arrowleft: '←',
  arrowright: '→',
  arrowup: '↑',
  arrowdown: '↓',
  escape: 'Esc',
};

// A binding as key caps: "mod+shift+a" → ["Ctrl", "Shift", "A"].
export function keyCaps(binding: string): string[] {
  const parts = binding.endsWith('+') ? [...binding.slice(0, -1).split('+').slice(0, -1), '+'] : binding.split('+');
  return parts.map((part) => {
    const known = KEY_CAPS[part];
    if (known !== undefined) {
      return known;
    }
    if ([...part].length === 1) {
      return part.toUpperCase();
    }
    return part.charAt(0).toUpperCase() + part.slice(1);
  });
}
