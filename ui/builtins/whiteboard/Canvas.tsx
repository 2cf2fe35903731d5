// The whiteboard canvas: loads the board (or a container's board), draws it
// and edits it with pointer gestures; every change goes to the saver.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';

import { errorText } from '../../common/errors';
import type { PluginContext, PluginObject } from '../../plugins/corvane-plugin-api';
import { registerQuitFlush } from '../../shell/quit';
import {
  clampZoom,
  connect,
  createNode,
  draggedIds,
  elbowPath,
  firstFreePlace,
  GRID_STEP,
  intersects,
  pathData,
  readBoard,
  removeButtonPlace,
  resizedSize,
  snapIndex,
  spanOf,
  snapWithIndex,
  toWorld,
  visibleWorld,
  ZOOM_STEP,
  type BoardDocument,
  type BoardNode,
  type NodeKind,
  type Point,
  type SnapIndex,
} from './board';
import { containerBoard, findContainerBoard, WHITEBOARD_TYPE } from './commands';
import { BoardMenu, NodeMenu, type MenuAt } from './menus';
import { CreateTasksDialog, LinkPicker, ReportDialog, exportBoard } from './dialogs';
import { RemoveConnection } from './remove_connection';
import { BoardSaver } from './saver';
import { typeSymbol } from './symbols';
import './whiteboard.css';

export interface CanvasProps {
  context: unknown;
  viewProps?: Record<string, unknown>;
  notifyChanged?: () => void;
}

type T = (text: string, values?: Record<string, unknown>) => string;

// A gesture in progress: panning, dragging nodes, resizing, or drawing an arrow.
type Gesture =
  | { kind: 'pan'; start: Point; from: Point }
  | { kind: 'drag'; id: string; ids: Set<string>; start: Point; origins: Map<string, Point>; moved: boolean; focusOnClick: HTMLElement | null; live: LiveDrag | null }
  | { kind: 'resize'; id: string; start: Point; from: { width: number; height: number } }
  | { kind: 'arrow'; from: string; at: Point };

const REMOVE_HIDE_MS = 80;
const CLICK_SLOP_PX = 4;

export default function WhiteboardCanvas({ context, viewProps, notifyChanged }: CanvasProps) {
  const api = context as PluginContext;
  const t = useCallback<T>((text, values) => api.i18n.t(text, values), [api]);
  const targetId = typeof viewProps?.initialContainerId === 'string' ? viewProps.initialContainerId : '';
  const asContainer = viewProps?.containerBoard === true;
  const [loaded, setLoaded] = useState<{ object: PluginObject | null } | { error: string } | null>(null);

  useEffect(() => {
    let live = true;
    setLoaded(null);
    // A container without a board yet shows an empty one; it is made at the
    // first change, so that looking at the tab leaves nothing behind.
    const load = async (): Promise<{ object: PluginObject | null } | { error: string }> => {
      if (asContainer) {
        return { object: await findContainerBoard(api.data, targetId) };
      }
      const object = await api.data.objects.get(targetId);
      return object !== null && object.type === WHITEBOARD_TYPE ? { object } : { error: t('Whiteboard not found.') };
    };
    load().then(
      (answer) => live && setLoaded(answer),
      (error: unknown) => live && setLoaded({ error: errorText(error) }),
    );
    return () => {
      live = false;
    };
    // The board to show depends on the target alone.
  }, [api, targetId, asContainer]);

  if (loaded === null) {
    return <p className="wb-loading">{t('Loading canvas…')}</p>;
  }
  if ('error' in loaded) {
    return (
      <p className="wb-error" role="alert">
        {loaded.error}
      </p>
    );
  }
  if (loaded.object === null) {
    const draft = unsavedContainerBoard(targetId);
    return <Board key={`container:${targetId}`} api={api} object={draft} t={t} notifyChanged={notifyChanged} ensure={() => containerBoard(api.data, targetId)} />;
  }
  return <Board key={loaded.object.id} api={api} object={loaded.object} t={t} notifyChanged={notifyChanged} />;
}

// The board a container shows before its board object exists.
function unsavedContainerBoard(containerId: string): PluginObject {
  return {
    id: '',
    type: WHITEBOARD_TYPE,
    title: 'Whiteboard',
    content: '',
    props: '{}',
    created_at: 0,
    updated_at: 0,
    archived_at: null,
    trashed_at: null,
    parent_id: containerId,
  };
}

