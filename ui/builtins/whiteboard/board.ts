// The board document and the geometry the canvas runs on, kept free of the
// page so the typewriter's board and the benchmark can use the same pieces.

export type NodeKind = 'card' | 'shape' | 'section' | 'table' | 'image' | 'note';
export type NodeColour = 'red' | 'amber' | 'green' | 'blue' | 'violet';
export type ShapeForm = 'rectangle' | 'rounded' | 'ellipse' | 'diamond';

export interface BoardNode {
  id: string;
  kind: NodeKind;
  x: number;
  y: number;
  width: number;
  height: number;
  text?: string;
  color?: NodeColour;
  shape?: ShapeForm;
  rows?: string[][];
  imageUrl?: string;
  linkedObjectId?: string;
}

export interface BoardEdge {
  id: string;
  from: string;
  to: string;
}

export interface Viewport {
  x: number;
  y: number;
  zoom: number;
}

export interface BoardDocument {
  version: 1;
  nodes: BoardNode[];
  edges: BoardEdge[];
  viewport: Viewport;
}

export interface Point {
  x: number;
  y: number;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const NODE_KINDS: readonly NodeKind[] = ['card', 'shape', 'section', 'table', 'image', 'note'];
export const COLOURS: readonly NodeColour[] = ['red', 'amber', 'green', 'blue', 'violet'];
export const SHAPE_FORMS: readonly ShapeForm[] = ['rectangle', 'rounded', 'ellipse', 'diamond'];

// Boards written before colours had names hold these fills.
const LEGACY_COLOURS: Readonly<Record<string, NodeColour>> = {
  '#e3d5b8': 'amber',
  '#cfe0d2': 'green',
  '#cddbe8': 'blue',
  '#e4cdc9': 'red',
  '#d9d2e3': 'violet',
};

export const GRID_STEP = 24;
export const PLACE_GAP = 24;
export const SNAP_DISTANCE = 6;
export const MIN_WIDTH = 120;
export const MIN_HEIGHT = 70;
export const ZOOM_MIN = 0.4;
export const ZOOM_MAX = 2;
export const ZOOM_STEP = 0.1;
export const TABLE_ROW_HEIGHT = 30;
export const TABLE_HEAD = 18;

export function emptyBoard(): BoardDocument {
  return { version: 1, nodes: [], edges: [], viewport: { x: 0, y: 0, zoom: 1 } };
}

function record(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

function finite(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

export function colourOf(value: unknown): NodeColour | undefined {
  if (typeof value !== 'string') {
    return undefined;
  }
  const lower = value.trim().toLowerCase();
  return (COLOURS as readonly string[]).includes(lower) ? (lower as NodeColour) : LEGACY_COLOURS[lower];
}

function readNode(value: unknown): BoardNode | null {
  const raw = record(value);
  if (raw === null || typeof raw.id !== 'string' || !(NODE_KINDS as readonly unknown[]).includes(raw.kind)) {
    return null;
  }
  const node: BoardNode = {
    id: raw.id,
    kind: raw.kind as NodeKind,
    x: finite(raw.x, 0),
    y: finite(raw.y, 0),
    width: finite(raw.width, MIN_WIDTH),
    height: finite(raw.height, MIN_HEIGHT),
  };
  if (typeof raw.text === 'string') node.text = raw.text;
  const colour = colourOf(raw.color);
  if (colour !== undefined) node.color = colour;
  if ((SHAPE_FORMS as readonly unknown[]).includes(raw.shape)) node.shape = raw.shape as ShapeForm;
  if (Array.isArray(raw.rows)) {
    const rows = raw.rows.filter(Array.isArray).map((row: unknown[]) => row.map((cell) => (typeof cell === 'string' ? cell : String(cell ?? ''))));
    node.rows = rows.length > 0 ? rows : [['']];
  }
  if (typeof raw.imageUrl === 'string') node.imageUrl = raw.imageUrl;
  if (typeof raw.linkedObjectId === 'string') node.linkedObjectId = raw.linkedObjectId;
  return node;
}

// The board a parsed value holds, or null when it is no version-1 board
// (missing viewport keys take the empty board's).
export function normaliseBoard(value: unknown): BoardDocument | null {
  const raw = record(value);
  if (raw === null || raw.version !== 1 || !Array.isArray(raw.nodes) || !Array.isArray(raw.edges)) {
    return null;
  }
  const nodes = raw.nodes.map(readNode).filter((node): node is BoardNode => node !== null);
  const ids = new Set(nodes.map((node) => node.id));
  const edges: BoardEdge[] = [];
  for (const item of raw.edges) {
    const edge = record(item);
    if (edge !== null && typeof edge.id === 'string' && typeof edge.from === 'string' && typeof edge.to === 'string' && ids.has(edge.from) && ids.has(edge.to)) {
      edges.push({ id: edge.id, from: edge.from, to: edge.to });
    }
  }
  const view = record(raw.viewport) ?? {};
  const zoom = finite(view.zoom, 1);
  return {
    version: 1,
    nodes,
    edges,
    viewport: { x: finite(view.x, 0), y: finite(view.y, 0), zoom: zoom > 0 ? clampZoom(zoom) : 1 },
  };
}

function parsed(content: string): unknown {
  try {
    return JSON.parse(content);
  } catch {
    return null;
  }
}

// Stored content as a board: anything that is not one reads as the empty board.
export function readBoard(content: string): BoardDocument {
  return normaliseBoard(parsed(content)) ?? emptyBoard();
}

// Whether stored content holds a board (so a line-document editor must not take it).
export function isBoardContent(content: string): boolean {
  return normaliseBoard(parsed(content)) !== null;
}

// ---- ids and new nodes ----

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

export function newId(prefix: 'node' | 'edge', now: number = Date.now(), random: () => number = Math.random): string {
  let tail = '';
  for (let i = 0; i < 5; i += 1) {
    tail += BASE36[Math.floor(random() * 36) % 36];
  }
  return `${prefix}_${now.toString(36)}_${tail}`;
}

export function tableHeight(rows: readonly (readonly string[])[]): number {
  return TABLE_HEAD + TABLE_ROW_HEIGHT * rows.length;
}

// A node of `kind` at the world origin with the kind's size and text.
export function createNode(kind: NodeKind, id: string = newId('node')): BoardNode {
  switch (kind) {
    case 'card':
      return { id, kind, x: 0, y: 0, width: 220, height: 140, text: '' };
    case 'shape':
      return { id, kind, x: 0, y: 0, width: 180, height: 120, shape: 'rectangle', text: '' };
    case 'section':
      return { id, kind, x: 0, y: 0, width: 480, height: 300, text: 'New section' };
    case 'table': {
      const rows = [
        ['Column A', 'Column B'],
        ['', ''],
      ];
      return { id, kind, x: 0, y: 0, width: 320, height: tableHeight(rows), rows };
    }
    case 'image':
      return { id, kind, x: 0, y: 0, width: 260, height: 190, text: '' };
    case 'note':
      return { id, kind, x: 0, y: 0, width: 200, height: 90 };
  }
}

function gapBetween(a: Rect, b: Rect): number {
  const dx = Math.max(b.x - (a.x + a.width), a.x - (b.x + b.width), 0);
  const dy = Math.max(b.y - (a.y + a.height), a.y - (b.y + b.height), 0);
  return Math.max(dx, dy);
}

function fitsFreely(place: Rect, nodes: readonly BoardNode[]): boolean {
  return nodes.every((node) => node.kind === 'section' || gapBetween(place, node) >= PLACE_GAP);
}

// Where a node of `size` goes when no point was asked for: the first of 200
// places in rows of four from the view's corner that keeps a 24-unit gap to
// every node but sections; the corner itself when all are taken.
export function firstFreePlace(nodes: readonly BoardNode[], viewport: Viewport, size: { width: number; height: number }): Point {
  const start = { x: 40 - viewport.x, y: 40 - viewport.y };
  for (let i = 0; i < 200; i += 1) {
    const place = {
      x: start.x + (i % 4) * (size.width + PLACE_GAP),
      y: start.y + Math.floor(i / 4) * (size.height + PLACE_GAP),
      width: size.width,
      height: size.height,
    };
    if (fitsFreely(place, nodes)) {
      return { x: place.x, y: place.y };
    }
  }
  return start;
}

// ---- view ----

export function clampZoom(zoom: number): number {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Math.round(zoom * 10) / 10));
}

export function toWorld(pointer: Point, corner: Point, viewport: Viewport): Point {
  return { x: (pointer.x - corner.x) / viewport.zoom - viewport.x, y: (pointer.y - corner.y) / viewport.zoom - viewport.y };
}

// ---- dragging ----

export function containsWhole(outer: Rect, inner: Rect): boolean {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;
}

// The ids a drag of `node` moves: the node, and for a section every node
// lying entirely inside it.
export function draggedIds(node: BoardNode, nodes: readonly BoardNode[]): Set<string> {
  const ids = new Set([node.id]);
  if (node.kind === 'section') {
    for (const other of nodes) {
      if (other.id !== node.id && containsWhole(node, other)) {
        ids.add(other.id);
      }
    }
  }
  return ids;
}

export interface SnapResult {
  x: number;
  y: number;
  // The world coordinate of the vertical and horizontal guide, when snapped.
  guideX: number | null;
  guideY: number | null;
}

function anchors(start: number, size: number): [number, number, number] {
  return [start, start + size / 2, start + size];
}

// The lines a dragged node may snap to, sorted per axis: the left edges,
// centres and right edges (x) and the tops, middles and bottoms (y) of the
// nodes that stay put. Built once per drag; each move then searches it.
export interface SnapIndex {
  xs: Float64Array;
  ys: Float64Array;
}

export function snapIndex(others: readonly Rect[]): SnapIndex {
  const xs = new Float64Array(others.length * 3);
  const ys = new Float64Array(others.length * 3);
  others.forEach((other, i) => {
    xs.set(anchors(other.x, other.width), i * 3);
    ys.set(anchors(other.y, other.height), i * 3);
  });
  return { xs: xs.sort(), ys: ys.sort() };
}

// The line of `sorted` nearest to `value`, or null when there is none.
function nearest(sorted: Float64Array, value: number): number | null {
  let low = 0;
  let high = sorted.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (sorted[middle] < value) low = middle + 1;
    else high = middle;
  }
  const above = low < sorted.length ? sorted[low] : null;
  const below = low > 0 ? sorted[low - 1] : null;
  if (above === null) return below;
  if (below === null) return above;
  return value - below <= above - value ? below : above;
}

