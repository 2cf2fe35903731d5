// The node menu and the board menu of the canvas, and the menu pieces the
// manuscript board shares.
import type { ReactNode } from 'react';

import {
  addColumn,
  addRow,
  COLOURS,
  duplicateOf,
  removeLastColumn,
  removeLastRow,
  SHAPE_FORMS,
  tableHeight,
  withoutNode,
  type BoardDocument,
  type BoardNode,
  type NodeColour,
  type NodeKind,
  type Point,
} from './board';
import './menu.css';

type T = (text: string, values?: Record<string, unknown>) => string;

export interface MenuAt {
  x: number;
  y: number;
  // The world point clicked, or null when opened from the toolbar.
  world: Point | null;
  nodeId: string | null;
}

// How close to the window's right edge a menu may start before it opens to the left.
const RIGHT_ROOM_PX = 360;

const COLOUR_LABELS: Readonly<Record<NodeColour, string>> = { red: 'Red', amber: 'Amber', green: 'Green', blue: 'Blue', violet: 'Violet' };
const FORM_LABELS: Readonly<Record<string, string>> = { rectangle: 'Rectangle', rounded: 'Rounded', ellipse: 'Ellipse', diamond: 'Diamond' };

export function MenuFrame(props: { at: MenuAt; label: string; children: ReactNode }) {
  const { at } = props;
  const left = at.x + RIGHT_ROOM_PX > window.innerWidth;
  const style = left ? { right: window.innerWidth - at.x, top: at.y } : { left: at.x, top: at.y };
  return (
    <div className="canvas-menu" role="menu" aria-label={props.label} style={style} onContextMenu={(event) => event.preventDefault()}>
      {props.children}
    </div>
  );
}

export function Item(props: { label: string; onSelect(): void; checked?: boolean; danger?: boolean; checkbox?: boolean }) {
  return (
    <button
      type="button"
      role={props.checked === undefined ? 'menuitem' : props.checkbox === true ? 'menuitemcheckbox' : 'menuitemradio'}
      aria-checked={props.checked}
      className={props.danger === true ? 'canvas-menu-item is-danger' : 'canvas-menu-item'}
      onClick={props.onSelect}
    >
      {props.label}
    </button>
  );
}

export function Group(props: { label: string; children: ReactNode }) {
  return (
    <div className="canvas-menu-group" role="group" aria-label={props.label}>
      <span className="canvas-menu-heading">{props.label}</span>
      <div className="canvas-menu-options">{props.children}</div>
    </div>
  );
}

export interface NodeMenuProps {
  at: MenuAt;
  node: BoardNode;
  connecting: boolean;
  t: T;
  close(): void;
  editNode(id: string, change: (node: BoardNode) => BoardNode): void;
  edit(change: (board: BoardDocument) => BoardDocument): void;
  onConnect(id: string): void;
  onLink(id: string): void;
}

export function NodeMenu({ at, node, connecting, t, close, editNode, edit, onConnect, onLink }: NodeMenuProps) {
  const run = (action: () => void) => () => {
    action();
    close();
  };
  const setRows = (change: (rows: string[][]) => string[][]) =>
    run(() =>
      editNode(node.id, (n) => {
        const rows = change(n.rows ?? [['']]);
        return { ...n, rows, height: tableHeight(rows) };
      }),
    );
  const colourable = node.kind !== 'section' && node.kind !== 'image';
  return (
    <MenuFrame at={at} label={t('Card actions')}>
      {colourable && (
        <Group label={t('Colour')}>
          <Item label={t('None')} checked={node.color === undefined} onSelect={run(() => editNode(node.id, ({ color: _dropped, ...rest }) => rest))} />
          {COLOURS.map((colour) => (
            <Item key={colour} label={t(COLOUR_LABELS[colour])} checked={node.color === colour} onSelect={run(() => editNode(node.id, (n) => ({ ...n, color: colour })))} />
          ))}
        </Group>
      )}
      {node.kind === 'shape' && (
        <Group label={t('Form')}>
          {SHAPE_FORMS.map((form) => (
            <Item key={form} label={t(FORM_LABELS[form])} checked={(node.shape ?? 'rectangle') === form} onSelect={run(() => editNode(node.id, (n) => ({ ...n, shape: form })))} />
          ))}
        </Group>
      )}
      {node.kind === 'table' && (
        <Group label={t('Table')}>
          <Item label={t('Add row')} onSelect={setRows(addRow)} />
          <Item label={t('Add column')} onSelect={setRows(addColumn)} />
          <Item label={t('Remove last row')} onSelect={setRows(removeLastRow)} />
          <Item label={t('Remove last column')} onSelect={setRows(removeLastColumn)} />
        </Group>
      )}
      {node.kind !== 'section' && (
        <>
          <Item label={t('Link to note…')} onSelect={run(() => onLink(node.id))} />
          <Item label={connecting ? t('Cancel connecting') : t('Connect to…')} onSelect={run(() => onConnect(node.id))} />
          <Item label={t('Duplicate')} onSelect={run(() => edit((b) => ({ ...b, nodes: [...b.nodes, duplicateOf(node)] })))} />
          <Item label={t('Bring to front')} onSelect={run(() => edit((b) => ({ ...b, nodes: [...b.nodes.filter((n) => n.id !== node.id), node] })))} />
          <Item label={t('Send to back')} onSelect={run(() => edit((b) => ({ ...b, nodes: [node, ...b.nodes.filter((n) => n.id !== node.id)] })))} />
        </>
      )}
      <Item label={t('Delete')} danger onSelect={run(() => edit((b) => withoutNode(b, node.id)))} />
    </MenuFrame>
  );
}

export interface BoardMenuProps {
  at: MenuAt;
  t: T;
  close(): void;
  onAdd(kind: NodeKind): void;
  onReport(): void;
  onTasks(): void;
  onExport(): void;
  onReset(): void;
}

const ADD_ITEMS: readonly [NodeKind, string][] = [
  ['card', 'Card'],
  ['shape', 'Shape'],
  ['section', 'Section'],
  ['table', 'Table'],
  ['image', 'Image…'],
  ['note', 'Link to note…'],
];

export function BoardMenu({ at, t, close, onAdd, onReport, onTasks, onExport, onReset }: BoardMenuProps) {
  const run = (action: () => void) => () => {
    close();
    action();
  };
  return (
    <MenuFrame at={at} label={t('Whiteboard actions')}>
      <Group label={t('Add')}>
        {ADD_ITEMS.map(([kind, label]) => (
          <Item key={kind} label={t(label)} onSelect={run(() => onAdd(kind))} />
        ))}
      </Group>
      <button type="button" role="menuitem" className="canvas-menu-item" title={t('Every card and arrow as a text outline, to read, export or save as a note')} onClick={run(onReport)}>
        {t('Report: the board as text…')}
      </button>
      <Item label={t('Create tasks from cards…')} onSelect={run(onTasks)} />
      <Item label={t('Export')} onSelect={run(onExport)} />
      <Item label={t('Reset view')} onSelect={run(onReset)} />
    </MenuFrame>
  );
}
