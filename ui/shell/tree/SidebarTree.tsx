import {
  memo,
  useCallback,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent as ReactDragEvent,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
} from 'react';

import type { PluginMenuEntry } from '../plugins/commands';

import type { StoredObject } from '../../bridge/core';
import { useT } from '../../i18n';
import { isContainer, type TypeRules } from '../objects';
import { ChevronIcon, StarIcon, TreeIcon, treeIconName } from './icons';
import { RowMenu } from './RowMenu';
import { ancestorIds, buildTree, dropPosition, indexTree, type DropPosition, type TreeRow } from './tree_model';
import { COMPACT_ROW_HEIGHT, INDENT_PX, revealScrollTop, ROW_HEIGHT, visibleSlice } from './viewport';
import './tree.css';

// The data type a dragged row carries its id under.
export const SIDEBAR_ROW_MIME = 'application/x-corvane-sidebar-row';

export interface TreeMenuActions {
  // Starts renaming that row in place. The tree's own menu renames by itself;
  // this is for callers outside the tree.
  rename(object: StoredObject): void;
  moveTo(object: StoredObject): void;
  newInside(container: StoredObject, kind: 'note' | 'folder'): void;
  duplicate(object: StoredObject): void;
  history(object: StoredObject): void;
  setFavourite(object: StoredObject, on: boolean): void;
  toggleProtect(object: StoredObject): void;
  // Called once the delete confirmation inside the menu has been accepted.
  trash(object: StoredObject): void;
  // The copy id of the recorded sync conflict `object` is one side of, or null.
  conflictOf?(object: StoredObject): string | null;
  // Opens the sync conflicts screen at a copy: a recorded one to resolve, or
  // any object to compare with another.
  openConflict?(copyId: string): void;
  // Plugin commands shown at the top of the row's menu.
  pluginEntries?(object: StoredObject): readonly PluginMenuEntry[];
  // Plugin commands that create inside a container ("New inside…").
  pluginCreates?(container: StoredObject): readonly PluginMenuEntry[];
  // "Export and print": the entries show when the shell offers them.
  exports?: ExportMenuActions;
}

export interface ExportMenuActions {
  downloadMarkdown(object: StoredObject): void;
  exportJson(object: StoredObject): void;
  // Asks for an export file and reads it into the container.
  importHere(container: StoredObject): void;
  print(object: StoredObject): void;
}

export interface SidebarTreeProps {
  // The shell's whole list; hidden types are left out here.
  objects: readonly StoredObject[];
  types: readonly { name: string; schema: string; icon?: string | null }[];
  rules: TypeRules;
  provided: ReadonlySet<string>;
  openId: string | null;
  favouriteId: string | null;
  expanded: ReadonlySet<string>;
  onToggle(id: string): void;
  // Compact density: shorter rows.
  compact: boolean;
  onOpen(object: StoredObject): void;
  // Called only with a trimmed, non-empty, changed title.
  onRename(object: StoredObject, title: string): void;
  onDrop(draggedId: string, targetId: string, position: DropPosition): void;
  actions: TreeMenuActions;
  // Shown under the heading while the list has no rows.
  empty?: ReactNode;
}

interface Geometry {
  scrollTop: number;
  // The scroll box's inner height; 0 before layout.
  height: number;
  // Where the list starts inside the scroll box, and the sticky heading's height.
  listTop: number;
  heading: number;
}

interface DragMark {
  id: string;
  position: DropPosition;
}

function sameGeometry(a: Geometry, b: Geometry): boolean {
  return a.scrollTop === b.scrollTop && a.height === b.height && a.listTop === b.listTop && a.heading === b.heading;
}

// The pointer's height within the row as a fraction, 0 at the top.
function pointerFraction(event: ReactDragEvent<HTMLElement>, fallbackHeight: number): number {
  const rect = event.currentTarget.getBoundingClientRect();
  const height = rect.height > 0 ? rect.height : fallbackHeight;
  return Math.min(1, Math.max(0, (event.clientY - rect.top) / height));
}

