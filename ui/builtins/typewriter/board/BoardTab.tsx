// The Board tab: the manuscript's scenes and beats as cards on a grid, in
// nested frames, under a timeline of markers, joined by arrows and linked to
// codex entries. Positions, frames and markers live in the manuscript's
// props; arrows and codex links are relations.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';

import { errorText } from '../../../common/errors';
import type { PluginContext, PluginObject } from '../../../plugins/corvane-plugin-api';
import { removeButtonPlace, type Point } from '../../whiteboard/board';
import { Group, Item, MenuFrame } from '../../whiteboard/menus';
import { RemoveConnection } from '../../whiteboard/remove_connection';
import { opener, sceneTitle, STATUS_LABELS, useStoreAction, type TabProps } from '../codex/CodexTab';
import { setKey } from '../../properties/fields';
import { listedEntries } from '../codex/codex_model';
import { CODEX_KINDS, KIND_COLOURS, kindOf, loadScenes, MANUSCRIPT_KEY, membersOf, mergeProps, readProps, relationsOf, typeName, type CodexKind, type WorldData } from '../codex/world';
import {
  addToFrame,
  arrowPath,
  BOARD_KEY,
  bandRect,
  canConnect,
  CARD_HEIGHT,
  CARD_WIDTH,
  cardRect,
  cardsInBand,
  cardsWithin,
  DRAG_START_PX,
  dragShift,
  firstFreePlace,
  frameBoxes,
  FRAMES_KEY,
  frameToJoin,
  groupIntoFrame,
  LEADS,
  markerX,
  MENTIONS,
  movedPlaces,
  newBoardId,
  nextMarker,
  placeCards,
  readFrames,
  readPositions,
  readTimeline,
  removeFromFrame,
  renameFrame,
  shownFrames,
  TIMELINE_KEY,
  ungroup,
  type Frame,
  type Lead,
  type Marker,
  type Positions,
} from './board_model';
import { BoardWriter } from './board_writer';
import './board.css';

type T = (text: string, values?: Record<string, unknown>) => string;

const COLOURS = ['red', 'amber', 'green', 'blue', 'violet'] as const;
const COLOUR_LABELS: Readonly<Record<string, string>> = { red: 'Red', amber: 'Amber', green: 'Green', blue: 'Blue', violet: 'Violet' };
const KIND_LABELS: Readonly<Record<CodexKind, string>> = { character: 'Characters', location: 'Locations', plotline: 'Plotlines', memo: 'Memos' };
const MAX_CHIPS = 3;
const NO_CHIPS: PluginObject[] = [];
const RELOAD_DELAY_MS = 120;
const WORLD_MARGIN = 400;
const REMOVE_HIDE_MS = 80;

interface BoardState {
  cards: PluginObject[];
  entries: PluginObject[];
  stored: Positions;
  frames: Frame[];
  markers: Marker[];
  leads: Lead[];
  mentions: Map<string, string[]>;
}

function worldData(context: PluginContext): WorldData {
  return context.data as unknown as WorldData;
}

async function loadBoard(context: PluginContext, manuscriptId: string): Promise<BoardState> {
  const data = worldData(context);
  const [manuscript, scenes, beats, entryLists] = await Promise.all([
    data.objects.get(manuscriptId),
    loadScenes(data, manuscriptId),
    membersOf(data, manuscriptId, 'beat'),
    Promise.all(CODEX_KINDS.map((kind) => membersOf(data, manuscriptId, kind))),
  ]);
  if (manuscript === null) {
    throw new Error('not_found');
  }
  const cards = [...scenes, ...beats.sort((a, b) => a.created_at - b.created_at || (a.id < b.id ? -1 : 1))];
  const cardIds = new Set(cards.map((card) => card.id));
  const entries = entryLists.flat();
  const entryIds = new Set(entries.map((entry) => entry.id));
  const relations = await relationsOf(data, [...cardIds]);
  const leads: Lead[] = [];
  const mentions = new Map<string, string[]>();
  for (const relation of relations) {
    if (relation.kind === LEADS && cardIds.has(relation.from_id) && cardIds.has(relation.to_id)) {
      leads.push({ from: relation.from_id, to: relation.to_id });
    } else if (relation.kind === MENTIONS && cardIds.has(relation.from_id) && entryIds.has(relation.to_id)) {
      mentions.set(relation.from_id, [...(mentions.get(relation.from_id) ?? []), relation.to_id]);
    }
  }
  const props = readProps(manuscript.props);
  return {
    cards,
    entries,
    stored: readPositions(props[BOARD_KEY]),
    frames: readFrames(props[FRAMES_KEY]),
    markers: readTimeline(props[TIMELINE_KEY]),
    leads,
    mentions,
  };
}

