// The rows of Settings → Plugins, "All": the built-ins in their fixed order,
// then one row per installed registry row (theme packs and ids of built-ins
// left out), grouped by category, filtered by the search. No React here.
import type { PluginRegistryRow } from '../../bridge/core';
import type { PluginManifest } from '../../plugins/manifest';

export type Category = 'work' | 'data' | 'editor' | 'integrations' | 'appearance' | 'other';

export const CATEGORIES: readonly { id: Category; label: string }[] = [
  { id: 'work', label: 'Work & planning' },
  { id: 'data', label: 'Data & views' },
  { id: 'editor', label: 'Editor & canvas' },
  { id: 'integrations', label: 'Integrations & data flow' },
  { id: 'appearance', label: 'Appearance' },
  { id: 'other', label: 'Other' },
];

const BUILTIN_CATEGORY: Readonly<Record<string, Category>> = {
  'corvane.work-models': 'work',
  'corvane.planning': 'work',
  'corvane.automations': 'work',
  'corvane.properties': 'data',
  'corvane.views': 'data',
  'corvane.search': 'data',
  'corvane.library': 'data',
  'corvane.editor-extensions': 'editor',
  'corvane.queries': 'editor',
  'corvane.whiteboard': 'editor',
  'corvane.typewriter': 'editor',
  'corvane.finance': 'integrations',
  'corvane.calendar': 'integrations',
  'corvane.import-export': 'integrations',
  'corvane.themes': 'appearance',
};

export interface ListRow {
  // Unique within the list: the id, and for installed rows "@" and the version.
  key: string;
  id: string;
  name: string;
  version: string;
  source: 'core' | 'local';
  state: 'active' | 'disabled';
  verified: boolean;
  official: boolean;
  category: Category;
  manifest: Partial<PluginManifest>;
  // Installed rows only.
  registry?: PluginRegistryRow;
}

export const PERMISSION_TEXTS: Readonly<Record<string, string>> = {
  'data.read': 'see your notes and items',
  'data.write': 'create and change notes and items',
  'relations.write': 'link items to each other',
  'data.sync': 'copy every change to your other devices',
  'media.read': 'read images pasted into notes',
  'media.write': "add images you choose to Corvane's media store",
  'workspace.ui': 'show its own screens, buttons and panels',
  'editor.extension': 'add blocks to the note editor',
  network: 'use the internet',
  notifications: 'show desktop notifications',
};

// The description of a permission (to look up), or the permission itself.
export function permissionText(permission: string): string {
  return Object.hasOwn(PERMISSION_TEXTS, permission) ? PERMISSION_TEXTS[permission] : permission;
}

function parseManifest(text: string): Partial<PluginManifest> | null {
  try {
    const parsed: unknown = JSON.parse(text);
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Partial<PluginManifest>) : null;
  } catch {
    return null;
  }
}

// The manifest's trimmed name, else the id without "corvane.", words capitalised.
export function installedName(id: string, manifest: Partial<PluginManifest>): string {
  const name = typeof manifest.name === 'string' ? manifest.name.trim() : '';
  if (name !== '') {
    return name;
  }
  return id
    .replace(/^corvane\./i, '')
    .replaceAll('-', ' ')
    .split(' ')
    .map((word) => (word === '' ? word : word[0].toUpperCase() + word.slice(1)))
    .join(' ');
}

export interface BuiltinFacts {
  manifest: PluginManifest;
  enabled: boolean;
}

export function builtinRows(builtins: readonly BuiltinFacts[]): ListRow[] {
  return builtins.map(({ manifest, enabled }) => ({
    key: manifest.id,
    id: manifest.id,
    name: manifest.name ?? manifest.id,
    version: manifest.version,
    source: 'core',
    state: enabled ? 'active' : 'disabled',
    verified: true,
    official: true,
    category: BUILTIN_CATEGORY[manifest.id] ?? 'other',
    manifest,
  }));
}

export function installedRows(rows: readonly PluginRegistryRow[], builtinIds: ReadonlySet<string>): ListRow[] {
  const listed: ListRow[] = [];
  for (const row of rows) {
    const manifest = parseManifest(row.manifest) ?? {};
    if (manifest.theme !== undefined || builtinIds.has(row.plugin_id)) {
      continue;
    }
    listed.push({
      key: `${row.plugin_id}@${row.version}`,
      id: row.plugin_id,
      name: installedName(row.plugin_id, manifest),
      version: row.version,
      source: 'local',
      state: row.state === 'active' ? 'active' : 'disabled',
      verified: row.verified,
      official: row.source === 'package' && row.plugin_id.toLowerCase().startsWith('corvane.'),
      category: 'other',
      manifest,
      registry: row,
    });
  }
  return listed;
}

// Rows whose name (as shown), id or built-in description holds the query, in any case.
export function matchingRows(rows: readonly ListRow[], query: string, shownName: (row: ListRow) => string): ListRow[] {
  const wanted = query.trim().toLowerCase();
  if (wanted === '') {
    return [...rows];
  }
  return rows.filter((row) => {
    const description = row.source === 'core' ? (row.manifest.description ?? '') : '';
    return [shownName(row), row.name, row.id, description].some((text) => text.toLowerCase().includes(wanted));
  });
}

export interface RowGroup {
  category: Category;
  label: string;
  rows: ListRow[];
}

// The groups in their fixed order, only those with rows.
export function groupRows(rows: readonly ListRow[]): RowGroup[] {
  return CATEGORIES.map(({ id, label }) => ({ category: id, label, rows: rows.filter((row) => row.category === id) })).filter(
    (group) => group.rows.length > 0,
  );
}

// The first `limit` rows, group by group; groups left without rows are dropped.
export function limitRows(groups: readonly RowGroup[], limit: number): RowGroup[] {
  let left = limit;
  const kept: RowGroup[] = [];
  for (const group of groups) {
    if (left <= 0) {
      break;
    }
    kept.push(left >= group.rows.length ? group : { ...group, rows: group.rows.slice(0, left) });
    left -= group.rows.length;
  }
  return kept;
}