// The workspace outline in the sidebar. Only the rows inside the scroll
// box's view (plus a margin) are rendered, each placed by its index, so the
// tree stays light for thousands of objects.
function SidebarTreeView(props: SidebarTreeProps) {
  const { objects, rules, provided, expanded, openId, favouriteId, compact, onOpen, onRename, onDrop, onToggle, actions } = props;
  const t = useT();
  const rowHeight = compact ? COMPACT_ROW_HEIGHT : ROW_HEIGHT;
  const untitled = t('Untitled note');
  const titleOf = (object: StoredObject) => (object.title.trim() === '' ? untitled : object.title);

  const rows = useMemo(() => buildTree(objects, rules, provided, expanded), [objects, rules, provided, expanded]);
  const index = useMemo(() => indexTree(objects), [objects]);
  const rowAt = useMemo(() => new Map(rows.map((row, at) => [row.object.id, at] as const)), [rows]);
  const recordIcons = useMemo(() => new Map(props.types.map((type) => [type.name, type.icon ?? null] as const)), [props.types]);
  const ancestors = useMemo(() => new Set(openId === null ? [] : ancestorIds(openId, index)), [openId, index]);

  const scroller = useRef<HTMLDivElement>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const [geometry, setGeometry] = useState<Geometry>({ scrollTop: 0, height: 0, listTop: 0, heading: 0 });

  const [renaming, setRenaming] = useState<{ id: string; value: string } | null>(null);
  // Set once the field has committed or cancelled, so that the blur that
  // follows its removal does nothing more.
  const renameDone = useRef(false);
  const renameField = useRef<HTMLInputElement>(null);
  const refocus = useRef<string | null>(null);
  const [menu, setMenu] = useState<{ id: string; x: number; y: number } | null>(null);
  const dragged = useRef<string | null>(null);
  const [draggingId, setDraggingId] = useState<string | null>(null);
  const [mark, setMark] = useState<DragMark | null>(null);

  const measure = useCallback(() => {
    const box = scroller.current;
    const ul = list.current;
    if (box === null || ul === null) {
      return;
    }
    const next = { scrollTop: box.scrollTop, height: box.clientHeight, listTop: ul.offsetTop, heading: heading.current?.offsetHeight ?? 0 };
    setGeometry((previous) => (sameGeometry(previous, next) ? previous : next));
  }, []);

  useLayoutEffect(() => {
    measure();
    const box = scroller.current;
    if (box === null || typeof ResizeObserver === 'undefined') {
      return;
    }
    const observer = new ResizeObserver(measure);
    observer.observe(box);
    return () => observer.disconnect();
  }, [measure]);

  // Keeps the open object's row in view: once when it is selected, and again
  // only after it was hidden under a collapsed ancestor and shows once more.
  const revealed = useRef<string | null>(null);
  const openAt = openId === null ? -1 : (rowAt.get(openId) ?? -1);
  useLayoutEffect(() => {
    if (openAt < 0) {
      revealed.current = null;
      return;
    }
    const box = scroller.current;
    const ul = list.current;
    if (revealed.current === openId || box === null || ul === null) {
      return;
    }
    revealed.current = openId;
    const headingHeight = heading.current?.offsetHeight ?? 0;
    const offset = headingHeight - ul.offsetTop;
    const next = revealScrollTop(openAt, rowHeight, box.scrollTop + offset, box.clientHeight - headingHeight);
    if (next !== null) {
      box.scrollTop = next - offset;
      measure();
    }
  }, [openId, openAt, rowHeight, measure]);

  const renamingId = renaming?.id ?? null;
  useLayoutEffect(() => {
    if (renamingId !== null) {
      renameField.current?.focus();
      renameField.current?.select();
    }
  }, [renamingId]);

  // Back to the row once its rename field is gone (by Enter or Escape).
  useLayoutEffect(() => {
    const id = refocus.current;
    if (id === null || renaming !== null) {
      return;
    }
    refocus.current = null;
    const row = [...(list.current?.children ?? [])].find((li) => li instanceof HTMLElement && li.dataset.objectId === id);
    row?.querySelector<HTMLButtonElement>('.core-object-row')?.focus();
  });

  const startRename = (object: StoredObject) => {
    renameDone.current = false;
    setMenu(null);
    setRenaming({ id: object.id, value: object.title });
  };

  const finishRename = (value: string | null, focusRow: boolean) => {
    if (renameDone.current || renaming === null) {
      return;
    }
    renameDone.current = true;
    const object = index.byId.get(renaming.id);
    if (focusRow) {
      refocus.current = renaming.id;
    }
    setRenaming(null);
    const title = value?.trim() ?? '';
    if (object !== undefined && title !== '' && title !== object.title.trim()) {
      onRename(object, title);
    }
  };

  const onRenameKey = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    event.stopPropagation();
    if (event.key === 'Enter') {
      event.preventDefault();
      finishRename(event.currentTarget.value, true);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      finishRename(null, true);
    }
  };

  const onRowKey = (event: ReactKeyboardEvent<HTMLButtonElement>, object: StoredObject) => {
    if (event.key === 'F2') {
      event.preventDefault();
      event.stopPropagation();
      startRename(object);
    }
  };

  const openMenu = (event: ReactMouseEvent<HTMLLIElement>, object: StoredObject) => {
    event.preventDefault();
    let { clientX: x, clientY: y } = event;
    // A menu key press carries no pointer; the menu goes under the row.
    if (x === 0 && y === 0) {
      const rect = event.currentTarget.getBoundingClientRect();
      x = rect.left + INDENT_PX;
      y = rect.bottom;
    }
    setMenu({ id: object.id, x, y });
  };

  const clearDrag = () => {
    dragged.current = null;
    setDraggingId(null);
    setMark(null);
  };

  const onDragStart = (event: ReactDragEvent<HTMLButtonElement>, object: StoredObject) => {
    event.dataTransfer.setData(SIDEBAR_ROW_MIME, object.id);
    event.dataTransfer.effectAllowed = 'move';
    dragged.current = object.id;
    setDraggingId(object.id);
    setMenu(null);
  };

  // While dragging over a row: where a drop would go, or null. The dragged
  // id is not readable before the drop, so it is the one kept at dragstart.
  const positionOver = (event: ReactDragEvent<HTMLLIElement>, target: StoredObject, draggedId: string | null): DropPosition | null => {
    const source = draggedId === null ? undefined : index.byId.get(draggedId);
    return source === undefined ? null : dropPosition(source, target, pointerFraction(event, rowHeight), index, rules);
  };

  const onDragOver = (event: ReactDragEvent<HTMLLIElement>, target: StoredObject) => {
    const position = positionOver(event, target, dragged.current);
    if (position === null) {
      setMark((current) => (current?.id === target.id ? null : current));
      return;
    }
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
    setMark((current) => (current?.id === target.id && current.position === position ? current : { id: target.id, position }));
  };

  const onDragLeave = (event: ReactDragEvent<HTMLLIElement>, target: StoredObject) => {
    if (event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget)) {
      return;
    }
    setMark((current) => (current?.id === target.id ? null : current));
  };

  const onDropRow = (event: ReactDragEvent<HTMLLIElement>, target: StoredObject) => {
    const draggedId = event.dataTransfer.getData(SIDEBAR_ROW_MIME) || dragged.current;
    const position = positionOver(event, target, draggedId);
    clearDrag();
    if (draggedId === null || position === null) {
      return;
    }
    event.preventDefault();
    onDrop(draggedId, target.id, position);
  };

  // The rows in view, plus the one being renamed or dragged: removing
  // either would end the edit or the drag.
  const listScroll = Math.max(0, geometry.scrollTop + geometry.heading - geometry.listTop);
  const viewport = geometry.height > 0 ? geometry.height - geometry.heading : window.innerHeight;
  const slice = visibleSlice(listScroll, viewport, rowHeight, rows.length);
  const shown: number[] = [];
  for (let at = slice.start; at < slice.end; at += 1) {
    shown.push(at);
  }
  for (const id of [renaming?.id, draggingId]) {
    const at = id === undefined || id === null ? undefined : rowAt.get(id);
    if (at !== undefined && (at < slice.start || at >= slice.end) && !shown.includes(at)) {
      shown.push(at);
    }
  }

  const renderRow = (row: TreeRow, at: number) => {
    const { object } = row;
    const title = titleOf(object);
    const toggleShown = row.container || row.hasChildren;
    const open = row.hasChildren && row.expanded;
    const selected = object.id === openId;
    const rowMark = mark?.id === object.id ? mark.position : null;
    const icon = <TreeIcon name={treeIconName(object.type, recordIcons.get(object.type))} />;
    return (
      <li
        key={object.id}
        className={[
          'core-object-tree-row',
          rowMark === 'inside' ? 'is-drag-into' : '',
          rowMark === 'before' ? 'is-drag-over' : '',
          draggingId === object.id ? 'is-dragging' : '',
        ]
          .filter(Boolean)
          .join(' ')}
        data-object-id={object.id}
        role="treeitem"
        aria-level={row.depth + 1}
        aria-selected={selected}
        aria-expanded={row.hasChildren ? row.expanded : undefined}
        style={{ height: rowHeight, transform: `translateY(${at * rowHeight}px)`, paddingLeft: row.depth * INDENT_PX, ['--core-tree-depth' as string]: row.depth }}
        onContextMenu={(event) => openMenu(event, object)}
        onDragEnter={(event) => onDragOver(event, object)}
        onDragOver={(event) => onDragOver(event, object)}
        onDragLeave={(event) => onDragLeave(event, object)}
        onDrop={(event) => onDropRow(event, object)}
      >
        <button
          type="button"
          className={`core-tree-toggle${toggleShown ? ' is-visible' : ''}${open ? ' is-expanded' : ''}`}
          disabled={!row.hasChildren}
          tabIndex={toggleShown ? undefined : -1}
          aria-hidden={toggleShown ? undefined : true}
          aria-label={toggleShown ? t(open ? 'Collapse {title}' : 'Expand {title}', { title }) : undefined}
          onClick={() => onToggle(object.id)}
        >
          <ChevronIcon />
        </button>
        {renaming?.id === object.id ? (
          <span className="core-object-row is-renaming">
            <span className="core-object-row-icon">{icon}</span>
            <input
              className="core-object-row-rename"
              aria-label={t('Rename')}
              placeholder={untitled}
              value={renaming.value}
              ref={renameField}
              onChange={(event) => setRenaming({ id: object.id, value: event.currentTarget.value })}
              onKeyDown={onRenameKey}
              onBlur={(event) => finishRename(event.currentTarget.value, false)}
            />
          </span>
        ) : (
          <button
            type="button"
            className={['core-object-row', selected ? 'is-selected' : '', ancestors.has(object.id) ? 'is-ancestor' : ''].filter(Boolean).join(' ')}
            aria-current={selected ? 'true' : undefined}
            draggable
            onClick={() => onOpen(object)}
            onDoubleClick={() => startRename(object)}
            onKeyDown={(event) => onRowKey(event, object)}
            onDragStart={(event) => onDragStart(event, object)}
            onDragEnd={clearDrag}
          >
            <span className="core-object-row-icon">{icon}</span>
            <span className="core-object-row-title">{title}</span>
            {object.id === favouriteId && (
              <span className="core-object-row-favourite" role="img" aria-label={t('Opens on start')} title={t('Opens on start')}>
                <StarIcon />
              </span>
            )}
          </button>
        )}
      </li>
    );
  };

  const menuObject = menu === null ? undefined : index.byId.get(menu.id);

  return (
    <div ref={scroller} className="core-sidebar-note-scroll core-sidebar-tree-scroll" onScroll={measure}>
      <h2 ref={heading} className="core-list-heading">
        <span className="core-list-heading-label">{t('All notes')}</span>
        <span className="core-list-count">{rows.length}</span>
      </h2>
      <ul ref={list} className="core-object-list" role="tree" aria-label={t('All notes')} style={{ height: rows.length * rowHeight }}>
        {shown.map((at) => renderRow(rows[at], at))}
      </ul>
      {rows.length === 0 && props.empty}
      {menu !== null && menuObject !== undefined && (
        <RowMenu
          object={menuObject}
          x={menu.x}
          y={menu.y}
          container={isContainer(menuObject.type, rules)}
          favourite={menuObject.id === favouriteId}
          index={index}
          actions={actions}
          onRename={() => startRename(menuObject)}
          onClose={() => setMenu(null)}
        />
      )}
    </div>
  );
}

// Redrawn only when its inputs change, not on every render of the shell.
export const SidebarTree = memo(SidebarTreeView);
