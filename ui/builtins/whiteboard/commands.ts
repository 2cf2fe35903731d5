// The whiteboard's data operations: create a board, save a board document
// into its object, and find (or make) the board a container keeps.
import type { ObjectsApi, PluginObject } from '../../plugins/corvane-plugin-api';
import { emptyBoard, normaliseBoard, readBoard, type BoardDocument } from './board';

export const WHITEBOARD_TYPE = 'whiteboard';
export const CONTAINER_BOARD_KEY = '_containerBoard';
const DEFAULT_TITLE = 'Whiteboard';
// How many whiteboard children of a container are looked through for its board.
const CONTAINER_LOOKUP_LIMIT = 100;

export interface WhiteboardData {
  objects: Pick<ObjectsApi, 'get' | 'create' | 'update' | 'query'>;
}

function record(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

export function boardText(board: BoardDocument): string {
  return JSON.stringify(board);
}

export async function createWhiteboard(data: WhiteboardData, input: unknown): Promise<PluginObject> {
  const fields = record(input);
  const title = typeof fields.title === 'string' && fields.title.trim() !== '' ? fields.title.trim() : DEFAULT_TITLE;
  const parentId = typeof fields.parentId === 'string' && fields.parentId !== '' ? fields.parentId : null;
  return data.objects.create({ type: WHITEBOARD_TYPE, title, content: boardText(emptyBoard()), props: '{}', parentId });
}

// Saves `document` (or the stored board) into the whiteboard `objectId`,
// over the `updated_at` it was read with.
export async function saveWhiteboard(data: WhiteboardData, input: unknown): Promise<PluginObject> {
  const fields = record(input);
  const objectId = typeof fields.objectId === 'string' ? fields.objectId : '';
  if (objectId === '') {
    throw new Error('objectId is required');
  }
  const stored = await data.objects.get(objectId);
  if (stored === null || stored.type !== WHITEBOARD_TYPE) {
    throw new Error(`Whiteboard not found: ${objectId}`);
  }
  let board: BoardDocument;
  if ('document' in fields && fields.document !== undefined) {
    const given = typeof fields.document === 'string' ? parseOrNull(fields.document) : fields.document;
    const read = normaliseBoard(given);
    if (read === null) {
      throw new Error('Invalid whiteboard document');
    }
    board = read;
  } else {
    board = readBoard(stored.content);
  }
  return data.objects.update(objectId, { content: boardText(board) }, stored.updated_at);
}

function parseOrNull(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export function isContainerBoard(object: PluginObject): boolean {
  try {
    return record(JSON.parse(object.props))[CONTAINER_BOARD_KEY] === true;
  } catch {
    return false;
  }
}

// The board of a folder, project or workspace: the first of its first 100
// whiteboard children marked as its board, else a new one.
// Lookups still running, by container, so two tabs opening at once share one board.
const lookups = new Map<string, Promise<PluginObject>>();

export function containerBoard(data: WhiteboardData, containerId: string): Promise<PluginObject> {
  const running = lookups.get(containerId);
  if (running !== undefined) {
    return running;
  }
  const lookup = findOrCreateBoard(data, containerId).finally(() => lookups.delete(containerId));
  lookups.set(containerId, lookup);
  return lookup;
}

// The board a container keeps, or null while it has none.
export async function findContainerBoard(data: WhiteboardData, containerId: string): Promise<PluginObject | null> {
  const children = await data.objects.query({ type: WHITEBOARD_TYPE, parentId: containerId, limit: CONTAINER_LOOKUP_LIMIT });
  return children.find(isContainerBoard) ?? null;
}

async function findOrCreateBoard(data: WhiteboardData, containerId: string): Promise<PluginObject> {
  const found = await findContainerBoard(data, containerId);
  if (found !== null) {
    return found;
  }
  return data.objects.create({
    type: WHITEBOARD_TYPE,
    title: DEFAULT_TITLE,
    content: boardText(emptyBoard()),
    props: JSON.stringify({ [CONTAINER_BOARD_KEY]: true }),
    parentId: containerId,
  });
}
