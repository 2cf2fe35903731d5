// What the detail pane derives from a plugin's registrations: where to find
// it and what it adds right now. Texts come back untranslated with their
// values, for the pane to look up. No React here.
import type { ExtensionSnapshot } from '../../plugins/types';
import { STATUS_COMMAND } from '../../shell/plugins/hotkeys';

export interface Phrase {
  text: string;
  values?: Record<string, string | number>;
}

export const SHOWN_ADDITIONS = 6;

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

// "Where to find it" lines of a plugin without a fixed text.
export function whereToFind(entry: ExtensionSnapshot | undefined): Phrase[] {
  if (entry === undefined) {
    return [];
  }
  const lines: Phrase[] = [];
  const creates = entry.commands.filter((command) => command.creates !== undefined).map((command) => text(command.name));
  if (creates.length > 0) {
    lines.push({ text: 'The + menu: {labels}', values: { labels: creates.join(', ') } });
  }
  if (entry.objectTabs.length > 0) {
    lines.push({ text: "A project's Modules: {labels}", values: { labels: entry.objectTabs.map((tab) => text(tab.label)).join(', ') } });
  }
  const nav = entry.views.filter((view) => view.nav === true).map((view) => text(view.title));
  if (nav.length > 0) {
    lines.push({ text: 'The sidebar: {titles}', values: { titles: nav.join(', ') } });
  }
  if (entry.codeBlocks.length > 0) {
    lines.push({ text: 'In a note: type / for its blocks' });
  }
  if ((entry.slots['workspace.corner'] ?? []).length > 0) {
    lines.push({ text: 'The bottom-left corner of your notes' });
  }
  return lines;
}

export interface Additions {
  shown: { title: string; detail: string }[];
  // The "+ …" parts after the shown ones; empty when nothing is left over.
  rest: Phrase[];
}

// "Adds right now": views, settings panels and described commands (the
// first six shown), then counts of the rest.
export function additions(entry: ExtensionSnapshot | undefined): Additions {
  if (entry === undefined) {
    return { shown: [], rest: [] };
  }
  const commands = entry.commands.filter((command) => command.id !== STATUS_COMMAND);
  const described = commands.filter((command) => text(command.description) !== '');
  const items = [
    ...entry.views.map((view) => ({ title: text(view.title), detail: text(view.description) })),
    ...entry.settings.map((panel) => ({ title: text(panel.title), detail: text(panel.description) })),
    ...described.map((command) => ({ title: text(command.name), detail: text(command.description) })),
  ];
  const rest: Phrase[] = [];
  const more = items.length - SHOWN_ADDITIONS;
  if (more > 0) {
    rest.push({ text: '{count} more', values: { count: more } });
  }
  const bare = commands.length - described.length;
  if (bare > 0) {
    rest.push({ text: '{count} more commands', values: { count: bare } });
  }
  const places = Object.values(entry.slots).reduce((sum, list) => sum + list.length, 0);
  if (places > 0) {
    rest.push({ text: '{count} places in the interface', values: { count: places } });
  }
  return { shown: items.slice(0, SHOWN_ADDITIONS), rest };
}

// "Turn on first": the prerequisites that are off, as one phrase, or null.
export function turnOnFirst(names: readonly string[]): Phrase | null {
  if (names.length === 0) {
    return null;
  }
  return names.length === 1
    ? { text: '{list} — without that, this one has nothing to work on.', values: { list: names[0] } }
    : { text: '{list} — without those, this one has nothing to work on.', values: { list: names.join(', ') } };
}
