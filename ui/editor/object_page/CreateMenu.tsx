import { useEffect, useLayoutEffect, useRef, useState } from 'react';

import type { StoredObject } from '../../bridge/core';
import { useT } from '../../i18n';
import { TreeIcon, treeIconName } from '../../shell/tree/icons';
import { ContainerDialog, type ContainerChoice } from './ContainerDialog';
import type { ContainerKind } from './container_dialog';
import type { CreatorRow } from './create';

export interface CreateMenuProps {
  // Where new things go unless the user picks the top level.
  target: StoredObject | null;
  onNewNote(parentId: string | null): void;
  onNewFolder(parentId: string | null): void;
  // A container made through the "New {kind}" dialog.
  onNewContainer(kind: ContainerKind, parentId: string | null, choice: ContainerChoice): void;
  // The plugin commands that create things, each run with the parent id.
  creators?(parentId: string | null): readonly CreatorRow[];
  onMorePlugins(): void;
}

interface PendingDialog {
  kind: ContainerKind;
  parentId: string | null;
  confirm(choice: ContainerChoice): void;
}

const MENU_WIDTH = 240;

// The sidebar's "+" button and its menu of things to create.
export function CreateMenu({ target, onNewNote, onNewFolder, onNewContainer, creators, onMorePlugins }: CreateMenuProps) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const [topLevel, setTopLevel] = useState(false);
  const [dialog, setDialog] = useState<PendingDialog | null>(null);
  const [place, setPlace] = useState({ top: 0, left: 0, width: MENU_WIDTH, maxHeight: 120 });
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    if (!open) {
      return;
    }
    const placeMenu = () => {
      const rect = button.current?.getBoundingClientRect();
      if (!rect) {
        return;
      }
      const width = Math.min(MENU_WIDTH, window.innerWidth - 24);
      const left = Math.max(8, Math.min(rect.left, window.innerWidth - width - 12));
      const top = rect.bottom + 6;
      setPlace({ top, left, width, maxHeight: Math.max(120, window.innerHeight - top - 8) });
    };
    placeMenu();
    window.addEventListener('resize', placeMenu);
    window.addEventListener('scroll', placeMenu, true);
    return () => {
      window.removeEventListener('resize', placeMenu);
      window.removeEventListener('scroll', placeMenu, true);
    };
  }, [open]);

  useEffect(() => {
    if (!open) {
      return;
    }
    menu.current?.querySelector<HTMLButtonElement>('.core-create-menu-row')?.focus();
    const onPointer = (event: PointerEvent) => {
      const inside = event.target instanceof Node && (menu.current?.contains(event.target) || button.current?.contains(event.target));
      if (!inside) {
        setOpen(false);
      }
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        setOpen(false);
      }
    };
    document.addEventListener('pointerdown', onPointer, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPointer, true);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);

  const parentId = topLevel || target === null ? null : target.id;
  const name = target === null ? '' : target.title.trim() === '' ? t('Untitled') : target.title;
  const pick = (run: (parentId: string | null) => void) => {
    setOpen(false);
    run(parentId);
  };
  const ask = (kind: ContainerKind, confirm: (choice: ContainerChoice) => void) => {
    setOpen(false);
    setDialog({ kind, parentId, confirm });
  };

  return (
    <>
      <button
        ref={button}
        type="button"
        className="core-new-button"
        aria-label={t('Create a note, folder or project')}
        aria-expanded={open}
        onClick={() => {
          setTopLevel(false);
          setOpen((on) => !on);
        }}
      >
        +
      </button>
      {open && (
        <div
          ref={menu}
          className="core-create-menu core-create-menu-described"
          role="menu"
          style={{ top: place.top, left: place.left, width: place.width, maxHeight: place.maxHeight }}
          onBlur={(event) => {
            if (!(event.relatedTarget instanceof Node) || !event.currentTarget.contains(event.relatedTarget)) {
              setOpen(false);
            }
          }}
        >
          {target !== null && (
            <div className="core-create-menu-target">
              <span>{topLevel ? t('At the top level') : t('Inside {name}', { name })}</span>
              <button type="button" className="nb-link" onClick={() => setTopLevel((on) => !on)}>
                {topLevel ? t('Inside instead') : t('Top level instead')}
              </button>
            </div>
          )}
          <button type="button" role="menuitem" className="core-create-menu-row" onClick={() => pick(onNewNote)}>
            <span className="core-create-menu-name">
              <TreeIcon name="note" />
              {t('New note')}
            </span>
            <small>{t('A page to write in.')}</small>
          </button>
          <button
            type="button"
            role="menuitem"
            className="core-create-menu-row"
            onClick={() => ask('space', (choice) => onNewContainer('space', parentId, choice))}
          >
            <span className="core-create-menu-name">
              <TreeIcon name="space" />
              {t('Workspace')}
            </span>
            <small>{t('Overview of several projects.')}</small>
          </button>
          <button type="button" role="menuitem" className="core-create-menu-row" onClick={() => pick(onNewFolder)}>
            <span className="core-create-menu-name">
              <TreeIcon name="folder" />
              {t('Folder')}
            </span>
            <small>{t('Groups related things.')}</small>
          </button>
          {creators?.(parentId).map((row) => (
            <button
              key={row.key}
              type="button"
              role="menuitem"
              className="core-create-menu-row core-create-menu-plugin"
              onClick={() => (row.dialogKind === null ? pick(() => row.run()) : ask(row.dialogKind, (choice) => row.run(choice)))}
            >
              <span className="core-create-menu-name">
                <TreeIcon name={treeIconName(row.objectType, row.icon === '' ? null : row.icon)} />
                {row.label}
              </span>
              {row.description !== '' && <small>{row.description}</small>}
            </button>
          ))}
          <button type="button" role="menuitem" className="core-create-menu-row" onClick={() => pick(onMorePlugins)}>
            <span className="core-create-menu-name">
              <TreeIcon name="generic" />
              {t('More with plugins…')}
            </span>
            <small>{t('Timelines, finance, automations, tables and more.')}</small>
          </button>
        </div>
      )}
      {dialog !== null && (
        <ContainerDialog
          kind={dialog.kind}
          mode="new"
          onCancel={() => setDialog(null)}
          onConfirm={(choice) => {
            setDialog(null);
            dialog.confirm(choice);
          }}
        />
      )}
    </>
  );
}