function cardTitle(card: PluginObject, t: T): string {
  return kindOf(card) === 'scene' ? sceneTitle(card, t) : card.title.trim() === '' ? t('New node') : card.title;
}

type Target = { kind: 'card' | 'frame' | 'marker'; id: string };

type Gesture =
  | { kind: 'drag'; target: Target; start: Point; origins: Map<string, Point>; moved: boolean; modifier: boolean; wasSelected: number }
  | { kind: 'band'; start: Point; base: Set<string>; moved: boolean; modifier: boolean }
  | { kind: 'arrow'; from: string; at: Point }
  | { kind: 'marker'; id: string; start: Point; from: number; moved: boolean };

type Renaming = { kind: 'card' | 'frame' | 'marker'; id: string } | null;

export default function BoardTab({ context, manuscriptId, openObject: open }: TabProps) {
  const openObject = opener(context, open);
  const t = useCallback<T>((text, values) => context.i18n.t(text, values), [context]);
  const data = worldData(context);
  const [board, setBoard] = useState<BoardState | null>(null);
  const boardRef = useRef<BoardState | null>(null);
  const [error, setError] = useState('');
  const [selection, setSelection] = useState<Set<string>>(() => new Set());
  const [shift, setShift] = useState<{ ids: Set<string>; by: Point } | null>(null);
  const [markerDrag, setMarkerDrag] = useState<{ id: string; x: number } | null>(null);
  const [band, setBand] = useState<{ a: Point; b: Point } | null>(null);
  const [arrow, setArrow] = useState<{ from: string; at: Point } | null>(null);
  const [hoverLead, setHoverLead] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<Renaming>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; target: Target } | null>(null);
  const gesture = useRef<Gesture | null>(null);
  const reloadWaiting = useRef(false);
  const worldRef = useRef<HTMLDivElement>(null);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const writer = useMemo(() => new BoardWriter(data, manuscriptId, setError), [data, manuscriptId]);

  const show = useCallback((next: BoardState) => {
    boardRef.current = next;
    setBoard(next);
  }, []);

  const reload = useCallback(async () => {
    if (gesture.current !== null) {
      reloadWaiting.current = true;
      return;
    }
    try {
      show(await loadBoard(context, manuscriptId));
    } catch (cause) {
      setError(errorText(cause));
    }
  }, [context, manuscriptId, show]);

  useEffect(() => {
    void reload();
    let timer: ReturnType<typeof setTimeout> | null = null;
    const later = () => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => void reload(), RELOAD_DELAY_MS);
    };
    const subscriptions = ['object.updated', 'object.created', 'object.trashed'].map((event) => context.events.on(event, later));
    return () => {
      if (timer !== null) clearTimeout(timer);
      subscriptions.forEach((subscription) => subscription.dispose());
    };
  }, [context, reload]);

  useEffect(() => {
    if (menu === null) {
      return undefined;
    }
    const close = (event: Event) => {
      if (event instanceof KeyboardEvent ? event.key === 'Escape' : !(event.target as Element).closest?.('.canvas-menu')) {
        setMenu(null);
      }
    };
    window.addEventListener('pointerdown', close, true);
    window.addEventListener('keydown', close, true);
    return () => {
      window.removeEventListener('pointerdown', close, true);
      window.removeEventListener('keydown', close, true);
    };
  }, [menu]);

  // Changes one of the three board keys on screen at once and queues its write.
  const change = useCallback(
    (key: typeof BOARD_KEY | typeof FRAMES_KEY | typeof TIMELINE_KEY, edit: (b: BoardState) => Partial<BoardState>) => {
      const current = boardRef.current;
      if (current === null) return;
      const next = { ...current, ...edit(current) };
      show(next);
      const value = key === BOARD_KEY ? next.stored : key === FRAMES_KEY ? next.frames : next.markers;
      void writer.write(key, value);
    },
    [show, writer],
  );

  const act = useStoreAction(reload, setError);

  const cardIds = useMemo(() => new Set(board?.cards.map((card) => card.id) ?? []), [board]);
  const basePlaces = useMemo(() => (board === null ? new Map<string, Point>() : placeCards([...cardIds], board.stored)), [board, cardIds]);
  const places = useMemo(() => {
    if (shift === null) return basePlaces;
    const out = new Map(basePlaces);
    for (const [id, p] of movedPlaces(shift.ids, basePlaces, shift.by)) out.set(id, p);
    return out;
  }, [basePlaces, shift]);
  const frames = useMemo(() => (board === null ? [] : shownFrames(board.frames, cardIds)), [board, cardIds]);
  const boxes = useMemo(() => frameBoxes(frames, places), [frames, places]);
  const chipsByCard = useMemo(() => {
    const entries = new Map(board?.entries.map((entry) => [entry.id, entry] as const) ?? []);
    const out = new Map<string, PluginObject[]>();
    for (const [id, mentioned] of board?.mentions ?? []) {
      out.set(
        id,
        mentioned.map((entryId) => entries.get(entryId)).filter((entry): entry is PluginObject => entry !== undefined),
      );
    }
    return out;
  }, [board]);
  // The cards get handlers that stay the same across draws (they call the
  // latest ones), so a drag redraws only the cards that move.
  const cardHandlers = useRef<Pick<CardProps, 'onPress' | 'onDot' | 'onMenu' | 'finishRename'> | null>(null);
  const stableHandlers = useMemo<Pick<CardProps, 'onPress' | 'onDot' | 'onMenu' | 'finishRename'>>(
    () => ({
      onPress: (event, target) => cardHandlers.current?.onPress(event, target),
      onDot: (event, id) => cardHandlers.current?.onDot(event, id),
      onMenu: (event, id) => cardHandlers.current?.onMenu(event, id),
      finishRename: (id, text) => cardHandlers.current?.finishRename(id, text),
    }),
    [],
  );

  if (board === null) {
    return (
      <div className="tw-board">
        {error === '' ? <p className="tw-board-muted">{t('Loading…')}</p> : <p className="tw-board-error" role="alert">{error}</p>}
      </div>
    );
  }

  const byId = new Map(board.cards.map((card) => [card.id, card] as const));

  const worldPoint = (event: { clientX: number; clientY: number }): Point => {
    const rect = worldRef.current?.getBoundingClientRect() ?? { left: 0, top: 0 };
    return { x: event.clientX - rect.left, y: event.clientY - rect.top };
  };

  const capture = (pointerId: number) => {
    try {
      worldRef.current?.setPointerCapture(pointerId);
    } catch {
      // The gesture still ends on the next pointer-up the board sees.
    }
  };

  const addNode = () =>
    act(async () => {
      const made = await data.objects.create({ type: typeName('beat'), title: 'New node', props: JSON.stringify({ [MANUSCRIPT_KEY]: manuscriptId }), parentId: manuscriptId });
      const current = boardRef.current!;
      const place = firstFreePlace(placeCards([...current.cards.map((card) => card.id)], current.stored).values());
      change(BOARD_KEY, (b) => ({ stored: { ...b.stored, [made.id]: place }, cards: [...b.cards, made] }));
      await writer.settled();
    });

  const addMarker = () => {
    const marker = nextMarker(board.markers, newBoardId('m'));
    change(TIMELINE_KEY, (b) => ({ markers: [...b.markers, marker] }));
    setRenaming({ kind: 'marker', id: marker.id });
  };

  const group = (ids: readonly string[]) => {
    const id = newBoardId('f');
    change(FRAMES_KEY, (b) => ({ frames: groupIntoFrame(b.frames, ids, id) }));
    setSelection(new Set([id]));
    setRenaming({ kind: 'frame', id });
  };

  // ---- pointer gestures ----

  const onPress = (event: ReactPointerEvent, target: Target) => {
    if (event.button !== 0 || renaming?.id === target.id) return;
    event.stopPropagation();
    event.preventDefault();
    setMenu(null);
    const modifier = event.shiftKey || event.ctrlKey || event.metaKey;
    let next = selection;
    if (modifier) {
      next = new Set(selection);
      if (next.has(target.id)) next.delete(target.id);
      else next.add(target.id);
    } else if (!selection.has(target.id)) {
      next = new Set([target.id]);
    }
    setSelection(next);
    const moving = cardsWithin(next.has(target.id) ? next : [target.id], boardRef.current!.frames, cardIds);
    const origins = new Map([...moving].map((id) => [id, basePlaces.get(id)!] as const));
    gesture.current = { kind: 'drag', target, start: { x: event.clientX, y: event.clientY }, origins, moved: false, modifier, wasSelected: next.size };
    capture(event.pointerId);
  };

  const onDot = (event: ReactPointerEvent, id: string) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    event.preventDefault();
    const at = worldPoint(event);
    gesture.current = { kind: 'arrow', from: id, at };
    setArrow({ from: id, at });
    capture(event.pointerId);
  };

  const onMarkerPress = (event: ReactPointerEvent, marker: Marker) => {
    if (event.button !== 0 || renaming?.id === marker.id) return;
    event.stopPropagation();
    gesture.current = { kind: 'marker', id: marker.id, start: { x: event.clientX, y: event.clientY }, from: marker.x, moved: false };
    capture(event.pointerId);
  };

  const onBackgroundPress = (event: ReactPointerEvent) => {
    if (event.button !== 0 || event.target !== event.currentTarget) return;
    setMenu(null);
    const modifier = event.shiftKey || event.ctrlKey || event.metaKey;
    gesture.current = { kind: 'band', start: worldPoint(event), base: modifier ? new Set(selection) : new Set(), moved: false, modifier };
    capture(event.pointerId);
  };

  const onMove = (event: ReactPointerEvent) => {
    const g = gesture.current;
    if (g === null) return;
    if (g.kind === 'drag') {
      const dx = event.clientX - g.start.x;
      const dy = event.clientY - g.start.y;
      if (!g.moved && Math.abs(dx) + Math.abs(dy) <= DRAG_START_PX) return;
      g.moved = true;
      setShift({ ids: new Set(g.origins.keys()), by: dragShift(dx, dy, g.origins.values()) });
    } else if (g.kind === 'band') {
      const at = worldPoint(event);
      if (!g.moved && Math.abs(at.x - g.start.x) + Math.abs(at.y - g.start.y) <= DRAG_START_PX) return;
      g.moved = true;
      setBand({ a: g.start, b: at });
      setSelection(new Set([...g.base, ...cardsInBand(bandRect(g.start, at), basePlaces)]));
    } else if (g.kind === 'arrow') {
      g.at = worldPoint(event);
      setArrow({ from: g.from, at: g.at });
    } else {
      const dx = event.clientX - g.start.x;
      if (!g.moved && Math.abs(dx) + Math.abs(event.clientY - g.start.y) <= DRAG_START_PX) return;
      g.moved = true;
      setMarkerDrag({ id: g.id, x: markerX(g.from, dx) });
    }
  };

  const onUp = (event: ReactPointerEvent) => {
    const g = gesture.current;
    gesture.current = null;
    if (g === null) return;
    if (g.kind === 'drag') endDrag(g, event);
    else if (g.kind === 'band') {
      setBand(null);
      if (!g.moved && !g.modifier) setSelection(new Set());
    } else if (g.kind === 'arrow') {
      setArrow(null);
      const over = document.elementsFromPoint?.(event.clientX, event.clientY) ?? [];
      const to = over.map((el) => el.closest<HTMLElement>('[data-card-id]')?.dataset.cardId).find((id) => id !== undefined && id !== g.from);
      if (to !== undefined && canConnect(g.from, to, boardRef.current!.leads)) {
        void act(() => data.relations.create(g.from, to, LEADS));
      }
    } else if (g.moved) {
      const x = markerX(g.from, event.clientX - g.start.x);
      setMarkerDrag(null);
      change(TIMELINE_KEY, (b) => ({ markers: b.markers.map((m) => (m.id === g.id ? { ...m, x } : m)) }));
    } else {
      setRenaming({ kind: 'marker', id: g.id });
    }
    if (reloadWaiting.current) {
      reloadWaiting.current = false;
      void reload();
    }
  };

  const endDrag = (g: Extract<Gesture, { kind: 'drag' }>, event: ReactPointerEvent) => {
    setShift(null);
    if (g.moved) {
      const by = dragShift(event.clientX - g.start.x, event.clientY - g.start.y, g.origins.values());
      const moved = movedPlaces(g.origins.keys(), basePlaces, by);
      const stored = { ...boardRef.current!.stored, ...Object.fromEntries(moved) };
      change(BOARD_KEY, () => ({ stored }));
      if (g.target.kind === 'card' && moved.size === 1) {
        const [[id, place]] = [...moved];
        const current = boardRef.current!;
        const shown = shownFrames(current.frames, cardIds);
        const join = frameToJoin(id, place, shown, frameBoxes(shown, new Map([...basePlaces, ...moved])));
        if (join !== null) {
          change(FRAMES_KEY, (b) => ({ frames: addToFrame(b.frames, [id], join) }));
        }
      }
      return;
    }
    if (g.modifier) return;
    if (g.wasSelected > 1) {
      setSelection(new Set([g.target.id]));
    } else if (g.target.kind === 'card') {
      const card = byId.get(g.target.id);
      if (card !== undefined && kindOf(card) === 'scene') openObject(card.id);
      else setRenaming({ kind: 'card', id: g.target.id });
    }
  };

  // ---- renaming ----

  const finishRename = (target: NonNullable<Renaming>, text: string | null) => {
    setRenaming(null);
    if (text === null) return;
    const trimmed = text.trim();
    if (target.kind === 'frame') {
      change(FRAMES_KEY, (b) => ({ frames: renameFrame(b.frames, target.id, trimmed) }));
    } else if (target.kind === 'marker') {
      change(TIMELINE_KEY, (b) => ({ markers: b.markers.map((m) => (m.id === target.id ? { ...m, label: trimmed === '' ? 'Marker' : trimmed } : m)) }));
    } else {
      const title = trimmed === '' ? 'New node' : trimmed;
      void act(async () => {
        for (let attempt = 1; ; attempt += 1) {
          const beat = await data.objects.get(target.id);
          if (beat === null || beat.title === title) return;
          try {
            return await data.objects.update(target.id, { title }, beat.updated_at);
          } catch (cause) {
            if (attempt >= 2 || !errorText(cause).includes('conflict')) throw cause;
          }
        }
      });
    }
  };

  cardHandlers.current = {
    onPress,
    onDot,
    onMenu: (event, id) => setMenu({ x: event.clientX, y: event.clientY, target: { kind: 'card', id } }),
    finishRename: (id, text) => finishRename({ kind: 'card', id }, text),
  };

  // ---- drawing ----

  const extent = [...places.values()].reduce((e, p) => ({ x: Math.max(e.x, p.x + CARD_WIDTH), y: Math.max(e.y, p.y + CARD_HEIGHT) }), { x: 0, y: 0 });
  const markerExtent = Math.max(0, ...board.markers.map((m) => m.x + 120));
  const width = Math.max(extent.x, markerExtent) + WORLD_MARGIN;
  const height = extent.y + WORLD_MARGIN;
  const leadPaths = board.leads
    .filter((lead) => places.has(lead.from) && places.has(lead.to))
    .map((lead) => ({ id: `${lead.from}>${lead.to}`, lead, path: arrowPath(places.get(lead.from)!, places.get(lead.to)!) }));
  const hovered = leadPaths.find((p) => p.id === hoverLead);
  const holder = (id: string) => board.frames.find((frame) => frame.members.includes(id));
  const several = (id: string) => selection.size > 1 && selection.has(id);
  const onLeadHover = (id: string | null) => {
    if (hideTimer.current !== null) clearTimeout(hideTimer.current);
    if (id !== null) setHoverLead(id);
    else hideTimer.current = setTimeout(() => setHoverLead(null), REMOVE_HIDE_MS);
  };

  return (
    <div className="tw-board">
      <div className="tw-board-toolbar">
        <button type="button" onClick={() => void addNode()}>
          {t('Add node')}
        </button>
        <button type="button" onClick={addMarker}>
          {t('Add timeline marker')}
        </button>
        <button type="button" disabled={selection.size < 2} onClick={() => group([...selection])}>
          {t('Group into frame')}
        </button>
        <span
          className="tw-board-hint"
          title={t("Drag a card to move it (snaps to a grid). Shift-click or drag the background to select several. Drag a dot on a card's edge onto another card to connect. Right-click for more.")}
        >
          {t('Drag to move · Shift-click to select · right-click for more')}
        </span>
      </div>
      {error !== '' && (
        <p className="tw-board-error" role="alert">
          {error}
        </p>
      )}
      {board.cards.length === 0 ? (
        <div className="tw-board-empty">
          <strong>{t('The board is empty')}</strong>
          <p>{t('Add a card, or write scenes in the Manuscript tab — they appear here by themselves.')}</p>
          <button type="button" onClick={() => void addNode()}>
            {t('Add node')}
          </button>
        </div>
      ) : null}
      <div className="tw-board-scroll">
        <div className="tw-timeline" style={{ width }}>
          {board.markers.map((marker) => (
            <div
              key={marker.id}
              className={marker.jump ? 'tw-marker is-jump' : 'tw-marker'}
              data-marker-id={marker.id}
              style={{ left: markerDrag?.id === marker.id ? markerDrag.x : marker.x }}
              onPointerDown={(event) => onMarkerPress(event, marker)}
              onPointerMove={onMove}
              onPointerUp={onUp}
              onContextMenu={(event) => {
                event.preventDefault();
                setMenu({ x: event.clientX, y: event.clientY, target: { kind: 'marker', id: marker.id } });
              }}
            >
              {renaming?.kind === 'marker' && renaming.id === marker.id ? (
                <RenameField label={t('Rename')} initial={marker.label} finish={(text) => finishRename(renaming, text)} />
              ) : (
                <span>
                  {marker.jump && <span className="tw-marker-jump">{'// '}</span>}
                  {marker.label}
                </span>
              )}
            </div>
          ))}
        </div>
        <div
          ref={worldRef}
          className="tw-board-world"
          style={{ width, height }}
          onPointerDown={onBackgroundPress}
          onPointerMove={onMove}
          onPointerUp={onUp}
          onPointerCancel={onUp}
          onContextMenu={(event) => event.target === event.currentTarget && event.preventDefault()}
        >
          {frames.map((frame) => {
            const box = boxes.get(frame.id);
            if (box === undefined) return null;
            return (
              <div
                key={frame.id}
                className={selection.has(frame.id) ? 'tw-frame is-selected' : 'tw-frame'}
                data-frame-id={frame.id}
                data-level={box.level}
                style={{ left: box.rect.x, top: box.rect.y, width: box.rect.width, height: box.rect.height }}
              >
                <div
                  className="tw-frame-title"
                  onPointerDown={(event) => onPress(event, { kind: 'frame', id: frame.id })}
                  onContextMenu={(event) => {
                    event.preventDefault();
                    setMenu({ x: event.clientX, y: event.clientY, target: { kind: 'frame', id: frame.id } });
                  }}
                >
                  {renaming?.kind === 'frame' && renaming.id === frame.id ? (
                    <RenameField label={t('Rename')} initial={frame.title} finish={(text) => finishRename(renaming, text)} />
                  ) : frame.title === '' ? (
                    t('Frame')
                  ) : (
                    frame.title
                  )}
                </div>
              </div>
            );
          })}
          <svg className="tw-board-arrows" width={width} height={height}>
            <defs>
              <marker id="tw-arrow-head" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="8" markerHeight="8" orient="auto-start-reverse">
                <path d="M0 0 L10 5 L0 10 z" className="wb-arrow-head" />
              </marker>
            </defs>
            {leadPaths.map(({ id, path, lead }) => {
              const d = path.map((p, i) => `${i === 0 ? 'M' : 'L'}${p.x} ${p.y}`).join(' ');
              return (
                <g key={id} className="tw-lead" data-from={lead.from} data-to={lead.to} onPointerEnter={() => onLeadHover(id)} onPointerLeave={() => onLeadHover(null)}>
                  <path className="wb-edge-hit" d={d} />
                  <path className="wb-edge-line" d={d} markerEnd="url(#tw-arrow-head)" />
                </g>
              );
            })}
            {arrow !== null && places.has(arrow.from) && (
              <line className="tw-arrow-preview" x1={places.get(arrow.from)!.x + CARD_WIDTH / 2} y1={places.get(arrow.from)!.y + CARD_HEIGHT / 2} x2={arrow.at.x} y2={arrow.at.y} />
            )}
            {band !== null && <rect className="tw-band" {...bandRect(band.a, band.b)} />}
          </svg>
          {board.cards.map((card) => (
            <Card
              key={card.id}
              card={card}
              place={places.get(card.id)!}
              selected={selection.has(card.id)}
              renaming={renaming?.kind === 'card' && renaming.id === card.id}
              chips={chipsByCard.get(card.id) ?? NO_CHIPS}
              t={t}
              {...stableHandlers}
            />
          ))}
          {hovered !== undefined && (
            <RemoveConnection
              label={t('Remove connection')}
              at={removeButtonPlace(
                hovered.path,
                leadPaths.filter((p) => p !== hovered).map((p) => p.path),
                [...places.values()].map(cardRect),
              )}
              onHover={(on) => onLeadHover(on ? hovered.id : null)}
              onRemove={() => {
                setHoverLead(null);
                void act(() => data.relations.delete(hovered.lead.from, hovered.lead.to, LEADS));
              }}
            />
          )}
        </div>
      </div>
      {menu !== null && boardMenu()}
    </div>
  );

  function boardMenu() {
    const { target } = menu!;
    const current = board!;
    const run = (action: () => void) => () => {
      setMenu(null);
      action();
    };
    const at = { x: menu!.x, y: menu!.y, world: null, nodeId: null };
    const card = target.kind === 'card' ? byId.get(target.id) : undefined;
    const kind = card === undefined ? target.kind : kindOf(card);
    const frame = holder(target.id);
    const marker = current.markers.find((m) => m.id === target.id);
    const joining = several(target.id) ? [...selection] : [target.id];
    const mentioned = new Set(current.mentions.get(target.id) ?? []);
    return (
      <MenuFrame at={at} label={t('Card actions')}>
        {kind === 'scene' && <Item label={t('Open')} onSelect={run(() => openObject(target.id))} />}
        {kind !== 'scene' && <Item label={t('Rename')} onSelect={run(() => setRenaming({ kind: target.kind, id: target.id }))} />}
        {marker !== undefined && (
          <Item
            label={t('Time jump')}
            checked={marker.jump}
            checkbox
            onSelect={run(() => change(TIMELINE_KEY, (b) => ({ markers: b.markers.map((m) => (m.id === marker.id ? { ...m, jump: !m.jump } : m)) })))}
          />
        )}
        {kind === 'beat' && card !== undefined && (
          <Group label={t('Colour')}>
            {[undefined, ...COLOURS].map((colour) => (
              <Item
                key={colour ?? 'none'}
                label={t(colour === undefined ? 'None' : COLOUR_LABELS[colour])}
                checked={readProps(card.props).colour === colour}
                onSelect={run(
                  () =>
                    void act(() =>
                      mergeProps(data, card.id, (props) => setKey(props, 'colour', colour)),
                    ),
                )}
              />
            ))}
          </Group>
        )}
        {card !== undefined && (
          <Group label={t('Link to Codex')}>
            {current.entries.length === 0 && <span className="canvas-menu-heading">{t('No Codex entries yet')}</span>}
            {CODEX_KINDS.map((k) => {
              const entries = listedEntries(
                current.entries.filter((entry) => kindOf(entry) === k),
                '',
              );
              return entries.length === 0 ? null : (
                <Group key={k} label={t(KIND_LABELS[k])}>
                  {entries.map((entry) => (
                    <Item
                      key={entry.id}
                      label={entry.title.trim() === '' ? t('Untitled') : entry.title}
                      checked={mentioned.has(entry.id)}
                      checkbox
                      onSelect={run(
                        () =>
                          void act(() => (mentioned.has(entry.id) ? data.relations.delete(card.id, entry.id, MENTIONS) : data.relations.create(card.id, entry.id, MENTIONS))),
                      )}
                    />
                  ))}
                </Group>
              );
            })}
          </Group>
        )}
        {card !== undefined && current.frames.some((f) => f.id !== frame?.id) && (
          <Group label={t('Add to frame')}>
            {shownFrames(current.frames, cardIds)
              .filter((f) => f.id !== frame?.id)
              .map((f) => (
                <Item key={f.id} label={f.title === '' ? t('Frame') : f.title} onSelect={run(() => change(FRAMES_KEY, (b) => ({ frames: addToFrame(b.frames, joining, f.id) })))} />
              ))}
          </Group>
        )}
        {target.kind !== 'marker' && several(target.id) && <Item label={t('Group into frame')} onSelect={run(() => group([...selection]))} />}
        {target.kind !== 'marker' && frame !== undefined && (
          <Item label={t('Remove from frame')} onSelect={run(() => change(FRAMES_KEY, (b) => ({ frames: removeFromFrame(b.frames, target.id) })))} />
        )}
        {target.kind === 'frame' && <Item label={t('Ungroup')} onSelect={run(() => change(FRAMES_KEY, (b) => ({ frames: ungroup(b.frames, target.id) })))} />}
        {kind === 'beat' && (
          <Item
            label={t('Delete')}
            danger
            onSelect={run(
              () =>
                void act(async () => {
                  await data.objects.trash(target.id);
                  change(BOARD_KEY, (b) => {
                    const stored = { ...b.stored };
                    delete stored[target.id];
                    return { stored };
                  });
                  await writer.settled();
                }),
            )}
          />
        )}
        {target.kind === 'marker' && <Item label={t('Delete')} danger onSelect={run(() => change(TIMELINE_KEY, (b) => ({ markers: b.markers.filter((m) => m.id !== target.id) })))} />}
      </MenuFrame>
    );
  }
}

