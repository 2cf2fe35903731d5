// Small pieces the layouts share: the one-shot commit input, chips, the
// context menu and pointer drags of cards and chips.
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';

import { DateInput } from '../../shell/components';
import { statusLabel, viewLabel, type Translate } from '../../common/work/labels';
import { isDoneStatus, statusOptions, withCurrentOption, type WorkType } from '../../common/work/status';
import type { WorkRecord } from '../../common/work/records';
import { dueText, hasStatusField, menuPlacement } from './records_model';
import type { SurfaceObject } from './views_data';

export type ViewItem = WorkRecord<SurfaceObject>;

// A text input that commits on Enter or when it is left, at most once;
// Escape cancels without committing.
export function CommitInput(props: {
  initial?: string;
  ariaLabel: string;
  placeholder?: string;
  className?: string;
  onCommit(value: string): void;
  onCancel(): void;
}) {
  const [value, setValue] = useState(props.initial ?? '');
  const done = useRef(false);
  const finish = (commit: boolean) => {
    if (done.current) {
      return;
    }
    done.current = true;
    if (commit) {
      props.onCommit(value);
    } else {
      props.onCancel();
    }
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    event.stopPropagation();
    if (event.key === 'Enter') {
      event.preventDefault();
      finish(true);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      finish(false);
    }
  };
  return (
    <input
      autoFocus
      className={['nb-input', props.className].filter(Boolean).join(' ')}
      aria-label={props.ariaLabel}
      placeholder={props.placeholder}
      value={value}
      onChange={(event) => setValue(event.target.value)}
      onKeyDown={onKeyDown}
      onBlur={() => finish(true)}
      onClick={(event) => event.stopPropagation()}
      onDoubleClick={(event) => event.stopPropagation()}
      onPointerDown={(event) => event.stopPropagation()}
    />
  );
}

// A stable colour per value.
export function colourOf(value: string): string {
  let hash = 0;
  for (let index = 0; index < value.length; index += 1) {
    hash = (hash * 31 + value.charCodeAt(index)) | 0;
  }
  return `hsl(${Math.abs(hash) % 360} 55% 50%)`;
}

export function statusText(status: string, t: Translate): string {
  return status === '' ? t('No status') : statusLabel(status, t);
}

export function tagsOf(record: ViewItem): string[] {
  const tags = record.props.tags;
  return Array.isArray(tags) ? tags.filter((tag): tag is string => typeof tag === 'string') : [];
}

export function stringProp(record: ViewItem, key: string): string {
  const value = record.props[key];
  return typeof value === 'string' ? value : '';
}

// The due day's label: the first ten characters of the due text.
export function dueLabel(record: ViewItem): string {
  return dueText(record).slice(0, 10);
}

const PRIORITY_ARROWS: Readonly<Record<string, string>> = { urgent: '⇈', critical: '⇈', high: '↑', low: '↓' };

export function priorityArrow(priority: string): string {
  return PRIORITY_ARROWS[priority.toLowerCase()] ?? '–';
}

export function StatusPill({ status, t }: { status: string; t: Translate }) {
  if (status === '') {
    return <span />;
  }
  return (
    <span className="core-views-pill">
      <span className="core-views-dot" style={{ background: colourOf(status.toLowerCase()) }} aria-hidden="true" />
      {statusLabel(status, t)}
    </span>
  );
}

export function MetaLine({ record, t }: { record: ViewItem; t: Translate }) {
  const priority = stringProp(record, 'priority');
  const due = dueLabel(record);
  return (
    <div className="core-views-meta">
      <StatusPill status={stringProp(record, 'status')} t={t} />
      {priority !== '' && priority.toLowerCase() !== 'none' && <span className="core-views-chip">{viewLabel(priority, t)}</span>}
      {due !== '' && <span className="core-views-chip">{due}</span>}
      {tagsOf(record).map((tag) => (
        <span key={tag} className="core-views-tag" style={{ borderColor: colourOf(tag) }}>
          {tag}
        </span>
      ))}
    </div>
  );
}

export function isDoneRecord(record: ViewItem): boolean {
  return isDoneStatus(record.props.status);
}

// A set of keys (collapsed columns or groups) with a toggle.
export function useToggleSet(): [ReadonlySet<string>, (key: string) => void] {
  const [keys, setKeys] = useState<ReadonlySet<string>>(new Set());
  const toggle = (key: string) =>
    setKeys((current) => {
      const next = new Set(current);
      if (next.has(key)) {
        next.delete(key);
      } else {
        next.add(key);
      }
      return next;
    });
  return [keys, toggle];
}

