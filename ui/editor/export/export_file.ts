// The JSON export of an object with everything inside it, and reading such a
// file back into a container.
import type { StoredObject } from '../../bridge/core';
import { EMPTY_LINE_DOCUMENT, toLineDocument } from '../content_format';

export const CORE_EXPORT_FORMAT = 'corvane-core-export';
// Files of the Import and export built-in read the same way.
const PLUGIN_EXPORT_FORMAT = 'corvane-plugin-export';
const EXPORT_VERSION = 1;
const EXPORT_INDENT = 2;
// The most children read below one parent, as the workspace list reads at most.
export const CHILDREN_LIMIT = 5000;

export const NOT_JSON = 'That file is not valid JSON, so nothing was imported.';
export const UNKNOWN_FORMAT = 'Unknown file format — this is not a Corvane export.';
export const NO_OBJECTS = 'Unknown file format: the export contains no list of objects.';

// Reads the children of one parent.
export type ChildrenOf = (parentId: string) => Promise<StoredObject[]>;

// The object first, then its children, grandchildren and so on, level by
// level, each parent's children read from the store: the page's own list
// holds only the most recently edited objects.
export async function collectTree(root: StoredObject, childrenOf: ChildrenOf): Promise<StoredObject[]> {
  const ordered: StoredObject[] = [root];
  const seen = new Set<string>([root.id]);
  for (let next = 0; next < ordered.length; next += 1) {
    for (const child of await childrenOf(ordered[next].id)) {
      if (!seen.has(child.id)) {
        seen.add(child.id);
        ordered.push(child);
      }
    }
  }
  return ordered;
}

export function exportFileText(objects: readonly StoredObject[]): string {
  return JSON.stringify({ format: CORE_EXPORT_FORMAT, version: EXPORT_VERSION, objects }, null, EXPORT_INDENT);
}

export type ExportEntry = Record<string, unknown>;

function isRecord(value: unknown): value is ExportEntry {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// The entries of an export file; throws with the text to show when the file
// is not one.
export function readExportFile(text: string): unknown[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error(NOT_JSON);
  }
  const format = isRecord(parsed) ? parsed.format : undefined;
  if (format !== CORE_EXPORT_FORMAT && format !== PLUGIN_EXPORT_FORMAT) {
    throw new Error(UNKNOWN_FORMAT);
  }
  const objects = (parsed as ExportEntry).objects;
  if (!Array.isArray(objects)) {
    throw new Error(NO_OBJECTS);
  }
  return objects;
}

// The content an entry is created with. The store takes document JSON only:
// a missing content is an empty note, and text that is not JSON becomes the
// note of that text, so that one entry cannot end the import halfway.
export function entryContent(content: unknown): string {
  if (isRecord(content)) {
    return JSON.stringify(content);
  }
  if (typeof content !== 'string' || content === '') {
    return EMPTY_LINE_DOCUMENT;
  }
  try {
    JSON.parse(content);
    return content;
  } catch {
    return toLineDocument(content);
  }
}

export interface NewObject {
  type: string;
  title: string;
  content: string;
  props: string;
  parentId: string;
}

// Creates the entries in file order below `targetId`, each below the new copy
// of its parent when that came earlier in the file; answers how many were made.
export async function importEntries(
  entries: readonly unknown[],
  targetId: string,
  create: (fields: NewObject) => Promise<StoredObject>,
): Promise<number> {
  const created = new Map<string, string>();
  let count = 0;
  for (const entry of entries) {
    if (!isRecord(entry) || typeof entry.type !== 'string') {
      continue;
    }
    const parent = typeof entry.parent_id === 'string' ? created.get(entry.parent_id) : undefined;
    const object = await create({
      type: entry.type,
      title: typeof entry.title === 'string' ? entry.title : 'Untitled',
      content: entryContent(entry.content),
      props: typeof entry.props === 'string' ? entry.props : isRecord(entry.props) ? JSON.stringify(entry.props) : '{}',
      parentId: parent ?? targetId,
    });
    if (typeof entry.id === 'string') {
      created.set(entry.id, object.id);
    }
    count += 1;
  }
  return count;
}
