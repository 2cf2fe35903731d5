// The page's active theme pack: which pack the user chose, the recovery from
// a start that never finished applying one, and the applier that puts a
// pack's sanitised sheets (with their images inlined) into the page as one
// style element. No React here; the shell subscribes.
import type { StyleSink, ThemePack } from '../manager';
import { sanitiseStylesheet, ASSET_PLACEHOLDER } from './sanitiser';

export const THEME_STYLE_ID = 'theme-pack:active';
export const THEME_STYLE_PATH = 'theme';
export const PENDING_CLEAR_MS = 4_000;
export const MAX_THEME_IMAGE_CHARS = 12_582_912;
export const IMAGES_TOO_LARGE = 'that theme\'s images are too large';
export const RECOVERED_NOTICE = 'The theme was turned off because Corvane did not start cleanly with it.';
export const TURNED_OFF_NOTICE = 'Theme turned off.';

export interface ThemeStorage {
  readPack(): string | null;
  writePack(id: string | null): void;
  readPending(): string | null;
  writePending(id: string | null): void;
}

export interface ThemePackSource {
  themePacks(): ThemePack[];
  onThemePacksChanged(listener: () => void): { dispose(): void };
}

export interface ThemeStateDeps {
  storage: ThemeStorage;
  packs: ThemePackSource;
  sink: StyleSink;
  readAsset(pluginId: string, path: string): Promise<string>;
  // An application that failed; the theme is off by then.
  onError(error: unknown): void;
  setTimer?: (run: () => void, ms: number) => void;
}

export interface ThemeView {
  recovered: boolean;
  activeId: string | null;
  // The active pack as the look needs it, once the manager has it.
  active: { id: string; mode: string } | null;
  packs: ThemePack[];
}

// Whether two lists of theme packs show the same packs: the manager builds a
// new list on every call.
function samePacks(a: readonly ThemePack[], b: readonly ThemePack[]): boolean {
  return (
    a.length === b.length &&
    a.every((pack, i) => {
      const other = b[i] as ThemePack;
      return (
        pack.id === other.id &&
        pack.version === other.version &&
        pack.name === other.name &&
        pack.mode === other.mode &&
        pack.description === other.description &&
        pack.author === other.author &&
        pack.styles === other.styles
      );
    })
  );
}

const PLACEHOLDER = new RegExp(`url\\("${ASSET_PLACEHOLDER}(\\d+)"\\)`, 'g');

// The text of one theme: every sheet sanitised, its assets read and inlined,
// then joined with line breaks. Fails with the first sheet or asset error.
export async function themeText(pack: ThemePack, readAsset: ThemeStateDeps['readAsset']): Promise<string> {
  let text = '';
  let imageChars = 0;
  for (const style of pack.styles) {
    // Each read is a round trip to the back end: they start as the sanitiser
    // meets their assets and run at once, while it reads on.
    const reads: Promise<string>[] = [];
    const result = sanitiseStylesheet(style.css, (path, index) => {
      reads[index] = readAsset(pack.id, path);
    });
    if (!result.ok) {
      throw new Error(result.error);
    }
    const urls = await Promise.all(reads);
    for (const url of urls) {
      imageChars += url.length;
      if (imageChars > MAX_THEME_IMAGE_CHARS) {
        throw new Error(IMAGES_TOO_LARGE);
      }
    }
    text += `${result.sheet.css.replace(PLACEHOLDER, (_, index: string) => `url("${urls[Number(index)] ?? ''}")`)}\n`;
  }
  return text;
}

export class ThemeState {
  private readonly deps: ThemeStateDeps;
  private readonly listeners = new Set<() => void>();
  private recoveredValue = false;
  private activeIdValue: string | null;
  private packsValue: ThemePack[];
  // The pack version the page shows ("id@version"), or null.
  private appliedKey: string | null = null;
  private generation = 0;
  // How many times a pack was marked as being tried.
  private marks = 0;
  private view: ThemeView;
  private readonly subscription: { dispose(): void };

  constructor(deps: ThemeStateDeps) {
    this.deps = deps;
    if (deps.storage.readPending() !== null) {
      deps.storage.writePending(null);
      deps.storage.writePack(null);
      this.recoveredValue = true;
    }
    this.activeIdValue = this.recoveredValue ? null : deps.storage.readPack();
    this.packsValue = deps.packs.themePacks();
    this.view = this.makeView();
    this.subscription = deps.packs.onThemePacksChanged(() => this.packsChanged());
    void this.apply();
  }

