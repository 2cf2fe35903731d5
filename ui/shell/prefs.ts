// Page-storage preferences that the shell owns. Every read tolerates a
// missing or malformed value (and storage that throws) and answers the
// default; every write ignores storage errors. Each function takes the
// storage to use; it defaults to the page's local storage, and tests pass
// their own.
//
// The interface language and the language-pack mirror live in ui/i18n, the
// built-in selection in ./builtin_selection.

export type StorageLike = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export const THEME_KEY = 'corvane-core-theme';
export const DENSITY_KEY = 'corvane-core-density';
export const FOCUS_KEY = 'corvane-core-focus';
export const STATS_KEY = 'corvane-core-stats';
export const PRINT_KEY = 'corvane-core-print';
export const EXPANDED_KEY = 'corvane-core-expanded';
export const TREE_MODE_KEY = 'corvane-core-sidebar-tree-mode';
export const FAVOURITE_KEY = 'corvane-core-favourite';
export const WIDGETS_COLLAPSED_KEY = 'corvane-core-sidebar-widgets-collapsed';
export const UI_ZOOM_KEY = 'corvane-ui-zoom';
export const CODE_LOOK_KEY = 'corvane-code-look';
export const NOTICE_SOUND_KEY = 'corvane-notice-sound';
export const THEME_PACK_KEY = 'corvane-theme-pack';
export const THEME_PACK_PENDING_KEY = 'corvane-theme-pack-pending';
export const UNSAVED_DRAFT_PREFIX = 'corvane.unsavedDraft.';
export const UPDATE_DISMISSED_KEY = 'corvane.update.dismissed';

// The page's local storage, or null where even touching it throws.
export function pageStorage(): StorageLike | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readRaw(key: string, storage: StorageLike | null = pageStorage()): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeRaw(key: string, value: string, storage: StorageLike | null = pageStorage()): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // Quota or private mode: the page keeps working without it.
  }
}

export function removeRaw(key: string, storage: StorageLike | null = pageStorage()): void {
  try {
    storage?.removeItem(key);
  } catch {
    // As for writes.
  }
}