export function MenuItem({ label, onSelect, children }: { label: string; onSelect(): void; children?: ReactNode }) {
  return (
    <button type="button" role="menuitem" className="core-views-menu-item" onClick={onSelect}>
      {label}
      {children}
    </button>
  );
}

// An error line; nothing when there is no error.
export function ErrorLine({ error }: { error: string }) {
  return error === '' ? null : (
    <p className="core-views-error" role="alert">
      {error}
    </p>
  );
}

// ---- Pointer drags ----

export const DRAG_THRESHOLD_PX = 5;

export type DropTarget = { kind: 'status'; status: string } | { kind: 'day'; day: string };

export interface DragState {
  record: ViewItem;
  x: number;
  y: number;
  active: boolean;
}

// The drop target under a point: an element carrying data-drop-status or data-drop-day.
function dropTargetAt(x: number, y: number): DropTarget | null {
  const element = typeof document.elementFromPoint === 'function' ? document.elementFromPoint(x, y) : null;
  const target = element?.closest('[data-drop-status],[data-drop-day]') ?? null;
  if (target === null) {
    return null;
  }
  const status = target.getAttribute('data-drop-status');
  if (status !== null) {
    return { kind: 'status', status };
  }
  return { kind: 'day', day: target.getAttribute('data-drop-day') ?? '' };
}

function clearSelection(): void {
  const selection = window.getSelection();
  if (selection !== null && !selection.isCollapsed) {
    selection.removeAllRanges();
  }
}

// Drags of cards and chips: a press followed by a move of at least 5 px
// starts one; releasing over a target answers it. A click that ends a drag
// is swallowed.
export function usePointerDrag(onDrop: (record: ViewItem, target: DropTarget) => void) {
  const [drag, setDrag] = useState<DragState | null>(null);
  const suppressClick = useRef(false);
  const start = useRef<{ record: ViewItem; x: number; y: number } | null>(null);
  const onDropRef = useRef(onDrop);
  onDropRef.current = onDrop;
  useEffect(() => {
    const move = (event: PointerEvent) => {
      const pressed = start.current;
      if (pressed === null) {
        return;
      }
      if (event.buttons === 0) {
        // The release happened where this page did not see it.
        start.current = null;
        setDrag(null);
        return;
      }
      // A drag selects no text: the pointer sweeping over column heads would leave them selected.
      if (Math.hypot(event.clientX - pressed.x, event.clientY - pressed.y) >= DRAG_THRESHOLD_PX) {
        clearSelection();
      }
      setDrag((current) => {
        if (current !== null && current.active) {
          return { ...current, x: event.clientX, y: event.clientY };
        }
        const moved = Math.hypot(event.clientX - pressed.x, event.clientY - pressed.y);
        return moved >= DRAG_THRESHOLD_PX ? { record: pressed.record, x: event.clientX, y: event.clientY, active: true } : current;
      });
    };
    const up = (event: PointerEvent) => {
      const pressed = start.current;
      start.current = null;
      if (pressed === null) {
        return;
      }
      setDrag((current) => {
        if (current !== null && current.active) {
          clearSelection();
          suppressClick.current = true;
          setTimeout(() => {
            suppressClick.current = false;
          }, 0);
          const target = dropTargetAt(event.clientX, event.clientY);
          if (target !== null) {
            onDropRef.current(current.record, target);
          }
        }
        return null;
      });
    };
    const cancel = () => {
      start.current = null;
      setDrag(null);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', cancel);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', cancel);
    };
  }, []);
  const press = (record: ViewItem) => (event: ReactPointerEvent) => {
    if (event.button !== 0) {
      return;
    }
    start.current = { record, x: event.clientX, y: event.clientY };
  };
  return { drag, press, clickAllowed: () => !suppressClick.current };
}

export function DragGhost({ drag }: { drag: DragState | null }) {
  if (drag === null || !drag.active) {
    return null;
  }
  return (
    <div className="core-views-ghost" style={{ left: drag.x + 8, top: drag.y + 8 }} aria-hidden="true">
      {drag.record.object.title}
    </div>
  );
}

// ---- Context menu ----

export interface MenuState {
  record: ViewItem;
  x: number;
  y: number;
}

type Submenu = 'status' | 'priority' | 'due' | null;

