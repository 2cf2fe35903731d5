// What each plugin surface shows, read from the extension snapshot: slot
// entries, the corner helper and its candidates, plugin views and the tabs
// of container pages. Pure functions; the React parts draw their answers.
import type { ExtensionSnapshot } from '../../plugins/types';
import type { MountFunction } from './PluginMount';
import { readFunction, readText, readValue, registrationId } from './plugin_values';

export const CORNER_KEY = 'corvane-corner-helper';
export const CORNER_EVENT = 'corvane:corner-helper';
export const CORNER_NONE = 'none';
export const SIDEBAR_WIDGETS_KEY = 'corvane-core-sidebar-widgets-collapsed';
// Windows at most this high start with the sidebar widgets collapsed.
export const SHORT_WINDOW_HEIGHT = 800;
export const OBJECT_TAB_KEY_PREFIX = 'corvane.objectTab.';
const DEFAULT_TAB_ORDER = 50;
const RENAMED_MODULES: Readonly<Record<string, string>> = { 'corvane.planning:finance': 'corvane.finance:finance' };
const FOLDER_ITEMS_TAB = 'corvane.views:tasks';
const FOLDER_ITEMS_LABEL = 'Folder items';
const MODULE_KINDS = new Set(['project', 'folder', 'space']);

export const INLINE_SLOTS: ReadonlySet<string> = new Set(['workspace.ribbon', 'editor.toolbar', 'editor.footer']);

export interface SlotEntry {
  pluginId: string;
  id: string;
  mount: MountFunction;
}

// A slot's registrations that have a mount, plugins by id then in registration order.
export function slotEntries(snapshot: readonly ExtensionSnapshot[], slot: string): SlotEntry[] {
  const entries: SlotEntry[] = [];
  for (const entry of snapshot) {
    for (const registration of entry.slots[slot] ?? []) {
      const mount = readFunction<MountFunction>(registration, 'mount');
      if (mount !== null) {
        entries.push({ pluginId: entry.pluginId, id: registrationId(registration), mount });
      }
    }
  }
  return entries;
}

// ---- Corner helper ----

// Each enabled plugin's first corner registration with a mount, by plugin id.
export function cornerCandidates(snapshot: readonly ExtensionSnapshot[]): SlotEntry[] {
  const first = new Map<string, SlotEntry>();
  for (const entry of slotEntries(snapshot, 'workspace.corner')) {
    if (!first.has(entry.pluginId)) {
      first.set(entry.pluginId, entry);
    }
  }
  return [...first.values()].sort((a, b) => (a.pluginId < b.pluginId ? -1 : a.pluginId > b.pluginId ? 1 : 0));
}

// The helper shown for the stored choice: none for "none", the first
// candidate when the stored one is absent or gone.
export function chosenCorner(candidates: readonly SlotEntry[], stored: string | null): SlotEntry | null {
  if (stored === CORNER_NONE) {
    return null;
  }
  return candidates.find((candidate) => candidate.pluginId === stored) ?? candidates[0] ?? null;
}

export interface TrustFacts {
  builtin: boolean;
  verified: boolean;
  source: string | null;
}

export function isTrustedPlugin(pluginId: string, facts: TrustFacts): boolean {
  return facts.builtin || facts.verified || (facts.source === 'package' && pluginId.startsWith('corvane.'));
}

// The caption under a helper from a plugin that is not trusted, or null.
// A name that borrows the product's name is not repeated.
export function cornerCaption(pluginId: string, manifestName: string, trusted: boolean, tr: (text: string, values?: Record<string, string>) => string): string | null {
  if (trusted) {
    return null;
  }
  const name = manifestName.toLowerCase().includes('corvane') ? tr('Community plugin') : tr('{name}, unverified', { name: manifestName });
  return tr('Helper · {name} ({id})', { name, id: pluginId });
}

// ---- Views ----

export interface ViewEntry {
  key: string;
  pluginId: string;
  id: string;
  // The registration's title as given (the id when it is not text).
  title: string;
  nav: boolean;
  navIcon: string;
  mount: MountFunction | null;
  // The render descriptor given instead of a mount, if any.
  render: unknown;
}

