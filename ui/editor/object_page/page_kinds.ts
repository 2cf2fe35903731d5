// How the object page treats each kind: which are shown as a tab page, the
// words of the kind banner, and the title and content placeholders.
import { ancestorChain } from '../../common/objects';
import type { TypeRules } from '../../shell/objects';

const TAB_PAGE_TYPES: ReadonlySet<string> = new Set(['whiteboard', 'table', 'space', 'folder', 'project']);

export function isTabPageKind(type: string): boolean {
  return TAB_PAGE_TYPES.has(type);
}

// Tab-page kinds that offer the switch to the plain editor in the toolbar.
export function offersPlainSwitch(type: string): boolean {
  return isTabPageKind(type) && type !== 'project' && type !== 'space';
}

export function kindWord(type: string): string {
  switch (type) {
    case 'note':
      return 'Note';
    case 'space':
      return 'Workspace';
    case 'folder':
      return 'Folder';
    case 'project':
      return 'Project';
    case 'issue':
      return 'Issue';
  }
  const last = (type.split('.').pop() ?? type).replace(/_/g, ' ');
  return last.charAt(0).toUpperCase() + last.slice(1);
}

export function titlePlaceholder(type: string): string {
  return type === 'project' ? 'Untitled project' : type === 'note' ? 'Untitled note' : 'Untitled';
}

export function contentPlaceholder(type: string): string {
  return type === 'project' ? 'Describe the project…' : type === 'folder' ? 'Describe this folder…' : 'Start writing…';
}

interface Placed {
  id: string;
  type: string;
  title: string;
  parent_id: string | null;
}

// Where the create menu puts new things: the open object when it is a
// container, else its parent when that is in the list; null for top level.
export function createTarget<T extends Placed>(open: T | null, objects: readonly T[], rules: TypeRules): T | null {
  if (open === null) {
    return null;
  }
  if (rules.containers.has(open.type)) {
    return open;
  }
  return open.parent_id === null ? null : (objects.find((o) => o.id === open.parent_id) ?? null);
}

// The ancestors of `object`, outermost first, at most `limit` (a loop ends the walk).
export function ancestors<T extends Placed>(object: T, objects: readonly T[], limit = 20): T[] {
  const byId = new Map(objects.map((o) => [o.id, o] as const));
  return ancestorChain(object, (id) => byId.get(id), limit);
}