function useLinkedTitles(api: PluginContext, board: BoardDocument): Map<string, PluginObject> {
  const [linked, setLinked] = useState(() => new Map<string, PluginObject>());
  const wanted = useMemo(
    () => [...new Set(board.nodes.map((n) => n.linkedObjectId).filter((id): id is string => id !== undefined))].sort().join('\n'),
    [board.nodes],
  );
  useEffect(() => {
    let live = true;
    const ids = wanted === '' ? [] : wanted.split('\n');
    void Promise.all(ids.map((id) => api.data.objects.get(id).catch(() => null))).then((objects) => {
      if (live) {
        setLinked(new Map(objects.filter((o): o is PluginObject => o !== null).map((o) => [o.id, o])));
      }
    });
    return () => {
      live = false;
    };
  }, [api, wanted]);
  return linked;
}

interface BoardProps {
  api: PluginContext;
  object: PluginObject;
  t: T;
  notifyChanged?: () => void;
  // Makes the board object at the first change, when there is none yet.
  ensure?: () => Promise<PluginObject>;
}

type Dialog = { kind: 'report' } | { kind: 'tasks' } | { kind: 'link'; nodeId: string | null; at: Point | null } | null;

function Board({ api, object, t, notifyChanged, ensure }: BoardProps) {
  const [board, setBoard] = useState<BoardDocument>(() => readBoard(object.content));
  const boardRef = useRef(board);
  const [title, setTitle] = useState(object.title);
  const [boardId, setBoardId] = useState(object.id);
  const [selected, setSelected] = useState<string | null>(null);
  const [saveError, setSaveError] = useState('');
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [connecting, setConnecting] = useState<string | null>(null);
  const guideX = useRef<SVGLineElement>(null);
  const guideY = useRef<SVGLineElement>(null);
  const [arrowPreview, setArrowPreview] = useState<{ from: string; at: Point } | null>(null);
  const [hoverEdge, setHoverEdge] = useState<string | null>(null);
  const [focusNode, setFocusNode] = useState<string | null>(null);
  const surfaceRef = useRef<HTMLDivElement>(null);
  const gesture = useRef<Gesture | null>(null);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const imageInput = useRef<HTMLInputElement>(null);
  const imageAt = useRef<Point | null>(null);
  const linked = useLinkedTitles(api, board);
  const [surfaceSize, setSurfaceSize] = useState(() => ({ width: window.innerWidth, height: window.innerHeight }));
  useEffect(() => {
    const surface = surfaceRef.current;
    if (surface === null || typeof ResizeObserver === 'undefined') {
      return undefined;
    }
    const observer = new ResizeObserver(([entry]) => setSurfaceSize({ width: entry.contentRect.width, height: entry.contentRect.height }));
    observer.observe(surface);
    return () => observer.disconnect();
  }, []);

  const saver = useMemo(
    () =>
      new BoardSaver(
        object.id === '' ? null : object.id,
        object.updated_at,
        api.data.objects,
        {
          created: (made) => setBoardId(made.id),
          saved: (saved) => {
            setTitle(saved.title);
            notifyChanged?.();
          },
          failed: setSaveError,
        },
        ensure,
      ),
    // One saver per board; the component is keyed by the board's id.
    [object.id],
  );

  useEffect(() => {
    const unregister = registerQuitFlush(() => saver.flush());
    return () => {
      unregister();
      saver.dispose();
      void saver.flush();
    };
  }, [saver]);

  // Follows the board's title for the report and export names.
  useEffect(() => {
    const subscription = api.events.on('workspace.changed', () => {
      if (boardId !== '') {
        void api.data.objects.get(boardId).then((fresh) => fresh !== null && setTitle(fresh.title), () => undefined);
      }
    });
    return () => subscription.dispose();
  }, [api, boardId]);

  const commit = useCallback(
    (next: BoardDocument) => {
      boardRef.current = next;
      setBoard(next);
      saver.change(next);
    },
    [saver],
  );
  const edit = useCallback((change: (current: BoardDocument) => BoardDocument) => commit(change(boardRef.current)), [commit]);
  const editNode = useCallback(
    (id: string, change: (node: BoardNode) => BoardNode) => edit((b) => ({ ...b, nodes: b.nodes.map((n) => (n.id === id ? change(n) : n)) })),
    [edit],
  );

  const onText = useCallback((id: string, text: string) => editNode(id, (n) => ({ ...n, text })), [editNode]);
  const onCell = useCallback(
    (id: string, row: number, column: number, text: string) =>
      editNode(id, (n) => ({ ...n, rows: (n.rows ?? [['']]).map((r, i) => (i === row ? r.map((c, j) => (j === column ? text : c)) : r)) })),
    [editNode],
  );
  const onOpen = useCallback((id: string) => void api.ui.openObject(id), [api]);
  const onFocused = useCallback(() => setFocusNode(null), []);
  const onEdgeHover = useCallback((id: string, on: boolean) => {
    if (hideTimer.current !== null) clearTimeout(hideTimer.current);
    if (on) setHoverEdge(id);
    else hideTimer.current = setTimeout(() => setHoverEdge(null), REMOVE_HIDE_MS);
  }, []);

  const worldAt = (clientX: number, clientY: number): Point => {
    const rect = surfaceRef.current?.getBoundingClientRect() ?? { left: 0, top: 0 };
    return toWorld({ x: clientX, y: clientY }, { x: rect.left, y: rect.top }, boardRef.current.viewport);
  };

  const addNode = (kind: NodeKind, at: Point | null, extra: Partial<BoardNode> = {}) => {
    const node = { ...createNode(kind), ...extra };
    const place = at === null ? firstFreePlace(boardRef.current.nodes, boardRef.current.viewport, node) : { x: at.x - node.width / 2, y: at.y - node.height / 2 };
    node.x = place.x;
    node.y = place.y;
    edit((b) => ({ ...b, nodes: [...b.nodes, node] }));
    setSelected(node.id);
    if (kind === 'card') {
      setFocusNode(node.id);
    }
    return node;
  };

  const setZoom = (zoom: number) => edit((b) => ({ ...b, viewport: { ...b.viewport, zoom: clampZoom(zoom) } }));

  const onSurfaceDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || event.target !== event.currentTarget) {
      return;
    }
    setSelected(null);
    setMenu(null);
    gesture.current = { kind: 'pan', start: { x: event.clientX, y: event.clientY }, from: { x: boardRef.current.viewport.x, y: boardRef.current.viewport.y } };
    capture(event.currentTarget, event.pointerId);
  };

  const onNodeDown = useCallback(
    (event: ReactPointerEvent<HTMLElement>, node: BoardNode) => {
      if (event.button !== 0) {
        return;
      }
      const target = event.target as HTMLElement;
      if (connecting !== null && connecting !== node.id) {
        event.preventDefault();
        edit((b) => connect(b, connecting, node.id));
        setConnecting(null);
        return;
      }
      setMenu(null);
      setSelected(node.id);
      const field = target.closest('textarea, input');
      if (target.closest('.wb-handle, .wb-dot, button, input[type="file"]') !== null || (field !== null && field === document.activeElement)) {
        return;
      }
      event.preventDefault();
      const nodes = boardRef.current.nodes;
      const ids = draggedIds(node, nodes);
      const origins = new Map(nodes.filter((n) => ids.has(n.id)).map((n) => [n.id, { x: n.x, y: n.y }] as const));
      gesture.current = { kind: 'drag', id: node.id, ids, start: { x: event.clientX, y: event.clientY }, origins, moved: false, focusOnClick: field as HTMLElement | null, live: null };
      capture(surfaceRef.current, event.pointerId);
    },
    [connecting, edit],
  );

  const onResizeDown = useCallback((event: ReactPointerEvent<HTMLElement>, node: BoardNode) => {
    event.stopPropagation();
    event.preventDefault();
    gesture.current = { kind: 'resize', id: node.id, start: { x: event.clientX, y: event.clientY }, from: { width: node.width, height: node.height } };
    capture(surfaceRef.current, event.pointerId);
  }, []);

  const onDotDown = useCallback((event: ReactPointerEvent<HTMLElement>, node: BoardNode) => {
    event.stopPropagation();
    event.preventDefault();
    const rect = surfaceRef.current?.getBoundingClientRect() ?? { left: 0, top: 0 };
    const at = toWorld({ x: event.clientX, y: event.clientY }, { x: rect.left, y: rect.top }, boardRef.current.viewport);
    gesture.current = { kind: 'arrow', from: node.id, at };
    setArrowPreview({ from: node.id, at });
    capture(surfaceRef.current, event.pointerId);
  }, []);

  const onMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const current = gesture.current;
    if (current === null) {
      return;
    }
    const zoom = boardRef.current.viewport.zoom;
    if (current.kind === 'pan') {
      const x = current.from.x + (event.clientX - current.start.x) / zoom;
      const y = current.from.y + (event.clientY - current.start.y) / zoom;
      edit((b) => ({ ...b, viewport: { ...b.viewport, x, y } }));
    } else if (current.kind === 'drag') {
      const dx = (event.clientX - current.start.x) / zoom;
      const dy = (event.clientY - current.start.y) / zoom;
      if (!current.moved && Math.hypot(event.clientX - current.start.x, event.clientY - current.start.y) < CLICK_SLOP_PX) {
        return;
      }
      current.moved = true;
      current.live ??= startLiveDrag(boardRef.current, current, surfaceRef.current, { x: guideX.current, y: guideY.current });
      moveLiveDrag(current.live, dx, dy);
    } else if (current.kind === 'resize') {
      const width = current.from.width + (event.clientX - current.start.x) / zoom;
      const height = current.from.height + (event.clientY - current.start.y) / zoom;
      editNode(current.id, (n) => ({ ...n, ...resizedSize(n, width, height) }));
    } else {
      current.at = worldAt(event.clientX, event.clientY);
      setArrowPreview({ from: current.from, at: current.at });
    }
  };

  const onUp = (event: ReactPointerEvent<HTMLDivElement>) => {
    const current = gesture.current;
    gesture.current = null;
    if (current?.kind === 'drag' && current.live !== null) {
      const placed = endLiveDrag(current.live);
      edit((b) => ({ ...b, nodes: b.nodes.map((n) => (placed.has(n.id) ? { ...n, ...placed.get(n.id) } : n)) }));
    }
    if (current?.kind === 'drag' && !current.moved && current.focusOnClick !== null) {
      const field = current.focusOnClick as HTMLTextAreaElement;
      field.focus();
      field.setSelectionRange?.(field.value.length, field.value.length);
    }
    if (current?.kind === 'arrow') {
      setArrowPreview(null);
      const over = document.elementsFromPoint?.(event.clientX, event.clientY) ?? [];
      const nodeElement = over.map((el) => el.closest<HTMLElement>('[data-node-id]')).find((el) => el !== null && el.dataset.nodeId !== current.from);
      const to = nodeElement?.dataset.nodeId;
      if (to !== undefined) {
        edit((b) => connect(b, current.from, to));
      }
    }
  };

  // Ctrl and the wheel zoom; the listener is not passive so the page itself does not zoom.
  useEffect(() => {
    const surface = surfaceRef.current;
    if (surface === null) {
      return undefined;
    }
    const onWheel = (event: WheelEvent) => {
      if (event.ctrlKey) {
        event.preventDefault();
        const zoom = boardRef.current.viewport.zoom + (event.deltaY < 0 ? ZOOM_STEP : -ZOOM_STEP);
        edit((b) => ({ ...b, viewport: { ...b.viewport, zoom: clampZoom(zoom) } }));
      }
    };
    surface.addEventListener('wheel', onWheel, { passive: false });
    return () => surface.removeEventListener('wheel', onWheel);
  }, [edit]);

  const onContextMenu = (event: React.MouseEvent<HTMLDivElement>) => {
    event.preventDefault();
    const nodeElement = (event.target as HTMLElement).closest<HTMLElement>('[data-node-id]');
    const nodeId = nodeElement?.dataset.nodeId ?? null;
    if (nodeId !== null) {
      setSelected(nodeId);
    }
    setMenu({ x: event.clientX, y: event.clientY, world: worldAt(event.clientX, event.clientY), nodeId });
  };

  useEffect(() => {
    if (menu === null) {
      return undefined;
    }
    const close = (event: Event) => {
      if (event instanceof KeyboardEvent && event.key !== 'Escape') {
        return;
      }
      if (event.type === 'pointerdown' && (event.target as HTMLElement).closest?.('.canvas-menu') !== null) {
        return;
      }
      setMenu(null);
    };
    window.addEventListener('keydown', close);
    window.addEventListener('pointerdown', close);
    return () => {
      window.removeEventListener('keydown', close);
      window.removeEventListener('pointerdown', close);
    };
  }, [menu]);

  const pickImage = (at: Point | null) => {
    imageAt.current = at;
    imageInput.current?.click();
  };

  const onImageFile = (file: File | undefined) => {
    if (file === undefined) {
      return;
    }
    const reader = new FileReader();
    reader.onload = () => {
      if (typeof reader.result === 'string') {
        addNode('image', imageAt.current, { imageUrl: reader.result, text: file.name });
      } else {
        api.ui.notice(t('Could not read that image.'));
      }
    };
    reader.onerror = () => api.ui.notice(t('Could not read that image.'));
    reader.readAsDataURL(file);
  };

  const { viewport } = board;
  const byId = useMemo(() => new Map(board.nodes.map((n) => [n.id, n] as const)), [board.nodes]);
  // Only what lies in (or near) the view is drawn: a move then costs the same
  // on a board of ten nodes or of thousands.
  const area = visibleWorld(viewport, surfaceSize);
  const shownNodes = board.nodes.filter((n) => n.id === selected || intersects(n, area));
  const shownEdges = board.edges.filter((edge) => {
    const from = byId.get(edge.from);
    const to = byId.get(edge.to);
    return from !== undefined && to !== undefined && intersects(spanOf(from, to), area);
  });
  const grid = GRID_STEP * viewport.zoom;
  const connectingHint = connecting !== null && (
    <p className="wb-hint" role="status">
      {t('Click any other card to draw an arrow to it, or right-click it again and choose "Connect to…" to cancel.')}
    </p>
  );

  return (
    <div className="wb-canvas" data-board-id={boardId} data-node-count={board.nodes.length}>
      <div className="wb-toolbar">
        <button type="button" className="nb-button" aria-label={t('Zoom out')} title={t('Zoom out')} onClick={() => setZoom(viewport.zoom - ZOOM_STEP)}>
          −
        </button>
        <span className="wb-zoom">{Math.round(viewport.zoom * 100)}%</span>
        <button type="button" className="nb-button" aria-label={t('Zoom in')} title={t('Zoom in')} onClick={() => setZoom(viewport.zoom + ZOOM_STEP)}>
          +
        </button>
        <button type="button" className="nb-button" onClick={() => edit((b) => ({ ...b, viewport: { x: 0, y: 0, zoom: 1 } }))}>
          {t('Reset view')}
        </button>
        <button
          type="button"
          className="nb-button"
          aria-label={t('More whiteboard actions')}
          title={t('More whiteboard actions')}
          onClick={(event) => {
            const r = event.currentTarget.getBoundingClientRect();
            setMenu({ x: r.left, y: r.bottom, world: null, nodeId: null });
          }}
        >
          ⋯
        </button>
      </div>
      {saveError !== '' && (
        <p className="wb-error" role="alert">
          {saveError}
        </p>
      )}
      {connectingHint}
      <div
        ref={surfaceRef}
        className="wb-surface"
        style={{ backgroundSize: `${grid}px ${grid}px`, backgroundPosition: `${viewport.x * viewport.zoom}px ${viewport.y * viewport.zoom}px` }}
        onPointerDown={onSurfaceDown}
        onPointerMove={onMove}
        onPointerUp={onUp}
        onPointerCancel={onUp}
        onContextMenu={onContextMenu}
      >
        <div className="wb-world" style={{ transform: `scale(${viewport.zoom}) translate(${viewport.x}px, ${viewport.y}px)` }}>
          <svg className="wb-edges" width="1" height="1">
            <defs>
              <marker id="wb-arrow-head" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="8" markerHeight="8" orient="auto-start-reverse">
                <path d="M0 0 L10 5 L0 10 z" className="wb-arrow-head" />
              </marker>
            </defs>
            {arrowPreview !== null && byId.get(arrowPreview.from) !== undefined && (
              <line
                className="wb-arrow-preview"
                x1={centre(byId.get(arrowPreview.from)!).x}
                y1={centre(byId.get(arrowPreview.from)!).y}
                x2={arrowPreview.at.x}
                y2={arrowPreview.at.y}
              />
            )}
            <line ref={guideX} className="wb-guide" x1={0} x2={0} y1={-100000} y2={100000} visibility="hidden" />
            <line ref={guideY} className="wb-guide" y1={0} y2={0} x1={-100000} x2={100000} visibility="hidden" />
          </svg>
          {shownEdges.map((edge) => (
            <Edge key={edge.id} id={edge.id} from={byId.get(edge.from)!} to={byId.get(edge.to)!} onHover={onEdgeHover} />
          ))}
          {shownNodes.map((node) => (
            <NodeView
              key={node.id}
              node={node}
              selected={node.id === selected}
              linked={node.linkedObjectId === undefined ? undefined : linked.get(node.linkedObjectId)}
              focus={focusNode === node.id}
              t={t}
              onDown={onNodeDown}
              onResize={onResizeDown}
              onDot={onDotDown}
              onText={onText}
              onCell={onCell}
              onOpen={onOpen}
              onFocused={onFocused}
            />
          ))}
          {hoverEdge !== null && (
            <RemoveButton
              board={board}
              edgeId={hoverEdge}
              label={t('Remove connection')}
              onHover={(on) => {
                if (hideTimer.current !== null) clearTimeout(hideTimer.current);
                if (!on) hideTimer.current = setTimeout(() => setHoverEdge(null), REMOVE_HIDE_MS);
              }}
              onRemove={() => {
                edit((b) => ({ ...b, edges: b.edges.filter((e) => e.id !== hoverEdge) }));
                setHoverEdge(null);
              }}
            />
          )}
        </div>
      </div>
      <input ref={imageInput} type="file" accept="image/*" hidden onChange={(event) => (onImageFile(event.target.files?.[0]), (event.target.value = ''))} />
      {menu !== null &&
        (menu.nodeId !== null && byId.get(menu.nodeId) !== undefined ? (
          <NodeMenu
            at={menu}
            node={byId.get(menu.nodeId)!}
            connecting={connecting === menu.nodeId}
            t={t}
            close={() => setMenu(null)}
            editNode={editNode}
            edit={edit}
            onConnect={(id) => setConnecting((c) => (c === id ? null : id))}
            onLink={(id) => setDialog({ kind: 'link', nodeId: id, at: null })}
          />
        ) : (
          <BoardMenu
            at={menu}
            t={t}
            close={() => setMenu(null)}
            onAdd={(kind) => {
              if (kind === 'image') pickImage(menu.world);
              else if (kind === 'note') setDialog({ kind: 'link', nodeId: null, at: menu.world });
              else addNode(kind, menu.world);
            }}
            onReport={() => setDialog({ kind: 'report' })}
            onTasks={() => setDialog({ kind: 'tasks' })}
            onExport={() => void exportBoard(api, t, title, boardRef.current)}
            onReset={() => edit((b) => ({ ...b, viewport: { x: 0, y: 0, zoom: 1 } }))}
          />
        ))}
      {dialogView()}
    </div>
  );

  function dialogView(): ReactNode {
    if (dialog === null) {
      return null;
    }
    const close = () => setDialog(null);
    switch (dialog.kind) {
      case 'report':
        return <ReportDialog api={api} t={t} title={title} boardId={boardId} board={board} linked={linked} close={close} />;
      case 'tasks':
        return (
          <CreateTasksDialog
            api={api}
            t={t}
            board={board}
            parentId={object.parent_id}
            boardId={boardId}
            selected={selected}
            close={close}
            linkCards={(links) => edit((b) => ({ ...b, nodes: b.nodes.map((n) => (links.has(n.id) ? { ...n, kind: 'note', linkedObjectId: links.get(n.id) } : n)) }))}
          />
        );
      case 'link':
        return (
          <LinkPicker
            api={api}
            t={t}
            boardId={boardId}
            close={close}
            pick={(picked) => {
              if (dialog.nodeId !== null) {
                editNode(dialog.nodeId, (n) => ({ ...n, kind: 'note', linkedObjectId: picked.id }));
              } else {
                const b = boardRef.current;
                addNode('note', dialog.at ?? { x: 80 - b.viewport.x + 100, y: 80 - b.viewport.y + 45 }, { linkedObjectId: picked.id });
              }
              close();
            }}
          />
        );
    }
  }
}

