// Where the shell is: the section, the settings section and plugins tab, the
// help target, and the history that Back walks. `navigate` is a pure reducer;
// the plugin back guard and the note history sit beside it.

export const PLUGIN_VIEW_PREFIX = 'plugin-view:';

export type Section = 'notes' | 'settings' | 'help' | 'sync-conflicts' | `plugin-view:${string}`;

export const SETTINGS_SECTIONS = [
  'appearance',
  'languages',
  'editor',
  'files',
  'hotkeys',
  'plugins',
  'recovery',
  'ai-cleanup',
  'updates',
  'about',
] as const;
export type SettingsSection = (typeof SETTINGS_SECTIONS)[number];

export type PluginsTab = 'all' | 'market';

export interface HelpTarget {
  page: string;
  slug: string | null;
}

export const DEFAULT_HELP_PAGE = 'getting-started';

export interface HistoryEntry {
  section: Section;
  settingsSection: SettingsSection;
}

export interface NavState {
  section: Section;
  settingsSection: SettingsSection;
  pluginsTab: PluginsTab;
  help: HelpTarget;
  history: readonly HistoryEntry[];
}

export const INITIAL_NAV: NavState = {
  section: 'notes',
  settingsSection: 'appearance',
  pluginsTab: 'all',
  help: { page: DEFAULT_HELP_PAGE, slug: null },
  history: [],
};

export type NavAction =
  | { type: 'go'; section: Section }
  | { type: 'settings'; settingsSection: SettingsSection; pluginsTab?: PluginsTab }
  | { type: 'help'; page?: string; slug?: string | null }
  | { type: 'back' }
  // A plugin screen's own "back": the settings section returns to its first.
  | { type: 'settings-home' };

export function pluginViewSection(key: string): Section {
  return `${PLUGIN_VIEW_PREFIX}${key}`;
}

// The view key of a plugin view section, or null for the other sections.
export function pluginViewKey(section: Section): string | null {
  return section.startsWith(PLUGIN_VIEW_PREFIX) ? section.slice(PLUGIN_VIEW_PREFIX.length) : null;
}

function pushed(state: NavState): readonly HistoryEntry[] {
  return [...state.history, { section: state.section, settingsSection: state.settingsSection }];
}

// Back: pop; while the current section is settings or help, entries of that
// same section are skipped, so Back leaves settings (or help) in one step
// however many settings screens were visited.
function back(state: NavState): NavState {
  const history = [...state.history];
  let entry = history.pop();
  if (state.section === 'settings' || state.section === 'help') {
    while (entry !== undefined && entry.section === state.section) {
      entry = history.pop();
    }
  }
  if (entry === undefined) {
    return { ...state, section: 'notes', history: [] };
  }
  return { ...state, section: entry.section, settingsSection: entry.settingsSection, history };
}

export function navigate(state: NavState, action: NavAction): NavState {
  switch (action.type) {
    case 'go':
      return { ...state, history: pushed(state), section: action.section };
    case 'settings':
      return {
        ...state,
        history: pushed(state),
        section: 'settings',
        settingsSection: action.settingsSection,
        pluginsTab: action.settingsSection === 'plugins' ? (action.pluginsTab ?? state.pluginsTab) : state.pluginsTab,
      };
    case 'help': {
      const help = { page: action.page ?? DEFAULT_HELP_PAGE, slug: action.slug ?? null };
      if (state.section === 'help') {
        return { ...state, help };
      }
      return { ...state, help, history: pushed(state), section: 'help' };
    }
    case 'back':
      return back(state);
    case 'settings-home':
      return { ...state, settingsSection: 'appearance' };
  }
}

// A plugin view section whose view is gone shows the notes instead.
export function resolveSection(state: NavState, viewExists: (key: string) => boolean): NavState {
  const key = pluginViewKey(state.section);
  return key !== null && !viewExists(key) ? { ...state, section: 'notes' } : state;
}

function isSettingsSection(value: unknown): value is SettingsSection {
  return (SETTINGS_SECTIONS as readonly unknown[]).includes(value);
}

function isSection(value: unknown): value is Section {
  return (
    value === 'notes' ||
    value === 'settings' ||
    value === 'help' ||
    value === 'sync-conflicts' ||
    (typeof value === 'string' && value.startsWith(PLUGIN_VIEW_PREFIX) && value.length > PLUGIN_VIEW_PREFIX.length)
  );
}

export const SETTINGS_NAVIGATE_EVENT = 'corvane:core-settings-navigate';
export const SETTINGS_BACK_EVENT = 'corvane:core-settings-back';
export const PLUGIN_BACK_GUARD_EVENT = 'corvane:plugin-back-guard';

// The action for a `corvane:core-settings-navigate` detail ({settingsSection}
// or {section}); null when the detail names nothing known.
export function navigateActionFor(detail: unknown): NavAction | null {
  if (detail === null || typeof detail !== 'object') {
    return null;
  }
  const { settingsSection, section } = detail as { settingsSection?: unknown; section?: unknown };
  if (isSettingsSection(settingsSection)) {
    return { type: 'settings', settingsSection };
  }
  if (isSection(section)) {
    return { type: 'go', section };
  }
  return null;
}

// ---- Plugin back guard ----

export type BackHandler = () => boolean;

// Holds the handler a plugin view registers with `corvane:plugin-back-guard`
// ({handler} to set, no handler to clear). `handled()` asks it first on Back.
export class BackGuard {
  private handler: BackHandler | null = null;
  private readonly target: EventTarget | null;
  private readonly listener = (event: Event) => {
    const detail = (event as CustomEvent<unknown>).detail as { handler?: unknown } | null | undefined;
    const handler = detail?.handler;
    this.handler = typeof handler === 'function' ? (handler as BackHandler) : null;
  };

  constructor(target: EventTarget | null = globalThis.window ?? null) {
    this.target = target;
    target?.addEventListener(PLUGIN_BACK_GUARD_EVENT, this.listener);
  }

  // True when the registered handler took care of Back. A handler that
  // throws counts as not handled, so Back still works.
  handled(): boolean {
    if (this.handler === null) {
      return false;
    }
    try {
      return this.handler() === true;
    } catch {
      return false;
    }
  }

  dispose(): void {
    this.target?.removeEventListener(PLUGIN_BACK_GUARD_EVENT, this.listener);
    this.handler = null;
  }
}

// Back as the user presses it: the guard first, then the history.
export function goBack(state: NavState, guard: BackGuard | null): NavState {
  return guard?.handled() ? state : navigate(state, { type: 'back' });
}

// ---- Note history (Alt+Left) ----

export const NOTE_HISTORY_LIMIT = 50;

// Adds the id of the note being left; the oldest falls off past the limit.
export function pushNoteHistory(history: readonly string[], id: string): string[] {
  const next = [...history, id];
  return next.length > NOTE_HISTORY_LIMIT ? next.slice(next.length - NOTE_HISTORY_LIMIT) : next;
}

// The id to reopen and the history without it, or null when empty.
export function popNoteHistory(history: readonly string[]): { id: string; history: string[] } | null {
  if (history.length === 0) {
    return null;
  }
  return { id: history[history.length - 1]!, history: history.slice(0, -1) };
}