// The smallest shift within SNAP_DISTANCE that puts one of `own` on a line.
function bestShift(own: readonly number[], lines: Float64Array): { shift: number; guide: number } | null {
  let best: { shift: number; guide: number } | null = null;
  for (const mine of own) {
    const target = nearest(lines, mine);
    if (target === null) continue;
    const shift = target - mine;
    if (Math.abs(shift) <= SNAP_DISTANCE && (best === null || Math.abs(shift) < Math.abs(best.shift))) {
      best = { shift, guide: target };
    }
  }
  return best;
}

export function snapWithIndex(node: Rect, x: number, y: number, index: SnapIndex): SnapResult {
  const sx = bestShift(anchors(x, node.width), index.xs);
  const sy = bestShift(anchors(y, node.height), index.ys);
  return { x: x + (sx?.shift ?? 0), y: y + (sy?.shift ?? 0), guideX: sx?.guide ?? null, guideY: sy?.guide ?? null };
}

// Where a dragged node lands when it is asked to go to (x, y): each axis
// snaps its edges and centre to the nearest matching line of another node
// within 6 units. `others` leaves out everything that moves with it.
export function snapPosition(node: Rect, x: number, y: number, others: readonly Rect[]): SnapResult {
  return snapWithIndex(node, x, y, snapIndex(others));
}