// Keeps a gesture's pointer events on the surface; a pointer the browser no
// longer knows (already released) is simply not captured.
function capture(element: Element | null, pointerId: number): void {
  try {
    element?.setPointerCapture(pointerId);
  } catch {
    // The gesture still ends on the next pointer-up the surface sees.
  }
}

function centre(node: BoardNode): Point {
  return { x: node.x + node.width / 2, y: node.y + node.height / 2 };
}

// A drag in progress moves the dragged nodes and their arrows on the page
// directly, so a move costs the same on a board of ten nodes or of
// thousands; the board document takes the new places when the drag ends.
interface LiveDrag {
  lead: BoardNode;
  origins: Map<string, Point>;
  places: Map<string, Point>;
  index: SnapIndex;
  elements: Map<string, HTMLElement>;
  edges: { from: BoardNode; to: BoardNode; paths: SVGPathElement[] }[];
  guides: { x: SVGLineElement | null; y: SVGLineElement | null };
}

function startLiveDrag(
  board: BoardDocument,
  drag: { id: string; ids: Set<string>; origins: Map<string, Point> },
  surface: HTMLElement | null,
  guides: { x: SVGLineElement | null; y: SVGLineElement | null },
): LiveDrag {
  const byId = new Map(board.nodes.map((n) => [n.id, n] as const));
  const elements = new Map<string, HTMLElement>();
  for (const id of drag.ids) {
    const element = surface?.querySelector<HTMLElement>(`[data-node-id="${CSS.escape(id)}"]`);
    if (element != null) elements.set(id, element);
  }
  const edges: LiveDrag['edges'] = [];
  for (const edge of board.edges) {
    const from = byId.get(edge.from);
    const to = byId.get(edge.to);
    if (from !== undefined && to !== undefined && (drag.ids.has(edge.from) || drag.ids.has(edge.to))) {
      const group = surface?.querySelector(`[data-edge-id="${CSS.escape(edge.id)}"]`);
      edges.push({ from, to, paths: group == null ? [] : [...group.querySelectorAll('path')] });
    }
  }
  return {
    lead: byId.get(drag.id)!,
    origins: drag.origins,
    places: new Map(drag.origins),
    index: snapIndex(board.nodes.filter((n) => !drag.ids.has(n.id))),
    elements,
    edges,
    guides,
  };
}

