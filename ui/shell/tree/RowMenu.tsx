import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';

import type { StoredObject } from '../../bridge/core';
import { useT } from '../../i18n';
import type { TreeMenuActions } from './SidebarTree';
import { isProtected, subtree, type TreeIndex } from './tree_model';

// The menu keeps this far from every edge of the window.
export const MENU_MARGIN = 8;

export interface RowMenuProps {
  object: StoredObject;
  // The pointer, in window coordinates.
  x: number;
  y: number;
  container: boolean;
  favourite: boolean;
  // The listed objects, for counting what a delete takes along.
  index: TreeIndex;
  actions: TreeMenuActions;
  // Starts renaming the row in place.
  onRename(): void;
  onClose(): void;
}

type Step = 'entries' | 'confirm' | 'confirm-all';

// `start` moved back so that `size` fits before `limit`, never before the margin.
function clampInto(start: number, size: number, limit: number): number {
  return Math.max(MENU_MARGIN, Math.min(start, limit - size - MENU_MARGIN));
}

// Where a menu opened at the pointer (x, y) goes: measured after every render,
// as its contents change its size, and kept inside the window.
export function useMenuPlace(menu: RefObject<HTMLDivElement | null>, x: number, y: number) {
  const [place, setPlace] = useState<{ left: number; top: number; maxHeight: number } | null>(null);
  useLayoutEffect(() => {
    const box = menu.current;
    if (box === null) {
      return;
    }
    const maxHeight = Math.max(0, window.innerHeight - 2 * MENU_MARGIN);
    const height = Math.min(box.offsetHeight, maxHeight);
    const next = {
      left: clampInto(x, box.offsetWidth, window.innerWidth),
      top: clampInto(y, height, window.innerHeight),
      maxHeight,
    };
    setPlace((previous) =>
      previous !== null && previous.left === next.left && previous.top === next.top && previous.maxHeight === next.maxHeight ? previous : next,
    );
  });
  return place;
}

// A press outside the menu, Escape or a resized window closes it.
export function useMenuDismiss(menu: RefObject<HTMLDivElement | null>, onClose: () => void): void {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const press = (event: PointerEvent) => {
      if (!(event.target instanceof Node) || !menu.current?.contains(event.target)) {
        close.current();
      }
    };
    const key = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        close.current();
      }
    };
    const resize = () => close.current();
    document.addEventListener('pointerdown', press, true);
    document.addEventListener('keydown', key);
    window.addEventListener('resize', resize);
    return () => {
      document.removeEventListener('pointerdown', press, true);
      document.removeEventListener('keydown', key);
      window.removeEventListener('resize', resize);
    };
  }, [menu]);
}

export function MenuItem({ label, onPick, hint, danger, expanded, trailing }: {
  label: string;
  onPick(): void;
  hint?: string;
  danger?: boolean;
  expanded?: boolean;
  trailing?: ReactNode;
}) {
  // The hint is drawn from its attribute so that the entry's text stays its label.
  return (
    <button
      type="button"
      role="menuitem"
      className={`core-menu-item${danger ? ' core-menu-item-danger' : ''}`}
      data-hint={hint}
      aria-keyshortcuts={hint}
      aria-expanded={expanded}
      onClick={onPick}
    >
      {label}
      {trailing}
    </button>
  );
}