export function resizedSize(node: BoardNode, width: number, height: number): { width: number; height: number } {
  const w = Math.max(MIN_WIDTH, width);
  return node.kind === 'table' ? { width: w, height: tableHeight(node.rows ?? [['']]) } : { width: w, height: Math.max(MIN_HEIGHT, height) };
}

// ---- arrows ----

export function centreOf(rect: Rect): Point {
  return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
}

// The elbow path of an arrow from `a` to `b`: out of the side facing the
// other node at its centre, to the middle, across, and into the other node.
// It leaves sideways when the centres lie further apart across than down,
// unless `vertical` says which way it leaves.
export function elbowPath(a: Rect, b: Rect, vertical?: boolean): Point[] {
  const ca = centreOf(a);
  const cb = centreOf(b);
  const dx = cb.x - ca.x;
  const dy = cb.y - ca.y;
  if (!(vertical ?? Math.abs(dx) <= Math.abs(dy))) {
    const startX = dx >= 0 ? a.x + a.width : a.x;
    const endX = dx >= 0 ? b.x : b.x + b.width;
    const midX = (startX + endX) / 2;
    return [
      { x: startX, y: ca.y },
      { x: midX, y: ca.y },
      { x: midX, y: cb.y },
      { x: endX, y: cb.y },
    ];
  }
  const startY = dy >= 0 ? a.y + a.height : a.y;
  const endY = dy >= 0 ? b.y : b.y + b.height;
  const midY = (startY + endY) / 2;
  return [
    { x: ca.x, y: startY },
    { x: ca.x, y: midY },
    { x: cb.x, y: midY },
    { x: cb.x, y: endY },
  ];
}