function showGuide(line: SVGLineElement | null, axis: 'x' | 'y', at: number | null): void {
  if (line === null) return;
  if (at === null) {
    line.setAttribute('visibility', 'hidden');
    return;
  }
  line.setAttribute(`${axis}1`, String(at));
  line.setAttribute(`${axis}2`, String(at));
  line.setAttribute('visibility', 'visible');
}

// One step of a drag: the dragged node snaps to the others, and every node
// carried with it moves by the same amount.
function moveLiveDrag(live: LiveDrag, dx: number, dy: number): void {
  const origin = live.origins.get(live.lead.id)!;
  const snapped = snapWithIndex(live.lead, origin.x + dx, origin.y + dy, live.index);
  showGuide(live.guides.x, 'x', snapped.guideX);
  showGuide(live.guides.y, 'y', snapped.guideY);
  const sx = snapped.x - origin.x;
  const sy = snapped.y - origin.y;
  // A shift by transform moves the node without laying out the board again.
  const shift = `translate(${sx}px, ${sy}px)`;
  for (const [id, from] of live.origins) {
    live.places.set(id, { x: from.x + sx, y: from.y + sy });
    const element = live.elements.get(id);
    if (element !== undefined) {
      element.style.transform = shift;
    }
  }
  const at = (node: BoardNode) => ({ ...node, ...live.places.get(node.id) });
  for (const edge of live.edges) {
    const d = pathData(elbowPath(at(edge.from), at(edge.to)));
    for (const path of edge.paths) path.setAttribute('d', d);
  }
}

