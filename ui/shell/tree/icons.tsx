// Line icons of the sidebar tree, drawn on a 16-unit grid with the current
// text colour so that they follow the theme.
import type { ReactNode } from 'react';

export type TreeIconName =
  | 'note'
  | 'space'
  | 'folder'
  | 'project'
  | 'task'
  | 'issue'
  | 'calendar'
  | 'table'
  | 'dashboard'
  | 'whiteboard'
  | 'bookmark'
  | 'book-text'
  | 'book-marked'
  | 'book-copy'
  | 'pen-line'
  | 'user'
  | 'map-pin'
  | 'spline'
  | 'generic';

const BY_TYPE: Readonly<Record<string, TreeIconName>> = {
  note: 'note',
  space: 'space',
  folder: 'folder',
  project: 'project',
  task: 'task',
  todo: 'task',
  issue: 'issue',
  calendar: 'calendar',
  table: 'table',
  dashboard: 'dashboard',
  whiteboard: 'whiteboard',
  bookmark: 'bookmark',
};

// Icons a type record may name for itself.
const RECORD_ICONS: ReadonlySet<string> = new Set(['book-text', 'book-marked', 'book-copy', 'pen-line', 'user', 'map-pin', 'spline']);

// The icon of an object: its type's own when the type is one the core
// knows, else the one its type record names (when it is one of ours), else
// the generic one.
export function treeIconName(type: string, recordIcon?: string | null): TreeIconName {
  const known = Object.hasOwn(BY_TYPE, type) ? BY_TYPE[type] : undefined;
  if (known !== undefined) {
    return known;
  }
  if (typeof recordIcon === 'string' && RECORD_ICONS.has(recordIcon)) {
    return recordIcon as TreeIconName;
  }
  return 'generic';
}

const SHAPES: Readonly<Record<TreeIconName, ReactNode>> = {
  note: (
    <>
      <path d="M4 1.5h5.5L12.5 4.5v10h-8.5z" />
      <path d="M9.5 1.5v3h3M6.5 8h4M6.5 10.5h4" />
    </>
  ),
  space: (
    <>
      <circle cx="8" cy="8" r="6.5" />
      <path d="M1.5 8h13M8 1.5c2 2 2.8 4.2 2.8 6.5S10 12.5 8 14.5M8 1.5C6 3.5 5.2 5.7 5.2 8S6 12.5 8 14.5" />
    </>
  ),
  folder: <path d="M1.5 4v8.5a1 1 0 0 0 1 1h11a1 1 0 0 0 1-1V5.5a1 1 0 0 0-1-1H7.5L6 2.5H2.5a1 1 0 0 0-1 1z" />,
  project: (
    <>
      <rect x="1.5" y="4.5" width="13" height="9" rx="1" />
      <path d="M5.5 4.5v-2h5v2M1.5 8.5h13" />
    </>
  ),
  task: (
    <>
      <rect x="2" y="2" width="12" height="12" rx="2.5" />
      <path d="M5 8.2l2 2 4-4.2" />
    </>
  ),
  issue: (
    <>
      <circle cx="8" cy="8" r="6.5" />
      <path d="M8 4.5v4.2" />
      <circle cx="8" cy="11.2" r="0.4" />
    </>
  ),
  calendar: (
    <>
      <rect x="1.5" y="3" width="13" height="11.5" rx="1.5" />
      <path d="M1.5 6.5h13M5 1.5v3M11 1.5v3" />
    </>
  ),
  table: (
    <>
      <rect x="1.5" y="2.5" width="13" height="11" rx="1" />
      <path d="M1.5 6h13M1.5 9.5h13M6 6v7.5" />
    </>
  ),
  dashboard: (
    <>
      <rect x="1.5" y="1.5" width="5.5" height="7" rx="1" />
      <rect x="9" y="1.5" width="5.5" height="4" rx="1" />
      <rect x="9" y="7.5" width="5.5" height="7" rx="1" />
      <rect x="1.5" y="10.5" width="5.5" height="4" rx="1" />
    </>
  ),
  whiteboard: (
    <>
      <rect x="1.5" y="2" width="13" height="9.5" rx="1" />
      <path d="M5 14.5l3-3 3 3M4 8.5c1.5-3 3-3 4-1s2.5 1.5 4-1.5" />
    </>
  ),
  bookmark: <path d="M4 1.5h8v13l-4-3-4 3z" />,
  'book-text': (
    <>
      <path d="M2.5 13V2.5a1 1 0 0 1 1-1h10v11h-10a1 1 0 0 0 0 2h10" />
      <path d="M5.5 4.5h5M5.5 7h3.5" />
    </>
  ),
  'book-marked': (
    <>
      <path d="M2.5 13V2.5a1 1 0 0 1 1-1h10v11h-10a1 1 0 0 0 0 2h10" />
      <path d="M7 1.5V7l1.5-1 1.5 1V1.5" />
    </>
  ),
  'book-copy': (
    <>
      <path d="M4.5 11V2.5a1 1 0 0 1 1-1h9v9h-9a1 1 0 0 0 0 2h9" />
      <path d="M2.5 4.5v9a1 1 0 0 0 1 1h8" />
    </>
  ),
  'pen-line': (
    <>
      <path d="M8 14.5h6.5" />
      <path d="M11 2a1.6 1.6 0 0 1 2.3 2.3L5 12.6l-3 .8.8-3z" />
    </>
  ),
  user: (
    <>
      <circle cx="8" cy="5" r="3" />
      <path d="M2.5 14.5c.5-3 2.7-4.5 5.5-4.5s5 1.5 5.5 4.5" />
    </>
  ),
  'map-pin': (
    <>
      <path d="M8 14.5s-5-4.3-5-8a5 5 0 0 1 10 0c0 3.7-5 8-5 8z" />
      <circle cx="8" cy="6.5" r="1.8" />
    </>
  ),
  spline: (
    <>
      <circle cx="3.5" cy="12.5" r="1.8" />
      <circle cx="12.5" cy="3.5" r="1.8" />
      <path d="M3.5 10.7C3.5 6 8 3.5 10.7 3.5" />
    </>
  ),
  generic: (
    <>
      <rect x="2.5" y="2.5" width="11" height="11" rx="2" />
      <circle cx="8" cy="8" r="1" />
    </>
  ),
};

function Svg({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <svg
      className={className}
      viewBox="0 0 16 16"
      width="16"
      height="16"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.3"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

export function TreeIcon({ name }: { name: TreeIconName }) {
  return <Svg className={`core-tree-icon core-tree-icon-${name}`}>{SHAPES[name]}</Svg>;
}

export function ChevronIcon() {
  return (
    <Svg className="core-tree-chevron">
      <path d="M6 3.5l4.5 4.5L6 12.5" />
    </Svg>
  );
}

export function StarIcon() {
  return (
    <Svg className="core-tree-star">
      <path d="M8 1.8l1.9 3.9 4.3.6-3.1 3 .7 4.3L8 11.6l-3.8 2 .7-4.3-3.1-3 4.3-.6z" />
    </Svg>
  );
}