export function pathData(points: readonly Point[]): string {
  return points.map((p, i) => `${i === 0 ? 'M' : 'L'}${p.x} ${p.y}`).join(' ');
}

function distanceToSegment(p: Point, a: Point, b: Point): number {
  const vx = b.x - a.x;
  const vy = b.y - a.y;
  const length = vx * vx + vy * vy;
  const t = length === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * vx + (p.y - a.y) * vy) / length));
  return Math.hypot(p.x - (a.x + t * vx), p.y - (a.y + t * vy));
}

function distanceToPath(p: Point, path: readonly Point[]): number {
  let best = Infinity;
  for (let i = 1; i < path.length; i += 1) {
    best = Math.min(best, distanceToSegment(p, path[i - 1], path[i]));
  }
  return best;
}

function distanceToRect(p: Point, r: Rect): number {
  const dx = Math.max(r.x - p.x, 0, p.x - (r.x + r.width));
  const dy = Math.max(r.y - p.y, 0, p.y - (r.y + r.height));
  return Math.hypot(dx, dy);
}

function pointAlong(path: readonly Point[], distance: number): Point {
  let left = distance;
  for (let i = 1; i < path.length; i += 1) {
    const a = path[i - 1];
    const b = path[i];
    const length = Math.hypot(b.x - a.x, b.y - a.y);
    if (left <= length && length > 0) {
      return { x: a.x + ((b.x - a.x) * left) / length, y: a.y + ((b.y - a.y) * left) / length };
    }
    left -= length;
  }
  return path[path.length - 1];
}

function pathLength(path: readonly Point[]): number {
  let total = 0;
  for (let i = 1; i < path.length; i += 1) {
    total += Math.hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
  }
  return total;
}

