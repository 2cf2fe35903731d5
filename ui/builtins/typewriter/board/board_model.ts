// The manuscript board's rules, free of the page: where cards sit, what the
// nested frames enclose, how a drag moves and snaps, and the frame and
// connection edits. Frames come from the manuscript's props, which sync and
// agents also write, so every walk through frame members keeps a visited set.
import { elbowPath, type Point, type Rect } from '../../whiteboard/board';

export const CARD_WIDTH = 200;
export const CARD_HEIGHT = 56;
export const GRID_LEFT = 40;
export const GRID_TOP = 40;
export const GRID_STEP_X = 240;
export const GRID_STEP_Y = 104;
export const GRID_COLUMNS = 4;
export const SNAP_STEP = 20;
// A press turns into a drag past this many pixels (horizontal plus vertical).
export const DRAG_START_PX = 4;
export const FRAME_PAD = 10;
export const FRAME_PAD_PER_LEVEL = 8;
export const FRAME_TITLE_ROOM = 22;
export const MARKER_STEP = 160;
export const FIRST_MARKER_X = 40;

export const BOARD_KEY = 'tw.board';
export const FRAMES_KEY = 'tw.frames';
export const TIMELINE_KEY = 'tw.timeline';
export const LEADS = 'tw.leads';
export const MENTIONS = 'tw.mentions';

export type Positions = Record<string, Point>;

export interface Frame {
  id: string;
  title: string;
  members: string[];
}

export interface Marker {
  id: string;
  label: string;
  x: number;
  jump: boolean;
}

