// The overlays plugins open (notices, modals, menus, pick lists,
// confirmations) as one ordered stack the shell draws. Every plugin text is
// cleaned and cut here, before anything draws it.
import { MAX_SCHEDULE_MS } from '../../plugins/context';
import type { Disposable } from '../../plugins/types';

export const DEFAULT_NOTICE_MS = 4000;
export const MAX_MENU_ITEMS = 40;
export const MAX_SUGGEST_ITEMS = 500;
// Room kept for a menu at the window's right and bottom edges.
export const MENU_EDGE_WIDTH = 200;
export const MENU_EDGE_HEIGHT = 80;

export const TEXT_LIMITS = {
  noticeMessage: 300,
  noticeAction: 40,
  modalTitle: 120,
  menuLabel: 80,
  suggestLabel: 200,
  confirmMessage: 300,
  confirmTitle: 120,
  confirmLabel: 40,
  selectLabel: 200,
  selectPlaceholder: 120,
  attribution: 60,
} as const;

// Control characters and the direction marks and overrides that could
// disguise a text.
const HIDDEN_CHARACTERS = /[\u0000-\u001F\u007F-\u009F\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

// Any value as shown text: text form, hidden characters removed, at most
// `limit` characters.
export function cleanText(value: unknown, limit: number): string {
  let text: string;
  try {
    text = String(value ?? '');
  } catch {
    text = '';
  }
  const chars = [...text.replace(HIDDEN_CHARACTERS, '')];
  return chars.length > limit ? chars.slice(0, limit).join('') : chars.join('');
}

// A notice's life: 4 s when not a finite number, never past what a timer can wait.
export function noticeTimeout(timeoutMs: unknown): number {
  if (typeof timeoutMs !== 'number' || !Number.isFinite(timeoutMs)) {
    return DEFAULT_NOTICE_MS;
  }
  return Math.min(MAX_SCHEDULE_MS, Math.max(0, timeoutMs));
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(Math.max(value, low), Math.max(low, high));
}

// A menu's place: rounded and kept inside the window.
export function menuPosition(x: unknown, y: unknown, width: number, height: number): { x: number; y: number } {
  const at = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? Math.round(value) : 0);
  return { x: clamp(at(x), 0, width - MENU_EDGE_WIDTH), y: clamp(at(y), 0, height - MENU_EDGE_HEIGHT) };
}

export interface MenuEntry {
  id: string;
  label: string;
  disabled: boolean;
  separatorBefore: boolean;
  onSelect: () => unknown;
}

interface Base {
  key: number;
  pluginId: string;
  // The plugin's name as the attribution line shows it.
  source: string;
}

export type OverlayEntry =
  | (Base & { kind: 'notice'; message: string; action: { label: string; onSelect: () => unknown } | null })
  | (Base & { kind: 'modal'; title: string; mount: unknown })
  | (Base & { kind: 'menu'; items: MenuEntry[]; x: number; y: number })
  | (Base & { kind: 'suggest'; entries: { label: string; value: unknown }[]; placeholder: string })
  | (Base & { kind: 'confirm'; message: string; title: string; confirmLabel: string; danger: boolean });

export type NewOverlay = OverlayEntry extends infer E ? (E extends OverlayEntry ? Omit<E, 'key'> : never) : never;

export interface ShownOverlays {
  notices: OverlayEntry[];
  // The last added overlay that is not a notice: the only one drawn.
  top: OverlayEntry | null;
}

// The stack. Closing an entry settles it with `outcome` (a suggest's pick,
// a confirm's answer); a close without one settles it as cancelled.
export class OverlayStack {
  private entries: OverlayEntry[] = [];
  private shownCache: ShownOverlays = { notices: [], top: null };
  private readonly settles = new Map<number, (outcome: unknown) => void>();
  private readonly listeners = new Set<() => void>();
  private counter = 0;

  shown(): ShownOverlays {
    return this.shownCache;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  add(entry: NewOverlay, settle: (outcome: unknown) => void = () => undefined): OverlayEntry {
    this.counter += 1;
    const added = { ...entry, key: this.counter } as OverlayEntry;
    this.entries = [...this.entries, added];
    this.settles.set(added.key, settle);
    this.changed();
    return added;
  }

  // Closes the entry (no-op when already closed).
  close(key: number, outcome?: unknown): void {
    const settle = this.settles.get(key);
    if (settle === undefined) {
      return;
    }
    this.settles.delete(key);
    this.entries = this.entries.filter((entry) => entry.key !== key);
    this.changed();
    settle(outcome);
  }

  // Closes the drawn overlay that is not a notice (Escape, backdrop); true when there was one.
  closeTop(): boolean {
    const top = this.shownCache.top;
    if (top === null) {
      return false;
    }
    this.close(top.key);
    return true;
  }

  // Closes every overlay of a plugin that stopped.
  closePlugin(pluginId: string): void {
    for (const entry of this.entries.filter((item) => item.pluginId === pluginId)) {
      this.close(entry.key);
    }
  }

  pluginIds(): Set<string> {
    return new Set(this.entries.map((entry) => entry.pluginId));
  }

  disposer(key: number): Disposable {
    return { dispose: () => this.close(key) };
  }

  private changed(): void {
    const notices = this.entries.filter((entry) => entry.kind === 'notice');
    const others = this.entries.filter((entry) => entry.kind !== 'notice');
    this.shownCache = { notices, top: others.at(-1) ?? null };
    for (const listener of [...this.listeners]) {
      listener();
    }
  }
}