  get recovered(): boolean {
    return this.recoveredValue;
  }

  snapshot(): ThemeView {
    return this.view;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  // Chooses a pack (or none). The answer is what the theme command returns.
  choose(id: string | null): { pluginId: string | null; theme: string | null } {
    if (id !== null && !this.packsValue.some((pack) => pack.id === id)) {
      throw new Error(`No installed theme pack: ${id}`);
    }
    this.setActive(id);
    return { pluginId: id, theme: id };
  }

  turnOff(): void {
    this.setActive(null);
  }

  // Called once the installed plugins have loaded: a chosen pack that is not
  // among them is gone, so the theme goes off.
  installedLoaded(): void {
    const packs = this.deps.packs.themePacks();
    const changed = !samePacks(packs, this.packsValue);
    // The same packs keep their objects, so rows drawn from them stay as drawn.
    if (changed) {
      this.packsValue = packs;
    }
    if (this.activeIdValue !== null && !packs.some((pack) => pack.id === this.activeIdValue)) {
      this.setActive(null);
    } else if (changed) {
      this.publish();
    }
  }

  dispose(): void {
    this.subscription.dispose();
    this.generation += 1;
  }

  private setActive(id: string | null): void {
    this.activeIdValue = id;
    this.deps.storage.writePack(id);
    this.publish();
    void this.apply();
  }

  private packsChanged(): void {
    const packs = this.deps.packs.themePacks();
    // The manager speaks after every change of any plugin; most leave the
    // theme packs as they were, and the shell need not draw again for them.
    if (samePacks(packs, this.packsValue)) {
      return;
    }
    this.packsValue = packs;
    this.publish();
    const pack = this.activePack();
    if (pack !== undefined && `${pack.id}@${pack.version}` !== this.appliedKey) {
      void this.apply();
    }
  }

  private activePack(): ThemePack | undefined {
    return this.packsValue.find((pack) => pack.id === this.activeIdValue);
  }

  private async apply(): Promise<void> {
    this.generation += 1;
    const generation = this.generation;
    if (this.activeIdValue === null) {
      this.appliedKey = null;
      this.deps.sink.remove(THEME_STYLE_ID);
      return;
    }
    const pack = this.activePack();
    if (pack === undefined) {
      return;
    }
    try {
      const text = await themeText(pack, this.deps.readAsset);
      if (generation !== this.generation) {
        return;
      }
      this.marks += 1;
      const mark = this.marks;
      this.deps.storage.writePending(pack.id);
      this.deps.sink.apply(THEME_STYLE_ID, [{ path: THEME_STYLE_PATH, css: text }]);
      this.appliedKey = `${pack.id}@${pack.version}`;
      // Only the timer of the latest mark clears it: an earlier application of the same pack
      // (chosen, turned off and chosen again within the delay) must not clear it early.
      const clear = () => {
        if (mark === this.marks && this.deps.storage.readPending() === pack.id) {
          this.deps.storage.writePending(null);
        }
      };
      (this.deps.setTimer ?? ((run, ms) => void setTimeout(run, ms)))(clear, PENDING_CLEAR_MS);
    } catch (error) {
      if (generation !== this.generation) {
        return;
      }
      this.setActive(null);
      this.deps.onError(error);
    }
  }

  private makeView(): ThemeView {
    const pack = this.activePack();
    return {
      recovered: this.recoveredValue,
      activeId: this.activeIdValue,
      active: pack === undefined ? null : { id: pack.id, mode: pack.mode },
      packs: this.packsValue,
    };
  }

  private publish(): void {
    this.view = this.makeView();
    for (const listener of [...this.listeners]) {
      listener();
    }
  }
}

let pageState: ThemeState | null = null;

// The page's theme state once the shell has made it; the theme command and
// the Themes screen reach it here.
export function setPageThemeState(state: ThemeState | null): void {
  pageState = state;
}

export function pageThemeStateOrNull(): ThemeState | null {
  return pageState;
}

// The theme command's input: an id, {theme: id}, or nothing for none.
export function chosenThemeId(input: unknown): string | null {
  if (typeof input === 'string') {
    return input === '' ? null : input;
  }
  if (typeof input === 'object' && input !== null && 'theme' in input) {
    const theme = (input as { theme: unknown }).theme;
    return typeof theme === 'string' && theme !== '' ? theme : null;
  }
  return null;
}