export function viewEntries(snapshot: readonly ExtensionSnapshot[]): ViewEntry[] {
  return snapshot.flatMap((entry) =>
    entry.views.map((view) => {
      const id = registrationId(view);
      return {
        key: `${entry.pluginId}:${id}`,
        pluginId: entry.pluginId,
        id,
        title: readText(view, 'title', id),
        nav: readValue(view, 'nav') === true,
        navIcon: readText(view, 'navIcon', ''),
        mount: readFunction<MountFunction>(view, 'mount'),
        render: readValue(view, 'render') ?? null,
      };
    }),
  );
}

// ---- Container tabs ----

export interface TabEntry {
  pluginId: string;
  id: string;
  // Plugin id, ":" and the tab id.
  moduleId: string;
  label: string;
  order: number;
  viewId: string | null;
  viewProps: Record<string, unknown>;
  mount: ((element: HTMLElement, target: { objectId: string; objectType: string }) => unknown) | null;
}

// A stored `_modules` list read with renamed module ids mapped, duplicates dropped.
export function storedModules(props: Record<string, unknown> | null | undefined): string[] | null {
  const list = props?._modules;
  if (!Array.isArray(list)) {
    return null;
  }
  const mapped = list.filter((item): item is string => typeof item === 'string').map((item) => RENAMED_MODULES[item] ?? item);
  return [...new Set(mapped)];
}

// Tabs for an object type: those naming a view first, then by order, then
// by id; a non-empty module list keeps only the tabs it names.
export function containerTabs(snapshot: readonly ExtensionSnapshot[], objectType: string, modules: readonly string[] | null): TabEntry[] {
  const tabs: TabEntry[] = [];
  for (const entry of snapshot) {
    for (const tab of entry.objectTabs) {
      const types = readValue(tab, 'objectTypes');
      if (!Array.isArray(types) || !types.includes(objectType)) {
        continue;
      }
      const id = registrationId(tab);
      const viewId = readValue(tab, 'viewId');
      const order = readValue(tab, 'order');
      const viewProps = readValue(tab, 'viewProps');
      tabs.push({
        pluginId: entry.pluginId,
        id,
        moduleId: `${entry.pluginId}:${id}`,
        label: readText(tab, 'label', id),
        order: typeof order === 'number' ? order : DEFAULT_TAB_ORDER,
        viewId: typeof viewId === 'string' && viewId !== '' ? viewId : null,
        viewProps: viewProps !== null && typeof viewProps === 'object' ? (viewProps as Record<string, unknown>) : {},
        mount: readFunction(tab, 'mount'),
      });
    }
  }
  tabs.sort(
    (a, b) =>
      Number(b.viewId !== null) - Number(a.viewId !== null) || a.order - b.order || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0),
  );
  if (modules === null || modules.length === 0) {
    return tabs;
  }
  return tabs.filter((tab) => modules.includes(tab.moduleId));
}

// The stored tab when it still exists, else the first.
export function selectedTab(tabs: readonly TabEntry[], stored: string | null): TabEntry | null {
  return tabs.find((tab) => tab.id === stored) ?? tabs[0] ?? null;
}

// Whether a container page shows its tab bar.
export function showsTabBar(tabs: readonly TabEntry[], objectType: string): boolean {
  return tabs.length > 1 || MODULE_KINDS.has(objectType);
}

// The label a tab shows on an object of `objectType` (before the plugin's translation).
export function tabLabel(tab: Pick<TabEntry, 'moduleId' | 'label'>, objectType: string): string {
  return objectType === 'folder' && tab.moduleId === FOLDER_ITEMS_TAB ? FOLDER_ITEMS_LABEL : tab.label;
}

// The props to write after a Modules choice: the member goes when nothing is chosen.
export function propsWithModules(props: Record<string, unknown>, chosen: readonly string[]): Record<string, unknown> {
  const next = { ...props };
  if (chosen.length === 0) {
    delete next._modules;
  } else {
    next._modules = [...chosen];
  }
  return next;
}
