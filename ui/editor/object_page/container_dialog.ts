// What the "New {kind}" / Modules dialog offers: the tabs active plugins add
// to a container kind, which start ticked, and the built-ins that would add
// more when turned on.

import type { ExtensionSnapshot } from '../../plugins/types';
import { readText, readValue, registrationId } from '../../shell/plugins/plugin_values';
import { tabLabel } from '../../shell/plugins/surfaces';

export type ContainerKind = 'project' | 'folder' | 'space';
export type DialogMode = 'new' | 'modules';

// Tabs without an order sort as this in the dialog.
export const DIALOG_DEFAULT_ORDER = 5;

export interface ModuleRow {
  moduleId: string;
  pluginId: string;
  label: string;
  description: string;
  order: number;
  defaultFor: readonly string[];
}

export function kindWord(kind: ContainerKind): string {
  return kind === 'space' ? 'workspace' : kind;
}

// Every tab an active plugin offers for the kind, by order then module id.
export function moduleRows(snapshot: readonly ExtensionSnapshot[], kind: ContainerKind): ModuleRow[] {
  const rows: ModuleRow[] = [];
  for (const entry of snapshot) {
    for (const tab of entry.objectTabs) {
      const types = readValue(tab, 'objectTypes');
      if (!Array.isArray(types) || !types.includes(kind)) {
        continue;
      }
      const id = registrationId(tab);
      const order = readValue(tab, 'order');
      const defaultFor = readValue(tab, 'defaultFor');
      const moduleId = `${entry.pluginId}:${id}`;
      rows.push({
        moduleId,
        pluginId: entry.pluginId,
        label: tabLabel({ moduleId, label: readText(tab, 'label', id) }, kind),
        description: readText(tab, 'description', ''),
        order: typeof order === 'number' ? order : DIALOG_DEFAULT_ORDER,
        defaultFor: Array.isArray(defaultFor) ? defaultFor.filter((item): item is string => typeof item === 'string') : [],
      });
    }
  }
  return rows.sort((a, b) => a.order - b.order || (a.moduleId < b.moduleId ? -1 : a.moduleId > b.moduleId ? 1 : 0));
}

// The ticks the dialog starts with: in the Modules form the stored list
// (every row when none is stored), in the New form the rows meant for the kind.
export function initialTicks(rows: readonly ModuleRow[], mode: DialogMode, kind: ContainerKind, stored: readonly string[] | null): string[] {
  if (mode === 'modules') {
    return stored === null || stored.length === 0 ? rows.map((row) => row.moduleId) : [...stored];
  }
  return rows.filter((row) => row.defaultFor.includes(kind)).map((row) => row.moduleId);
}

export interface BuiltinOffer {
  pluginId: string;
  name: string;
  description: string;
  kinds: readonly ContainerKind[];
}

export const BUILTIN_OFFERS: readonly BuiltinOffer[] = [
  {
    pluginId: 'corvane.planning',
    name: 'Timeline, Planning and Calendar',
    description: 'A Gantt timeline of dated work, milestones and releases, and a month calendar.',
    kinds: ['project', 'space'],
  },
  { pluginId: 'corvane.finance', name: 'Finance', description: 'A budget, costs, income and time entries for the project.', kinds: ['project'] },
  {
    pluginId: 'corvane.automations',
    name: 'Automations',
    description: 'Rules that do the routine for you, such as setting a finish date when a task is done.',
    kinds: ['project', 'folder'],
  },
];

// The built-ins not active now that would add tabs for the kind.
export function builtinOffers(snapshot: readonly ExtensionSnapshot[], kind: ContainerKind): BuiltinOffer[] {
  const active = new Set(snapshot.map((entry) => entry.pluginId));
  return BUILTIN_OFFERS.filter((offer) => offer.kinds.includes(kind) && !active.has(offer.pluginId));
}

// The props a new container starts with.
export function containerProps(modules: readonly string[]): string {
  return modules.length === 0 ? '{}' : JSON.stringify({ _modules: [...modules] });
}