// Where the remove button of an arrow sits: the sample along its path (every
// 10 units, 14 units clear of each bend) furthest from the other arrows (up
// to 60 units counts) and, among equals, nearest the path's middle; points
// within 12 units of a node other than a section are skipped. Without any
// sample, the middle of the middle segment.
export function removeButtonPlace(path: readonly Point[], otherPaths: readonly (readonly Point[])[], nodes: readonly Rect[]): Point {
  const middle = pointAlong(path, pathLength(path) / 2);
  let best: { point: Point; score: number } | null = null;
  for (let i = 1; i < path.length; i += 1) {
    const a = path[i - 1];
    const b = path[i];
    const length = Math.hypot(b.x - a.x, b.y - a.y);
    for (let along = 14; along <= length - 14; along += 10) {
      const point = { x: a.x + ((b.x - a.x) * along) / length, y: a.y + ((b.y - a.y) * along) / length };
      if (nodes.some((node) => distanceToRect(point, node) <= 12)) {
        continue;
      }
      let nearest = 60;
      for (const other of otherPaths) {
        nearest = Math.min(nearest, distanceToPath(point, other));
      }
      const score = 1000 * nearest - Math.hypot(point.x - middle.x, point.y - middle.y);
      if (best === null || score > best.score) {
        best = { point, score };
      }
    }
  }
  if (best !== null) {
    return best.point;
  }
  const m = Math.floor((path.length - 1) / 2);
  const a = path[m];
  const b = path[Math.min(m + 1, path.length - 1)];
  return { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
}

// ---- tables ----

export function addRow(rows: readonly string[][]): string[][] {
  const width = Math.max(1, ...rows.map((row) => row.length));
  return [...rows.map((row) => [...row]), Array.from({ length: width }, () => '')];
}

export function addColumn(rows: readonly string[][]): string[][] {
  return rows.map((row) => [...row, '']);
}

export function removeLastRow(rows: readonly string[][]): string[][] {
  return rows.length <= 1 ? rows.map((row) => [...row]) : rows.slice(0, -1).map((row) => [...row]);
}

export function removeLastColumn(rows: readonly string[][]): string[][] {
  return rows.map((row) => (row.length <= 1 ? [...row] : row.slice(0, -1)));
}

// ---- edits ----

export function withoutNode(board: BoardDocument, id: string): BoardDocument {
  return { ...board, nodes: board.nodes.filter((n) => n.id !== id), edges: board.edges.filter((e) => e.from !== id && e.to !== id) };
}

export function duplicateOf(node: BoardNode, id: string = newId('node')): BoardNode {
  return { ...node, id, x: node.x + 28, y: node.y + 28, rows: node.rows?.map((row) => [...row]) };
}

export function connect(board: BoardDocument, from: string, to: string, id: string = newId('edge')): BoardDocument {
  if (from === to || board.edges.some((e) => e.from === from && e.to === to)) {
    return board;
  }
  return { ...board, edges: [...board.edges, { id, from, to }] };
}

// ---- texts ----

// A title made safe for a file name: each run of characters other than
// letters, digits, "_" and "-" becomes "-".
export function fileStem(title: string, fallback: string): string {
  const trimmed = title.trim();
  return trimmed === '' ? fallback : trimmed.replace(/[^\p{L}\p{N}_-]+/gu, '-');
}

function nodeLabel(node: BoardNode): string {
  if (node.kind === 'note') {
    return node.linkedObjectId ?? node.id;
  }
  const text = node.text?.trim() ?? '';
  return text === '' ? node.id : text;
}

// The board as a markdown outline. `linkedTitles` maps linked object ids to
// their titles.
export function boardReport(title: string, board: BoardDocument, linkedTitles: ReadonlyMap<string, string>): string {
  const lines = [`# ${title.trim() === '' ? 'Whiteboard' : title}`, '', '## Board content'];
  const content: string[] = [];
  for (const node of board.nodes) {
    if (node.kind === 'note') {
      const id = node.linkedObjectId ?? node.id;
      content.push(`- **link**: ${linkedTitles.get(id) ?? id}`);
    } else if ((node.text ?? '').trim() !== '') {
      content.push(`- **${node.kind}**: ${(node.text ?? '').trim()}`);
    }
  }
  lines.push(...(content.length > 0 ? content : ['No content yet.']));
  lines.push('', '## Connections');
  const byId = new Map(board.nodes.map((n) => [n.id, n] as const));
  const connections = board.edges.map((edge) => {
    const from = byId.get(edge.from);
    const to = byId.get(edge.to);
    return `- ${from === undefined ? edge.from : nodeLabel(from)} → ${to === undefined ? edge.to : nodeLabel(to)}`;
  });
  lines.push(...(connections.length > 0 ? connections : ['No connections yet.']));
  return `${lines.join('\n')}\n`;
}

// ---- what is in view ----

export function intersects(a: Rect, b: Rect): boolean {
  return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

// The world area a surface of `size` pixels shows, widened by half its size
// on every side so that a short pan finds its neighbours already drawn.
export function visibleWorld(viewport: Viewport, size: { width: number; height: number }): Rect {
  const width = size.width / viewport.zoom;
  const height = size.height / viewport.zoom;
  return { x: -viewport.x - width / 2, y: -viewport.y - height / 2, width: width * 2, height: height * 2 };
}

export function spanOf(a: Rect, b: Rect): Rect {
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return { x, y, width: Math.max(a.x + a.width, b.x + b.width) - x, height: Math.max(a.y + a.height, b.y + b.height) - y };
}
