import { useEffect, useRef } from 'react';
import { createPortal } from 'react-dom';

import type { StoredObject } from '../../bridge/core';
import { useT } from '../../i18n';
import { MenuItem, useMenuDismiss, useMenuPlace } from './RowMenu';
import type { ExportMenuActions } from './SidebarTree';

export const OBJECT_MENU_EVENT = 'corvane:object-menu';

export interface ObjectMenuRequest {
  id: string;
  x: number;
  y: number;
}

// The detail of an object menu event, when it is one.
export function objectMenuRequest(detail: unknown): ObjectMenuRequest | null {
  if (typeof detail !== 'object' || detail === null) {
    return null;
  }
  const { id, x, y } = detail as Record<string, unknown>;
  return typeof id === 'string' && typeof x === 'number' && Number.isFinite(x) && typeof y === 'number' && Number.isFinite(y)
    ? { id, x, y }
    : null;
}

// The export menu that plugin views open for an object with the page event
// `corvane:object-menu`, at the point the event names.
export function ObjectMenu(props: { object: StoredObject; x: number; y: number; actions: ExportMenuActions; onClose(): void }) {
  const { object, actions, onClose } = props;
  const t = useT();
  const menu = useRef<HTMLDivElement>(null);
  const place = useMenuPlace(menu, props.x, props.y);
  useMenuDismiss(menu, onClose);
  useEffect(() => menu.current?.querySelector<HTMLButtonElement>('[role=menuitem]')?.focus(), []);
  const run = (action: (object: StoredObject) => void) => () => {
    onClose();
    action(object);
  };
  return createPortal(
    <div
      ref={menu}
      className="core-create-menu core-row-context-menu core-object-menu"
      role="menu"
      aria-label={object.title.trim() === '' ? t('Untitled note') : object.title}
      style={{ left: place?.left ?? props.x, top: place?.top ?? props.y, maxHeight: place?.maxHeight, visibility: place === null ? 'hidden' : undefined }}
      onContextMenu={(event) => event.preventDefault()}
    >
      <MenuItem label={t('Download as Markdown (.md)')} onPick={run(actions.downloadMarkdown)} />
      <MenuItem label={t('Print / Save as PDF')} onPick={run(actions.print)} />
      <MenuItem label={t('Export JSON (with children)')} onPick={run(actions.exportJson)} />
    </div>,
    document.body,
  );
}