function RenameField(props: { label: string; initial: string; finish(text: string | null): void }) {
  const done = useRef(false);
  const end = (text: string | null) => {
    if (!done.current) {
      done.current = true;
      props.finish(text);
    }
  };
  return (
    <input
      className="tw-rename"
      aria-label={props.label}
      defaultValue={props.initial}
      autoFocus
      onFocus={(event) => event.currentTarget.select()}
      onPointerDown={(event) => event.stopPropagation()}
      onKeyDown={(event) => {
        if (event.key === 'Enter') end(event.currentTarget.value);
        else if (event.key === 'Escape') end(null);
      }}
      onBlur={(event) => end(event.currentTarget.value)}
    />
  );
}

interface CardProps {
  card: PluginObject;
  place: Point;
  selected: boolean;
  renaming: boolean;
  chips: PluginObject[];
  t: T;
  onPress(event: ReactPointerEvent, target: Target): void;
  onDot(event: ReactPointerEvent, id: string): void;
  onMenu(event: React.MouseEvent, id: string): void;
  finishRename(id: string, text: string | null): void;
}

const Card = memo(function Card({ card, place, selected, renaming, chips, t, onPress, onDot, onMenu, finishRename }: CardProps) {
  const scene = kindOf(card) === 'scene';
  const props = readProps(card.props);
  const status = typeof props.status === 'string' && props.status in STATUS_LABELS ? props.status : 'idea';
  const colour = typeof props.colour === 'string' ? props.colour : undefined;
  return (
    <div
      className={['tw-card', selected ? 'is-selected' : '', !scene && colour !== undefined ? `wb-colour-${colour}` : ''].filter(Boolean).join(' ')}
      data-card-id={card.id}
      data-kind={scene ? 'scene' : 'beat'}
      data-colour={scene ? undefined : colour}
      style={{ left: place.x, top: place.y, width: CARD_WIDTH, height: CARD_HEIGHT }}
      onPointerDown={(event) => onPress(event, { kind: 'card', id: card.id })}
      onContextMenu={(event) => {
        event.preventDefault();
        onMenu(event, card.id);
      }}
    >
      <div className="tw-card-title">
        {scene && <span className="tw-status-dot" data-status={status} title={t(STATUS_LABELS[status])} />}
        {renaming ? <RenameField label={t('Rename')} initial={card.title} finish={(text) => finishRename(card.id, text)} /> : <span>{cardTitle(card, t)}</span>}
      </div>
      {chips.length > 0 && (
        <div className="tw-card-chips">
          {chips.slice(0, MAX_CHIPS).map((entry) => (
            <span key={entry.id} className="tw-chip" style={{ background: KIND_COLOURS[kindOf(entry) as CodexKind] }}>
              {entry.title.trim() === '' ? t('Untitled') : entry.title}
            </span>
          ))}
          {chips.length > MAX_CHIPS && <span className="tw-chip is-more">+{chips.length - MAX_CHIPS}</span>}
        </div>
      )}
      {(['top', 'right', 'bottom', 'left'] as const).map((side) => (
        <span key={side} className={`wb-dot wb-dot-${side}`} title={t('Drag onto another card to connect')} onPointerDown={(event) => onDot(event, card.id)} />
      ))}
    </div>
  );
});
