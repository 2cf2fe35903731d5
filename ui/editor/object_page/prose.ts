// The prose profile of the open object: the first enabled plugin's profile
// whose match names the object's type or one of its props, and the shell's
// focus mode, which only a profile that offers it lets take effect.
import { readFocusWanted, writeFocusWanted } from '../../shell/prefs';
import type { ExtensionSnapshot, ProseProfileEntry } from '../../plugins/types';

export interface AppliedProfile {
  pluginName: string;
  dashList: boolean;
  focusMode: boolean;
  pageBreaks: boolean;
  // The font stack for `--nb-editor-font`, or null for the page's own.
  font: string | null;
}

function parsedProps(props: string): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(props);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

function matches(entry: ProseProfileEntry, type: string, props: Record<string, unknown>): boolean {
  const { types, propEquals } = entry.match;
  if (Array.isArray(types) && types.includes(type)) {
    return true;
  }
  return propEquals !== undefined && typeof propEquals.key === 'string' && Object.hasOwn(props, propEquals.key) && props[propEquals.key] === propEquals.value;
}

export function proseProfileFor(snapshot: readonly ExtensionSnapshot[], object: { type: string; props: string }): AppliedProfile | null {
  const props = parsedProps(object.props);
  for (const plugin of snapshot) {
    const entry = plugin.proseProfiles.find((candidate) => matches(candidate, object.type, props));
    if (entry === undefined) {
      continue;
    }
    const profile = entry.profile;
    const fontProp = typeof profile.fontProp === 'string' ? profile.fontProp : null;
    const fontMap = profile.fontMap !== null && typeof profile.fontMap === 'object' ? (profile.fontMap as Record<string, unknown>) : {};
    const chosen = fontProp === null ? undefined : props[fontProp];
    const font = typeof chosen === 'string' && Object.hasOwn(fontMap, chosen) && typeof fontMap[chosen] === 'string' ? (fontMap[chosen] as string) : null;
    return {
      pluginName: entry.pluginName,
      dashList: profile.dashList !== false,
      focusMode: profile.focusMode === true,
      pageBreaks: profile.pageBreaks === true,
      font,
    };
  }
  return null;
}

// The shell's focus mode: what the user asked for, in effect only while the
// open note's profile allows it.
type Listener = () => void;
const listeners = new Set<Listener>();
let allowed = false;
let wanted: boolean | null = null;

function wantedNow(): boolean {
  wanted ??= readFocusWanted();
  return wanted;
}

export const focusMode = {
  subscribe(listener: Listener): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  active(): boolean {
    return allowed && wantedNow();
  },
  setAllowed(on: boolean): void {
    if (allowed !== on) {
      allowed = on;
      listeners.forEach((listener) => listener());
    }
  },
  toggle(): void {
    const next = !wantedNow();
    wanted = next;
    writeFocusWanted(next);
    const apply = () => listeners.forEach((listener) => listener());
    const doc = typeof document === 'undefined' ? null : (document as Document & { startViewTransition?: (update: () => void) => { finished: Promise<void> } });
    const reduced = typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
    if (doc?.startViewTransition === undefined || reduced) {
      apply();
      return;
    }
    doc.documentElement.classList.add('core-transitioning');
    doc
      .startViewTransition(apply)
      .finished.catch(() => undefined)
      .finally(() => doc.documentElement.classList.remove('core-transitioning'));
  },
};
