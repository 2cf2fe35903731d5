// How the page looks: the effective theme mode (following the system's dark
// preference live for "system"), density, interface size and the code look.
// Pure functions compute values; the `apply…` functions write them onto an
// element (the document element unless told otherwise).
import { setWebviewZoom } from '../bridge/platform';
import {
  DEFAULT_CODE_LOOK,
  DEFAULT_ZOOM,
  writeZoom,
  ZOOM_STEPS,
  type CodeLook,
  type Density,
  type StorageLike,
  type ThemeChoice,
  pageStorage,
} from './prefs';

export { playNoticeSound, createNoticeSoundPlayer } from './sound';

// ---- Theme ----

export type ThemeMode = 'paper' | 'night';

// The mode an active theme pack declares.
export interface ActiveThemePack {
  id: string;
  mode: string;
}

export const DARK_QUERY = '(prefers-color-scheme: dark)';

// A pack decides the look while active ("dark" → night, anything else →
// paper); otherwise "system" follows the system and the others are fixed.
export function effectiveThemeMode(choice: ThemeChoice, systemDark: boolean, pack: ActiveThemePack | null = null): ThemeMode {
  if (pack !== null) {
    return pack.mode === 'dark' ? 'night' : 'paper';
  }
  if (choice === 'system') {
    return systemDark ? 'night' : 'paper';
  }
  return choice;
}

export function applyThemeMode(root: Element, mode: ThemeMode, packId: string | null): void {
  root.classList.toggle('core-night', mode === 'night');
  root.classList.toggle('core-paper', mode === 'paper');
  root.setAttribute('data-corvane-mode', mode === 'night' ? 'dark' : 'light');
  if (packId === null) {
    root.removeAttribute('data-corvane-theme');
  } else {
    root.setAttribute('data-corvane-theme', packId);
  }
}

// The part of a MediaQueryList the theme needs.
export interface MediaQueryLike {
  readonly matches: boolean;
  addEventListener(type: 'change', listener: (event: { matches: boolean }) => void): void;
  removeEventListener(type: 'change', listener: (event: { matches: boolean }) => void): void;
}

export type MatchMedia = (query: string) => MediaQueryLike;

function pageMatchMedia(): MatchMedia | null {
  return typeof globalThis.matchMedia === 'function' ? (query) => globalThis.matchMedia(query) : null;
}

export interface ThemeControllerOptions {
  choice: ThemeChoice;
  pack?: ActiveThemePack | null;
  // Null leaves the document alone (tests, or no DOM).
  root?: Element | null;
  // Null means no colour-scheme source: the system counts as light.
  matchMedia?: MatchMedia | null;
  // Called after each change of the effective mode (not for the first).
  onModeChange?: (mode: ThemeMode) => void;
}

// Keeps the document's theme in step with the choice, the active pack and
// the system preference. Call `dispose` to stop following the system.
export class ThemeController {
  private choiceValue: ThemeChoice;
  private packValue: ActiveThemePack | null;
  private modeValue: ThemeMode;
  private systemDark: boolean;
  private readonly root: Element | null;
  private readonly query: MediaQueryLike | null;
  private readonly onModeChange: (mode: ThemeMode) => void;
  private readonly listener = (event: { matches: boolean }) => {
    this.systemDark = event.matches;
    this.update();
  };

  constructor(options: ThemeControllerOptions) {
    this.choiceValue = options.choice;
    this.packValue = options.pack ?? null;
    this.root = options.root === undefined ? (globalThis.document?.documentElement ?? null) : options.root;
    this.onModeChange = options.onModeChange ?? (() => undefined);
    const matchMedia = options.matchMedia === undefined ? pageMatchMedia() : options.matchMedia;
    let query: MediaQueryLike | null = null;
    try {
      query = matchMedia?.(DARK_QUERY) ?? null;
      query?.addEventListener('change', this.listener);
    } catch {
      query = null;
    }
    this.query = query;
    this.systemDark = query?.matches ?? false;
    this.modeValue = effectiveThemeMode(this.choiceValue, this.systemDark, this.packValue);
    this.paint();
  }

  get mode(): ThemeMode {
    return this.modeValue;
  }

  get choice(): ThemeChoice {
    return this.choiceValue;
  }

  get pack(): ActiveThemePack | null {
    return this.packValue;
  }

  setChoice(choice: ThemeChoice): void {
    this.choiceValue = choice;
    this.update();
  }

  setPack(pack: ActiveThemePack | null): void {
    this.packValue = pack;
    this.update();
  }

  dispose(): void {
    this.query?.removeEventListener('change', this.listener);
  }

  private update(): void {
    const mode = effectiveThemeMode(this.choiceValue, this.systemDark, this.packValue);
    const changed = mode !== this.modeValue;
    this.modeValue = mode;
    this.paint();
    if (changed) {
      this.onModeChange(mode);
    }
  }

  private paint(): void {
    if (this.root !== null) {
      applyThemeMode(this.root, this.modeValue, this.packValue?.id ?? null);
    }
  }
}

// ---- Density ----

export function densityClass(density: Density): string {
  return density === 'compact' ? 'core-compact' : 'core-comfortable';
}

// What the frame puts on the shell element for a density.
export function densityAttributes(density: Density): { className: string; 'data-corvane-density': Density } {
  return { className: densityClass(density), 'data-corvane-density': density };
}

// ---- Interface size ----

// Steps up (+1) or down (-1) from the first step not smaller than the
// current value (with a little slack for rounding; the last step when none),
// clamped to the ends. 0 goes back to the default size.
export function stepZoom(current: number, direction: 1 | -1 | 0): number {
  if (direction === 0) {
    return DEFAULT_ZOOM;
  }
  const steps: readonly number[] = ZOOM_STEPS;
  let index = steps.findIndex((step) => step >= current - 0.001);
  if (index < 0) {
    index = steps.length - 1;
  }
  const next = Math.min(steps.length - 1, Math.max(0, index + direction));
  return steps[next]!;
}

// Stores the size and hands it to the web view; failures are ignored.
export async function applyZoom(
  value: number,
  setZoom: (value: number) => Promise<void> = setWebviewZoom,
  storage: StorageLike | null = pageStorage(),
): Promise<void> {
  writeZoom(value, storage);
  try {
    await setZoom(value);
  } catch {
    // Outside the desktop shell, or the shell refused: the page keeps its size.
  }
}

// ---- Code look ----

export const CODE_LOOK_PROPERTIES = ['--core-code-size', '--core-code-line-height', '--core-code-wrap', '--core-code-tab-size'] as const;
export type CodeLookProperty = (typeof CODE_LOOK_PROPERTIES)[number];

// The document property values for a look; null removes the property (the
// field has its default value).
export function codeLookProperties(look: CodeLook): Record<CodeLookProperty, string | null> {
  return {
    '--core-code-size': look.size === DEFAULT_CODE_LOOK.size ? null : `${look.size}px`,
    '--core-code-line-height': look.lineHeight === DEFAULT_CODE_LOOK.lineHeight ? null : String(look.lineHeight),
    '--core-code-wrap': look.wrap === DEFAULT_CODE_LOOK.wrap ? null : 'pre',
    '--core-code-tab-size': look.tabSize === DEFAULT_CODE_LOOK.tabSize ? null : String(look.tabSize),
  };
}

export function applyCodeLook(root: ElementCSSInlineStyle, look: CodeLook): void {
  for (const [name, value] of Object.entries(codeLookProperties(look))) {
    if (value === null) {
      root.style.removeProperty(name);
    } else {
      root.style.setProperty(name, value);
    }
  }
}