// Closes a menu on Escape or on a press outside the element the answered
// ref is put on.
export function useMenuDismiss(onClose: () => void) {
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const key = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape') {
        onClose();
      }
    };
    const press = (event: MouseEvent) => {
      if (panel.current !== null && !panel.current.contains(event.target as Node)) {
        onClose();
      }
    };
    window.addEventListener('keydown', key);
    window.addEventListener('mousedown', press);
    return () => {
      window.removeEventListener('keydown', key);
      window.removeEventListener('mousedown', press);
    };
  }, [onClose]);
  return panel;
}

export function RecordMenu(props: {
  menu: MenuState;
  types: readonly WorkType[];
  containerProps: Readonly<Record<string, unknown>> | null;
  priorities: readonly string[];
  t: Translate;
  onClose(): void;
  onOpen(record: ViewItem): void;
  // Without it the menu offers no "Rename".
  onRename?(record: ViewItem): void;
  onUpdateProp(record: ViewItem, key: string, value: unknown): void;
  // Without it the menu offers no "Move to trash".
  onTrash?(record: ViewItem): void;
}) {
  const { menu, t } = props;
  const { record } = menu;
  const [submenu, setSubmenu] = useState<Submenu>(null);
  const onClose = props.onClose;
  const panel = useMenuDismiss(onClose);
  const place = menuPlacement(menu.x, menu.y, window.innerWidth, window.innerHeight);
  const status = stringProp(record, 'status');
  const priority = stringProp(record, 'priority');
  const due = stringProp(record, 'due');
  const choose = (key: string, value: unknown) => {
    props.onUpdateProp(record, key, value);
    onClose();
  };
  const item = (label: string, action: () => void, extra?: ReactNode) => (
    <MenuItem label={label} onSelect={action}>
      {extra}
    </MenuItem>
  );
  const statusChoices = hasStatusField(props.types, record.object.type)
    ? withCurrentOption(statusOptions(props.types, record.object.type, props.containerProps), status).filter((option) => option !== '')
    : null;
  const sub = (children: ReactNode) => (
    <div className={['core-views-submenu', place.submenusLeft ? 'is-left' : ''].filter(Boolean).join(' ')} role="menu">
      {children}
    </div>
  );
  return (
    <div ref={panel} className="core-views-menu" role="menu" style={{ left: place.left, top: place.top }}>
      {item(t('Open'), () => {
        onClose();
        props.onOpen(record);
      })}
      {props.onRename !== undefined &&
        item(t('Rename'), () => {
          onClose();
          props.onRename?.(record);
        })}
      {statusChoices !== null && (
        <div className="core-views-menu-group">
          {item(t('Status'), () => setSubmenu(submenu === 'status' ? null : 'status'), <span aria-hidden="true"> ›</span>)}
          {submenu === 'status' &&
            sub(
              statusChoices.map((option) => (
                <button key={option} type="button" role="menuitemradio" aria-checked={option.toLowerCase() === status.toLowerCase()} className="core-views-menu-item" onClick={() => choose('status', option)}>
                  {option.toLowerCase() === status.toLowerCase() ? '✓ ' : ''}
                  {statusLabel(option, t)}
                </button>
              )),
            )}
        </div>
      )}
      <div className="core-views-menu-group">
        {item(t('Priority'), () => setSubmenu(submenu === 'priority' ? null : 'priority'), <span aria-hidden="true"> ›</span>)}
        {submenu === 'priority' &&
          sub(
            props.priorities.map((option) => (
              <button key={option} type="button" role="menuitemradio" aria-checked={option === priority} className="core-views-menu-item" onClick={() => choose('priority', option)}>
                {option === priority ? '✓ ' : ''}
                {viewLabel(option, t)}
              </button>
            )),
          )}
      </div>
      <div className="core-views-menu-group">
        {item(t('Due date'), () => setSubmenu(submenu === 'due' ? null : 'due'), <span aria-hidden="true"> ›</span>)}
        {submenu === 'due' &&
          sub(
            <>
              <DateInput value={due.slice(0, 10)} ariaLabel={t('Due date')} onChange={(value) => value !== '' && choose('due', value)} />
              {due !== '' && item(t('No due date'), () => choose('due', ''))}
            </>,
          )}
      </div>
      {props.onTrash !== undefined &&
        item(t('Move to trash'), () => {
          onClose();
          props.onTrash?.(record);
        })}
    </div>
  );
}