function Chevron({ open }: { open: boolean }) {
  return (
    <svg className={`core-menu-chevron${open ? ' is-expanded' : ''}`} viewBox="0 0 16 16" width="12" height="12" aria-hidden="true">
      <path d="M6 3.5l4.5 4.5L6 12.5" fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

// The right-click menu of a tree row, fixed at the pointer. Deleting asks
// inside the menu first: once for a single object, twice for a container.
export function RowMenu(props: RowMenuProps) {
  const { object, container, favourite, actions, onClose } = props;
  const exports = actions.exports;
  const t = useT();
  const menu = useRef<HTMLDivElement>(null);
  const [step, setStep] = useState<Step>('entries');
  const [newOpen, setNewOpen] = useState(false);
  const [exportOpen, setExportOpen] = useState(false);

  const place = useMenuPlace(menu, props.x, props.y);
  useMenuDismiss(menu, onClose);

  // The first entry, or Cancel once a confirmation shows.
  useEffect(() => {
    menu.current?.querySelector<HTMLButtonElement>(step === 'entries' ? '[role=menuitem]' : '.core-row-delete-cancel')?.focus();
  }, [step]);

  const run = (action: () => void) => () => {
    onClose();
    action();
  };

  // Arrow keys walk the entries, wrapping at either end.
  const onKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') {
      return;
    }
    const items = [...(menu.current?.querySelectorAll<HTMLButtonElement>('button') ?? [])];
    if (items.length === 0) {
      return;
    }
    event.preventDefault();
    const at = items.indexOf(document.activeElement as HTMLButtonElement);
    const down = event.key === 'ArrowDown';
    const next = at < 0 ? (down ? 0 : items.length - 1) : (at + (down ? 1 : -1) + items.length) % items.length;
    items[next].focus();
  };

  const name = `"${object.title.trim() === '' ? t('Untitled note') : object.title}"`;
  const total = step === 'entries' ? 0 : subtree(object.id, props.index).length || 1;

  const confirmation = (question: string, note: string, confirmLabel: string, confirm: () => void) => (
    <div className="core-row-delete-confirm">
      <p className="core-row-delete-question">{question}</p>
      <p className="core-row-delete-note">{note}</p>
      <div className="core-row-delete-actions">
        <button type="button" className="core-button core-button-secondary core-row-delete-cancel" onClick={onClose}>
          {t('Cancel')}
        </button>
        <button type="button" className="core-button core-button-danger core-row-delete-confirm-button" onClick={confirm}>
          {t(confirmLabel)}
        </button>
      </div>
    </div>
  );

  const trash = run(() => actions.trash(object));
  const conflictCopy = actions.conflictOf?.(object) ?? null;
  let body: ReactNode;
  if (step === 'confirm' && !container) {
    body = confirmation(t('Move {name} to the trash?', { name }), t('You can restore it from Settings → Recovery.'), 'Delete', trash);
  } else if (step === 'confirm') {
    body = confirmation(
      t('{name} contains {count} items.', { name, count: total - 1 }),
      t('Everything inside goes to the trash with it.'),
      'Continue',
      () => setStep('confirm-all'),
    );
  } else if (step === 'confirm-all') {
    body = confirmation(
      t('{count} items will move to the trash, including {name}.', { name, count: total }),
      t('You can restore them from Settings → Recovery.'),
      'Delete all',
      trash,
    );
  } else {
    const pluginEntries = actions.pluginEntries?.(object) ?? [];
    body = (
      <>
        {pluginEntries.map((entry) => (
          <MenuItem key={entry.key} label={entry.label} onPick={run(entry.run)} />
        ))}
        {pluginEntries.length > 0 && <div className="core-menu-separator" role="separator" />}
        <MenuItem label={t('Rename')} hint="F2" onPick={run(props.onRename)} />
        <MenuItem label={t('Move to…')} onPick={run(() => actions.moveTo(object))} />
        {container && (
          <>
            <MenuItem
              label={t('New inside…')}
              expanded={newOpen}
              onPick={() => setNewOpen((open) => !open)}
              trailing={<Chevron open={newOpen} />}
            />
            {newOpen && (
              <div className="core-menu-group" role="group" aria-label={t('New inside…')}>
                <MenuItem label={t('New note')} onPick={run(() => actions.newInside(object, 'note'))} />
                <MenuItem label={t('Folder')} onPick={run(() => actions.newInside(object, 'folder'))} />
                {(actions.pluginCreates?.(object) ?? []).map((entry) => (
                  <MenuItem key={entry.key} label={entry.label} onPick={run(entry.run)} />
                ))}
              </div>
            )}
          </>
        )}
        {!container && <MenuItem label={t('Duplicate')} onPick={run(() => actions.duplicate(object))} />}
        {exports && (
          <>
            <MenuItem
              label={t('Export and print')}
              expanded={exportOpen}
              onPick={() => setExportOpen((open) => !open)}
              trailing={<Chevron open={exportOpen} />}
            />
            {exportOpen && (
              <div className="core-menu-group" role="group" aria-label={t('Export and print')}>
                <MenuItem label={t('Download as Markdown (.md)')} onPick={run(() => exports.downloadMarkdown(object))} />
                <MenuItem label={t('Export JSON (with children)')} onPick={run(() => exports.exportJson(object))} />
                {container && <MenuItem label={t('Import here…')} onPick={run(() => exports.importHere(object))} />}
                <MenuItem label={t('Print / Save as PDF')} onPick={run(() => exports.print(object))} />
              </div>
            )}
          </>
        )}
        {conflictCopy !== null && actions.openConflict && (
          <MenuItem label={t('Resolve conflict')} onPick={run(() => actions.openConflict?.(conflictCopy))} />
        )}
        {conflictCopy === null && !container && actions.openConflict && (
          <MenuItem label={t('Compare with…')} onPick={run(() => actions.openConflict?.(object.id))} />
        )}
        <MenuItem label={t('Version history')} onPick={run(() => actions.history(object))} />
        <MenuItem
          label={favourite ? t("Don't open on start") : t('Open on start')}
          onPick={run(() => actions.setFavourite(object, !favourite))}
        />
        {object.type === 'note' && (
          <MenuItem
            label={isProtected(object.props) ? t('Stop protecting from AI') : t('Protect from AI')}
            onPick={run(() => actions.toggleProtect(object))}
          />
        )}
        <div className="core-menu-separator" role="separator" />
        <MenuItem label={t('Delete')} danger onPick={() => setStep('confirm')} />
      </>
    );
  }

  return createPortal(
    <div
      ref={menu}
      className={`core-create-menu core-row-context-menu${step === 'entries' ? '' : ' is-confirming'}`}
      role="menu"
      aria-label={object.title.trim() === '' ? t('Untitled note') : object.title}
      style={{
        left: place?.left ?? props.x,
        top: place?.top ?? props.y,
        maxHeight: place?.maxHeight,
        visibility: place === null ? 'hidden' : undefined,
      }}
      onKeyDown={onKeyDown}
      onContextMenu={(event) => event.preventDefault()}
    >
      {body}
    </div>,
    document.body,
  );
}