// Puts the dragged nodes at their new places (as the board will draw them)
// and answers those places.
function endLiveDrag(live: LiveDrag): Map<string, Point> {
  showGuide(live.guides.x, 'x', null);
  showGuide(live.guides.y, 'y', null);
  for (const [id, element] of live.elements) {
    const place = live.places.get(id)!;
    element.style.transform = '';
    element.style.left = `${place.x}px`;
    element.style.top = `${place.y}px`;
  }
  return live.places;
}

// Each arrow is a drawing of its own, so moving one redraws only it.
const Edge = memo(function Edge(props: { id: string; from: BoardNode; to: BoardNode; onHover(id: string, on: boolean): void }) {
  const d = pathData(elbowPath(props.from, props.to));
  return (
    <svg className="wb-edge-drawing" width="1" height="1">
      <g className="wb-edge" data-edge-id={props.id} onPointerEnter={() => props.onHover(props.id, true)} onPointerLeave={() => props.onHover(props.id, false)}>
        <path className="wb-edge-hit" d={d} />
        <path className="wb-edge-line" d={d} markerEnd="url(#wb-arrow-head)" />
      </g>
    </svg>
  );
});

function RemoveButton(props: { board: BoardDocument; edgeId: string; label: string; onHover(on: boolean): void; onRemove(): void }) {
  const { board, edgeId } = props;
  const byId = new Map(board.nodes.map((n) => [n.id, n] as const));
  const pathOf = (from: string, to: string) => {
    const a = byId.get(from);
    const b = byId.get(to);
    return a === undefined || b === undefined ? null : elbowPath(a, b);
  };
  const edge = board.edges.find((e) => e.id === edgeId);
  const path = edge === undefined ? null : pathOf(edge.from, edge.to);
  if (path === null) {
    return null;
  }
  const others = board.edges.filter((e) => e.id !== edgeId).map((e) => pathOf(e.from, e.to)).filter((p): p is Point[] => p !== null);
  const place = removeButtonPlace(path, others, board.nodes.filter((n) => n.kind !== 'section'));
  return <RemoveConnection label={props.label} at={place} onHover={props.onHover} onRemove={props.onRemove} />;
}