function record(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

function finite(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

// `tw.board`: card id → {x, y}; entries without two finite numbers are skipped.
export function readPositions(value: unknown): Positions {
  const out: Positions = {};
  for (const [id, place] of Object.entries(record(value) ?? {})) {
    const p = record(place);
    if (p !== null && finite(p.x) && finite(p.y)) {
      out[id] = { x: p.x, y: p.y };
    }
  }
  return out;
}

export function readFrames(value: unknown): Frame[] {
  if (!Array.isArray(value)) {
    return [];
  }
  const out: Frame[] = [];
  for (const item of value) {
    const frame = record(item);
    if (frame !== null && typeof frame.id === 'string' && Array.isArray(frame.members)) {
      out.push({
        id: frame.id,
        title: typeof frame.title === 'string' ? frame.title : '',
        members: frame.members.filter((member): member is string => typeof member === 'string'),
      });
    }
  }
  return out;
}

export function readTimeline(value: unknown): Marker[] {
  if (!Array.isArray(value)) {
    return [];
  }
  const out: Marker[] = [];
  for (const item of value) {
    const marker = record(item);
    if (marker !== null && typeof marker.id === 'string' && finite(marker.x)) {
      out.push({ id: marker.id, label: typeof marker.label === 'string' ? marker.label : '', x: marker.x, jump: marker.jump === true });
    }
  }
  return out;
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

// A frame ("f-") or marker ("m-") id: the prefix and 7 random base-36 characters.
export function newBoardId(prefix: 'f' | 'm', random: () => number = Math.random): string {
  let tail = '';
  for (let i = 0; i < 7; i += 1) {
    tail += BASE36[Math.floor(random() * 36) % 36];
  }
  return `${prefix}-${tail}`;
}

// ---- placing ----

function key(p: Point): string {
  return `${p.x},${p.y}`;
}

// The first place of the 4-column grid that no position in `taken` equals.
export function firstFreePlace(taken: Iterable<Point>): Point {
  const used = new Set<string>();
  for (const p of taken) {
    used.add(key(p));
  }
  for (let i = 0; ; i += 1) {
    const place = { x: GRID_LEFT + (i % GRID_COLUMNS) * GRID_STEP_X, y: GRID_TOP + Math.floor(i / GRID_COLUMNS) * GRID_STEP_Y };
    if (!used.has(key(place))) {
      return place;
    }
  }
}

// Where every card is drawn: its stored place, else (in card order) the
// first free grid place. Assigned places are not stored.
export function placeCards(cardIds: readonly string[], stored: Positions): Map<string, Point> {
  const places = new Map<string, Point>();
  const taken: Point[] = [];
  for (const id of cardIds) {
    if (stored[id] !== undefined) {
      places.set(id, stored[id]);
      taken.push(stored[id]);
    }
  }
  for (const id of cardIds) {
    if (!places.has(id)) {
      const place = firstFreePlace(taken);
      places.set(id, place);
      taken.push(place);
    }
  }
  return places;
}

export function cardRect(p: Point): Rect {
  return { x: p.x, y: p.y, width: CARD_WIDTH, height: CARD_HEIGHT };
}

// ---- frames ----

// The frames as drawn: members that are neither a card nor a shown frame are
// dropped, and frames left without members are hidden (repeated, so a frame
// holding only empty frames goes too).
export function shownFrames(frames: readonly Frame[], cardIds: ReadonlySet<string>): Frame[] {
  let current = frames.map((frame) => ({ ...frame, members: [...frame.members] }));
  for (;;) {
    const frameIds = new Set(current.map((frame) => frame.id));
    const next = current
      .map((frame) => ({ ...frame, members: frame.members.filter((m) => cardIds.has(m) || (frameIds.has(m) && m !== frame.id)) }))
      .filter((frame) => frame.members.length > 0);
    if (next.length === current.length && next.every((frame, i) => frame.members.length === current[i].members.length)) {
      return next;
    }
    current = next;
  }
}

export interface FrameBox {
  rect: Rect;
  level: number;
}

function span(rects: readonly Rect[]): Rect {
  const x = Math.min(...rects.map((r) => r.x));
  const y = Math.min(...rects.map((r) => r.y));
  const right = Math.max(...rects.map((r) => r.x + r.width));
  const bottom = Math.max(...rects.map((r) => r.y + r.height));
  return { x, y, width: right - x, height: bottom - y };
}

// Each frame's box and level: the box encloses its member cards and the
// boxes of its member frames, grown by 10 + 8 × level on every side and by
// 22 more at the top; the level is one more than its deepest member frame's
// (0 without any). A member frame met again on the walk (a loop) is left out.
export function frameBoxes(frames: readonly Frame[], places: ReadonlyMap<string, Point>): Map<string, FrameBox> {
  const byId = new Map(frames.map((frame) => [frame.id, frame] as const));
  const boxes = new Map<string, FrameBox | null>();
  const open = new Set<string>();
  const measure = (id: string): FrameBox | null => {
    if (boxes.has(id)) {
      return boxes.get(id)!;
    }
    const frame = byId.get(id);
    if (frame === undefined || open.has(id)) {
      return null;
    }
    open.add(id);
    const rects: Rect[] = [];
    let level = 0;
    for (const member of frame.members) {
      const place = places.get(member);
      if (place !== undefined) {
        rects.push(cardRect(place));
      } else if (byId.has(member)) {
        const inner = measure(member);
        if (inner !== null) {
          rects.push(inner.rect);
          level = Math.max(level, inner.level + 1);
        }
      }
    }
    open.delete(id);
    let box: FrameBox | null = null;
    if (rects.length > 0) {
      const around = span(rects);
      const pad = FRAME_PAD + FRAME_PAD_PER_LEVEL * level;
      box = {
        level,
        rect: { x: around.x - pad, y: around.y - pad - FRAME_TITLE_ROOM, width: around.width + 2 * pad, height: around.height + 2 * pad + FRAME_TITLE_ROOM },
      };
    }
    boxes.set(id, box);
    return box;
  };
  const out = new Map<string, FrameBox>();
  for (const frame of frames) {
    const box = measure(frame.id);
    if (box !== null) {
      out.set(frame.id, box);
    }
  }
  return out;
}

// The cards `ids` stand for: cards themselves, and for frames every card
// inside them, nested frames included.
export function cardsWithin(ids: Iterable<string>, frames: readonly Frame[], cardIds: ReadonlySet<string>): Set<string> {
  const byId = new Map(frames.map((frame) => [frame.id, frame] as const));
  const cards = new Set<string>();
  const visited = new Set<string>();
  const stack = [...ids];
  while (stack.length > 0) {
    const id = stack.pop()!;
    if (cardIds.has(id)) {
      cards.add(id);
    } else if (!visited.has(id)) {
      visited.add(id);
      stack.push(...(byId.get(id)?.members ?? []));
    }
  }
  return cards;
}

// The frames holding `id`, directly or through frames inside them.
export function framesAround(id: string, frames: readonly Frame[]): Set<string> {
  const around = new Set<string>();
  const stack = [id];
  while (stack.length > 0) {
    const inner = stack.pop()!;
    for (const frame of frames) {
      if (frame.members.includes(inner) && !around.has(frame.id)) {
        around.add(frame.id);
        stack.push(frame.id);
      }
    }
  }
  return around;
}

// The frame a single dropped card joins: the smallest frame whose box holds
// the card's centre and that does not already hold the card; null when none.
export function frameToJoin(cardId: string, place: Point, frames: readonly Frame[], boxes: ReadonlyMap<string, FrameBox>): string | null {
  const around = framesAround(cardId, frames);
  const cx = place.x + CARD_WIDTH / 2;
  const cy = place.y + CARD_HEIGHT / 2;
  let best: { id: string; area: number } | null = null;
  for (const frame of frames) {
    const box = boxes.get(frame.id);
    if (box === undefined || around.has(frame.id) || frame.id === cardId) {
      continue;
    }
    const r = box.rect;
    if (cx >= r.x && cx <= r.x + r.width && cy >= r.y && cy <= r.y + r.height) {
      const area = r.width * r.height;
      if (best === null || area < best.area) {
        best = { id: frame.id, area };
      }
    }
  }
  return best?.id ?? null;
}

function without(frames: readonly Frame[], ids: ReadonlySet<string>): Frame[] {
  return frames.map((frame) => ({ ...frame, members: frame.members.filter((m) => !ids.has(m)) }));
}

// Drops the frames left without members, and their ids from other frames,
// until none is empty.
function dropEmpty(frames: Frame[]): Frame[] {
  let current = frames;
  for (;;) {
    const empty = new Set(current.filter((frame) => frame.members.length === 0).map((frame) => frame.id));
    if (empty.size === 0) {
      return current;
    }
    current = without(
      current.filter((frame) => !empty.has(frame.id)),
      empty,
    );
  }
}

// `ids` leave every other frame and form a new frame titled "Frame".
export function groupIntoFrame(frames: readonly Frame[], ids: readonly string[], frameId: string): Frame[] {
  const moving = new Set(ids);
  return [...dropEmpty(without(frames, moving)), { id: frameId, title: 'Frame', members: [...moving] }];
}

// `ids` leave their frames and join `frameId` (a frame never joins itself or
// a frame inside it).
export function addToFrame(frames: readonly Frame[], ids: readonly string[], frameId: string): Frame[] {
  const inside = cardsWithinFrames(ids, frames);
  const moving = new Set(ids.filter((id) => id !== frameId && !inside.has(frameId)));
  if (moving.size === 0) {
    return frames.map((frame) => ({ ...frame }));
  }
  const left = without(frames, moving);
  return dropEmpty(left.map((frame) => (frame.id === frameId ? { ...frame, members: [...frame.members, ...moving] } : frame)));
}

// The frames nested inside `ids` (walked with a visited set).
function cardsWithinFrames(ids: readonly string[], frames: readonly Frame[]): Set<string> {
  const byId = new Map(frames.map((frame) => [frame.id, frame] as const));
  const inside = new Set<string>();
  const stack = ids.flatMap((id) => byId.get(id)?.members ?? []);
  while (stack.length > 0) {
    const id = stack.pop()!;
    if (byId.has(id) && !inside.has(id)) {
      inside.add(id);
      stack.push(...byId.get(id)!.members);
    }
  }
  return inside;
}

// `id` leaves every frame; frames left empty disappear.
export function removeFromFrame(frames: readonly Frame[], id: string): Frame[] {
  return dropEmpty(without(frames, new Set([id])));
}

// The frame goes; its members take its place in the frames that held it.
export function ungroup(frames: readonly Frame[], frameId: string): Frame[] {
  const gone = frames.find((frame) => frame.id === frameId);
  if (gone === undefined) {
    return frames.map((frame) => ({ ...frame }));
  }
  const out: Frame[] = [];
  for (const frame of frames) {
    if (frame.id === frameId) {
      continue;
    }
    if (!frame.members.includes(frameId)) {
      out.push({ ...frame, members: [...frame.members] });
      continue;
    }
    const members: string[] = [];
    for (const member of frame.members) {
      for (const id of member === frameId ? gone.members : [member]) {
        if (id !== frame.id && id !== frameId && !members.includes(id)) {
          members.push(id);
        }
      }
    }
    out.push({ ...frame, members });
  }
  return dropEmpty(out);
}

export function renameFrame(frames: readonly Frame[], frameId: string, title: string): Frame[] {
  const trimmed = title.trim();
  return frames.map((frame) => (frame.id === frameId ? { ...frame, title: trimmed === '' ? 'Frame' : trimmed } : frame));
}

// ---- moving ----

export function snap(value: number): number {
  return Math.round(value / SNAP_STEP) * SNAP_STEP;
}

// The movement of a drag of the cards at `from`: snapped to the 20-pixel
// grid and stopped where the leftmost card reaches x = 0 or the topmost y = 0
// (cards already past an edge move no further that way).
export function dragShift(dx: number, dy: number, from: Iterable<Point>): Point {
  let minX = Infinity;
  let minY = Infinity;
  for (const p of from) {
    minX = Math.min(minX, p.x);
    minY = Math.min(minY, p.y);
  }
  const sx = snap(dx);
  const sy = snap(dy);
  return {
    x: minX === Infinity ? sx : Math.max(sx, Math.min(0, -minX)),
    y: minY === Infinity ? sy : Math.max(sy, Math.min(0, -minY)),
  };
}

export function movedPlaces(ids: Iterable<string>, places: ReadonlyMap<string, Point>, shift: Point): Map<string, Point> {
  const out = new Map<string, Point>();
  for (const id of ids) {
    const p = places.get(id);
    if (p !== undefined) {
      out.set(id, { x: p.x + shift.x, y: p.y + shift.y });
    }
  }
  return out;
}

export function markerX(from: number, dx: number): number {
  return Math.max(0, snap(from + dx));
}

// ---- timeline ----

export function nextMarker(markers: readonly Marker[], id: string): Marker {
  const x = markers.length === 0 ? FIRST_MARKER_X : Math.max(...markers.map((m) => m.x)) + MARKER_STEP;
  return { id, label: `Day ${markers.length + 1}`, x, jump: false };
}

// ---- arrows ----

export interface Lead {
  from: string;
  to: string;
}

// Whether an arrow from `from` to `to` may be made: never to itself, never
// a second one in the same direction.
export function canConnect(from: string, to: string, leads: readonly Lead[]): boolean {
  return from !== to && !leads.some((lead) => lead.from === from && lead.to === to);
}

// The elbow line between two cards: vertical first when the vertical gap
// less the card height exceeds the horizontal gap less the card width.
export function arrowPath(a: Point, b: Point): Point[] {
  const vertical = Math.abs(b.y - a.y) - CARD_HEIGHT > Math.abs(b.x - a.x) - CARD_WIDTH;
  return elbowPath(cardRect(a), cardRect(b), vertical);
}

// ---- selection ----

export function bandRect(a: Point, b: Point): Rect {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(a.x - b.x), height: Math.abs(a.y - b.y) };
}

// The cards a band touches.
export function cardsInBand(band: Rect, places: ReadonlyMap<string, Point>): string[] {
  const out: string[] = [];
  for (const [id, p] of places) {
    if (p.x <= band.x + band.width && band.x <= p.x + CARD_WIDTH && p.y <= band.y + band.height && band.y <= p.y + CARD_HEIGHT) {
      out.push(id);
    }
  }
  return out;
}