// The stored text parsed as JSON, or undefined when missing or not JSON.
function readJson(key: string, storage: StorageLike | null): unknown {
  const raw = readRaw(key, storage);
  if (raw === null) {
    return undefined;
  }
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return undefined;
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function readChoice<T extends string>(key: string, choices: readonly T[], fallback: T, storage: StorageLike | null): T {
  const raw = readRaw(key, storage);
  return choices.includes(raw as T) ? (raw as T) : fallback;
}

// ---- Theme, density, focus, stats ----

export const THEME_CHOICES = ['system', 'paper', 'night'] as const;
export type ThemeChoice = (typeof THEME_CHOICES)[number];
export const DEFAULT_THEME: ThemeChoice = 'paper';

export function readTheme(storage = pageStorage()): ThemeChoice {
  return readChoice(THEME_KEY, THEME_CHOICES, DEFAULT_THEME, storage);
}

export function writeTheme(choice: ThemeChoice, storage = pageStorage()): void {
  writeRaw(THEME_KEY, choice, storage);
}

export const DENSITIES = ['comfortable', 'compact'] as const;
export type Density = (typeof DENSITIES)[number];
export const DEFAULT_DENSITY: Density = 'comfortable';

export function readDensity(storage = pageStorage()): Density {
  return readChoice(DENSITY_KEY, DENSITIES, DEFAULT_DENSITY, storage);
}

export function writeDensity(density: Density, storage = pageStorage()): void {
  writeRaw(DENSITY_KEY, density, storage);
}

// Whether the user wants focus mode; off unless "true" is stored.
export function readFocusWanted(storage = pageStorage()): boolean {
  return readRaw(FOCUS_KEY, storage) === 'true';
}

export function writeFocusWanted(on: boolean, storage = pageStorage()): void {
  writeRaw(FOCUS_KEY, String(on), storage);
}

// Backlinks and document stats show unless "false" is stored.
export function readStatsShown(storage = pageStorage()): boolean {
  return readRaw(STATS_KEY, storage) !== 'false';
}

export function writeStatsShown(shown: boolean, storage = pageStorage()): void {
  writeRaw(STATS_KEY, String(shown), storage);
}

// ---- Print settings ----

export interface PrintSettings {
  fontPt: number;
  marginMm: number;
  title: boolean;
  date: boolean;
  wideImages: boolean;
}

export const DEFAULT_PRINT: Readonly<PrintSettings> = { fontPt: 11, marginMm: 18, title: true, date: false, wideImages: false };
export const PRINT_FONT_RANGE = [7, 20] as const;
export const PRINT_MARGIN_RANGE = [0, 40] as const;

// Missing takes the default; a number outside the range is clamped; any
// other present value (text, NaN, null) reads as the range's lower end.
function rangedNumber(value: unknown, fallback: number, [low, high]: readonly [number, number]): number {
  if (value === undefined) {
    return fallback;
  }
  if (typeof value !== 'number' || !Number.isFinite(value)) {
    return low;
  }
  return Math.min(high, Math.max(low, value));
}

function flag(value: unknown, fallback: boolean): boolean {
  return typeof value === 'boolean' ? value : fallback;
}

export function readPrintSettings(storage = pageStorage()): PrintSettings {
  const stored = readJson(PRINT_KEY, storage);
  if (!isRecord(stored)) {
    return { ...DEFAULT_PRINT };
  }
  return {
    fontPt: rangedNumber(stored.fontPt, DEFAULT_PRINT.fontPt, PRINT_FONT_RANGE),
    marginMm: rangedNumber(stored.marginMm, DEFAULT_PRINT.marginMm, PRINT_MARGIN_RANGE),
    title: flag(stored.title, DEFAULT_PRINT.title),
    date: flag(stored.date, DEFAULT_PRINT.date),
    wideImages: flag(stored.wideImages, DEFAULT_PRINT.wideImages),
  };
}

export function writePrintSettings(settings: PrintSettings, storage = pageStorage()): void {
  writeRaw(PRINT_KEY, JSON.stringify(settings), storage);
}

// ---- Sidebar ----

// Ids of expanded containers; anything but an array of texts reads as none,
// and non-text members are dropped.
export function readExpanded(storage = pageStorage()): string[] {
  const stored = readJson(EXPANDED_KEY, storage);
  return Array.isArray(stored) ? stored.filter((id): id is string => typeof id === 'string') : [];
}

export function writeExpanded(ids: readonly string[], storage = pageStorage()): void {
  writeRaw(EXPANDED_KEY, JSON.stringify(ids), storage);
}

export const TREE_MODES = ['auto', 'manual'] as const;
export type TreeMode = (typeof TREE_MODES)[number];

export function readTreeMode(storage = pageStorage()): TreeMode {
  return readChoice(TREE_MODE_KEY, TREE_MODES, 'auto', storage);
}

export function writeTreeMode(mode: TreeMode, storage = pageStorage()): void {
  writeRaw(TREE_MODE_KEY, mode, storage);
}

// The id of the object that opens on start, or null.
export function readFavourite(storage = pageStorage()): string | null {
  const id = readRaw(FAVOURITE_KEY, storage);
  return id === null || id === '' ? null : id;
}

// Null clears the favourite (removes the key).
export function writeFavourite(id: string | null, storage = pageStorage()): void {
  if (id === null) {
    removeRaw(FAVOURITE_KEY, storage);
  } else {
    writeRaw(FAVOURITE_KEY, id, storage);
  }
}

// Windows at most this high start with the sidebar widgets collapsed.
export const WIDGETS_COLLAPSE_HEIGHT = 800;

export function readWidgetsCollapsed(windowHeight: number, storage = pageStorage()): boolean {
  const raw = readRaw(WIDGETS_COLLAPSED_KEY, storage);
  if (raw === 'true' || raw === 'false') {
    return raw === 'true';
  }
  return windowHeight <= WIDGETS_COLLAPSE_HEIGHT;
}

export function writeWidgetsCollapsed(collapsed: boolean, storage = pageStorage()): void {
  writeRaw(WIDGETS_COLLAPSED_KEY, String(collapsed), storage);
}

// ---- Interface size ----

export const ZOOM_STEPS = [0.8, 0.9, 1, 1.1, 1.25, 1.5] as const;
export const DEFAULT_ZOOM = 1;

// Only an exact step counts; anything else (1.2, "big") reads as 1.
export function readZoom(storage = pageStorage()): number {
  const raw = readRaw(UI_ZOOM_KEY, storage);
  const value = raw === null || raw.trim() === '' ? NaN : Number(raw);
  return (ZOOM_STEPS as readonly number[]).includes(value) ? value : DEFAULT_ZOOM;
}

export function writeZoom(value: number, storage = pageStorage()): void {
  writeRaw(UI_ZOOM_KEY, String(value), storage);
}

// ---- Code look ----

export const CODE_SIZES = [11, 12, 13, 14, 15, 16, 18] as const;
export const CODE_LINE_HEIGHTS = [1.3, 1.45, 1.55, 1.7, 1.9] as const;
export const CODE_WRAPS = ['wrap', 'scroll'] as const;
export const CODE_TAB_SIZES = [2, 4, 8] as const;

export interface CodeLook {
  size: number;
  lineHeight: number;
  wrap: (typeof CODE_WRAPS)[number];
  tabSize: number;
}

export const DEFAULT_CODE_LOOK: Readonly<CodeLook> = { size: 13, lineHeight: 1.55, wrap: 'wrap', tabSize: 8 };

function member<T>(allowed: readonly T[], value: unknown, fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback;
}

// Each field outside its allowed values falls back to that field's default.
export function normaliseCodeLook(value: unknown): CodeLook {
  const stored = isRecord(value) ? value : {};
  return {
    size: member<number>(CODE_SIZES, stored.size, DEFAULT_CODE_LOOK.size),
    lineHeight: member<number>(CODE_LINE_HEIGHTS, stored.lineHeight, DEFAULT_CODE_LOOK.lineHeight),
    wrap: member(CODE_WRAPS, stored.wrap, DEFAULT_CODE_LOOK.wrap),
    tabSize: member<number>(CODE_TAB_SIZES, stored.tabSize, DEFAULT_CODE_LOOK.tabSize),
  };
}

export function readCodeLook(storage = pageStorage()): CodeLook {
  return normaliseCodeLook(readJson(CODE_LOOK_KEY, storage));
}

export function writeCodeLook(look: CodeLook, storage = pageStorage()): void {
  writeRaw(CODE_LOOK_KEY, JSON.stringify(look), storage);
}

// ---- Notice sound ----

export const NOTICE_SOUNDS = ['none', 'chime', 'bell', 'pop'] as const;
export type NoticeSound = (typeof NOTICE_SOUNDS)[number];

export function readNoticeSound(storage = pageStorage()): NoticeSound {
  return readChoice(NOTICE_SOUND_KEY, NOTICE_SOUNDS, 'none', storage);
}

export function writeNoticeSound(sound: NoticeSound, storage = pageStorage()): void {
  writeRaw(NOTICE_SOUND_KEY, sound, storage);
}

// ---- Theme pack ----

function readId(key: string, storage: StorageLike | null): string | null {
  const id = readRaw(key, storage);
  return id === null || id === '' ? null : id;
}

function writeId(key: string, id: string | null, storage: StorageLike | null): void {
  if (id === null) {
    removeRaw(key, storage);
  } else {
    writeRaw(key, id, storage);
  }
}

// The active theme pack's id, or null.
export function readThemePack(storage = pageStorage()): string | null {
  return readId(THEME_PACK_KEY, storage);
}

export function writeThemePack(id: string | null, storage = pageStorage()): void {
  writeId(THEME_PACK_KEY, id, storage);
}

// The id of the pack being applied, set before and cleared after, so a
// start that finds it set knows the last application did not finish.
export function readThemePackPending(storage = pageStorage()): string | null {
  return readId(THEME_PACK_PENDING_KEY, storage);
}

export function writeThemePackPending(id: string | null, storage = pageStorage()): void {
  writeId(THEME_PACK_PENDING_KEY, id, storage);
}

// ---- Unsaved drafts and the dismissed update ----

export interface UnsavedDraft {
  title: string;
  content: string;
}

export function readUnsavedDraft(objectId: string, storage = pageStorage()): UnsavedDraft | null {
  const stored = readJson(UNSAVED_DRAFT_PREFIX + objectId, storage);
  if (!isRecord(stored) || typeof stored.title !== 'string' || typeof stored.content !== 'string') {
    return null;
  }
  return { title: stored.title, content: stored.content };
}

export function writeUnsavedDraft(objectId: string, draft: UnsavedDraft, storage = pageStorage()): void {
  writeRaw(UNSAVED_DRAFT_PREFIX + objectId, JSON.stringify({ title: draft.title, content: draft.content }), storage);
}

export function clearUnsavedDraft(objectId: string, storage = pageStorage()): void {
  removeRaw(UNSAVED_DRAFT_PREFIX + objectId, storage);
}

// The version whose update banner was dismissed, or null.
export function readDismissedUpdate(storage = pageStorage()): string | null {
  return readId(UPDATE_DISMISSED_KEY, storage);
}

export function writeDismissedUpdate(version: string, storage = pageStorage()): void {
  writeRaw(UPDATE_DISMISSED_KEY, version, storage);
}