interface NodeViewProps {
  node: BoardNode;
  selected: boolean;
  linked: PluginObject | undefined;
  focus: boolean;
  t: T;
  onDown(event: ReactPointerEvent<HTMLElement>, node: BoardNode): void;
  onResize(event: ReactPointerEvent<HTMLElement>, node: BoardNode): void;
  onDot(event: ReactPointerEvent<HTMLElement>, node: BoardNode): void;
  onText(id: string, text: string): void;
  onCell(id: string, row: number, column: number, text: string): void;
  onOpen(id: string): void;
  onFocused(): void;
}

const NodeView = memo(function NodeView(props: NodeViewProps) {
  const { node, selected, linked, t } = props;
  const field = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    if (props.focus) {
      field.current?.focus();
      props.onFocused();
    }
    // Focus once, when asked.
  }, [props.focus]);
  const classes = ['wb-node', `wb-${node.kind}`, node.color === undefined ? '' : `wb-colour-${node.color}`, node.kind === 'shape' ? `wb-form-${node.shape ?? 'rectangle'}` : '', selected ? 'is-selected' : '']
    .filter(Boolean)
    .join(' ');
  const leaveOnEscape = (event: React.KeyboardEvent<HTMLElement>) => {
    if (event.key === 'Escape') {
      (event.currentTarget as HTMLElement).blur();
    }
  };
  let body: ReactNode;
  switch (node.kind) {
    case 'card':
    case 'shape':
      body = (
        <textarea
          ref={field}
          className="wb-text"
          aria-label={node.kind === 'card' ? t('Card text') : t('Shape text')}
          value={node.text ?? ''}
          onChange={(event) => props.onText(node.id, event.target.value)}
          onKeyDown={leaveOnEscape}
        />
      );
      break;
    case 'section':
      body = (
        <input
          className="wb-section-label"
          aria-label={t('Section label')}
          value={node.text ?? ''}
          onChange={(event) => props.onText(node.id, event.target.value)}
          onKeyDown={leaveOnEscape}
        />
      );
      break;
    case 'table':
      body = (
        <table className="wb-table">
          <tbody>
            {(node.rows ?? [['']]).map((row, r) => (
              <tr key={r}>
                {row.map((cell, c) => (
                  <td key={c}>
                    <input aria-label={t('Cell')} value={cell} onChange={(event) => props.onCell(node.id, r, c, event.target.value)} onKeyDown={leaveOnEscape} />
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      );
      break;
    case 'image':
      body = node.imageUrl === undefined ? null : <img className="wb-image" src={node.imageUrl} alt={node.text ?? ''} draggable={false} />;
      break;
    case 'note':
      body = (
        <div className="wb-note-link" onDoubleClick={() => node.linkedObjectId !== undefined && props.onOpen(node.linkedObjectId)}>
          <span className="wb-note-symbol">{typeSymbol(linked?.type ?? '')}</span>
          <span className="wb-note-title">{linked === undefined ? (node.linkedObjectId ?? '') : linked.title === '' ? t('Untitled') : linked.title}</span>
          {linked !== undefined && <span className="wb-note-type">{linked.type}</span>}
        </div>
      );
      break;
  }
  return (
    <div
      className={classes}
      data-node-id={node.id}
      data-kind={node.kind}
      style={{ left: node.x, top: node.y, width: node.width, height: node.height }}
      onPointerDown={(event) => props.onDown(event, node)}
    >
      {body}
      {node.kind !== 'section' &&
        (['top', 'right', 'bottom', 'left'] as const).map((side) => (
          <span key={side} className={`wb-dot wb-dot-${side}`} aria-hidden="true" onPointerDown={(event) => props.onDot(event, node)} />
        ))}
      <span className={node.kind === 'section' ? 'wb-handle wb-grip' : 'wb-handle'} aria-hidden="true" onPointerDown={(event) => props.onResize(event, node)} />
    </div>
  );
});
