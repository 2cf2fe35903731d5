// Plugin commands as the shell's menus offer them: commands that create an
// object (the "+" menu, "New inside…" and the note's "/" menu), commands that
// insert a fenced block ("/" menu) and commands that act on a row (the row
// menu). Every member is read through the guarded accessors.
import type { ExtensionSnapshot } from '../../plugins/types';
import { readText, readValue, registrationId } from './plugin_values';

// Kinds created through the "New {kind}" dialog, which asks for modules and a title.
export const DIALOG_KINDS: ReadonlySet<string> = new Set(['project', 'folder', 'space']);
const FENCE = '```';

export interface PluginCommand {
  pluginId: string;
  id: string;
  // The registration's name as given (its id when not text).
  name: string;
  command: Record<string, unknown>;
}

export interface CreatingCommand extends PluginCommand {
  objectType: string;
  label: string;
  slashMenu: boolean;
}

export interface RowCommand extends PluginCommand {
  label: string;
}

function record(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : null;
}

function each(snapshot: readonly ExtensionSnapshot[]): PluginCommand[] {
  return snapshot.flatMap((entry) =>
    entry.commands.map((command) => {
      const id = registrationId(command);
      return { pluginId: entry.pluginId, id, name: readText(command, 'name', id), command };
    }),
  );
}

export function creatingCommands(snapshot: readonly ExtensionSnapshot[]): CreatingCommand[] {
  const found: CreatingCommand[] = [];
  for (const item of each(snapshot)) {
    const creates = record(readValue(item.command, 'creates'));
    if (creates === null || typeof creates.objectType !== 'string') {
      continue;
    }
    found.push({ ...item, objectType: creates.objectType, label: readText(creates, 'label', item.name), slashMenu: creates.slashMenu !== false });
  }
  return found;
}

// Row-menu commands for an object type, in snapshot order.
export function rowCommands(snapshot: readonly ExtensionSnapshot[], objectType: string): RowCommand[] {
  const found: RowCommand[] = [];
  for (const item of each(snapshot)) {
    const menu = record(readValue(item.command, 'objectMenu'));
    const label = menu === null ? '' : readText(menu, 'label', '');
    if (label === '') {
      continue;
    }
    const types = menu?.objectTypes;
    if (Array.isArray(types) && !types.filter((type) => typeof type === 'string').includes(objectType)) {
      continue;
    }
    found.push({ ...item, label });
  }
  return found;
}

// Commands the note's "/" menu offers: block inserters and creators that do not opt out.
export function slashCommands(snapshot: readonly ExtensionSnapshot[]): PluginCommand[] {
  const creators = new Set(creatingCommands(snapshot).filter((item) => item.slashMenu).map((item) => item.command));
  return each(snapshot).filter((item) => creators.has(item.command) || record(readValue(item.command, 'insertsBlock')) !== null);
}

async function execute(command: Record<string, unknown>, input?: unknown): Promise<unknown> {
  const run = readValue(command, 'execute');
  if (typeof run !== 'function') {
    throw new Error('This command cannot run');
  }
  return input === undefined ? run() : run(input);
}

// Runs a creating command; answers the created object's id.
export async function runCreate(item: PluginCommand, input: Record<string, unknown>): Promise<string> {
  const created = record(await execute(item.command, input));
  if (created === null || typeof created.id !== 'string') {
    throw new Error(`${item.name} did not return a created object`);
  }
  return created.id;
}

export async function runOnObject(item: PluginCommand, object: { id: string; type: string }): Promise<void> {
  await execute(item.command, { objectId: object.id, objectType: object.type });
}

// A block inserter's answer as the fenced block to insert; null when the
// answer is not text.
export function fencedBlock(answer: unknown, language: string): string | null {
  if (typeof answer !== 'string') {
    return null;
  }
  if (answer.split('\n').some((line) => line.startsWith(FENCE))) {
    throw new Error('A block cannot contain a line starting with ```');
  }
  return `${FENCE}${language}\n${answer}\n${FENCE}`;
}

// ---- Menu entries for the shell ----

export interface PluginMenuEntry {
  key: string;
  label: string;
  run(): void;
}

export interface CommandMenuDeps {
  // The plugin's translation of a text.
  text(pluginId: string, text: string): string;
  // The shell reloads its lists after a row command.
  reload(): void;
  // The shell opens a created object.
  open(id: string): void;
  // The shell's error banner.
  fail(error: unknown): void;
}

// The plugin entries at the top of a row's menu.
export function rowMenuEntries(snapshot: readonly ExtensionSnapshot[], object: { id: string; type: string }, deps: CommandMenuDeps): PluginMenuEntry[] {
  return rowCommands(snapshot, object.type).map((item) => ({
    key: `${item.pluginId}:${item.id}`,
    label: item.label,
    run: () => void runOnObject(item, object).then(() => deps.reload(), (error: unknown) => deps.fail(error)),
  }));
}

// Creating commands the "+" menu and "New inside…" offer (not the kinds the
// creation dialog makes), run with `parentId`.
export function createEntries(snapshot: readonly ExtensionSnapshot[], parentId: string | null, deps: CommandMenuDeps): PluginMenuEntry[] {
  return creatingCommands(snapshot)
    .filter((item) => !DIALOG_KINDS.has(item.objectType))
    .map((item) => ({
      key: `${item.pluginId}:${item.id}`,
      label: deps.text(item.pluginId, item.label),
      run: () => void runCreate(item, { parentId }).then((id) => deps.open(id), (error: unknown) => deps.fail(error)),
    }));
}
