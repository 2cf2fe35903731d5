// One run of a query block against the workspace: read the types, parse,
// read the objects of each named type, evaluate. No DOM.
import { errorText } from '../../common/errors';
import type { PluginObject, PluginType } from '../../plugins/corvane-plugin-api';
import { evaluateQuery, shownColumns, type PropsCache, type QueryResult } from './evaluate';
import { allowedFields, prepareQuery, type ParsedQuery, type QueryError } from './parse';

// The most objects read per type (the newest changes first).
export const FETCH_CAP = 1000;

// The part of a plugin context's data interface a run uses.
export interface QueryData {
  objects: {
    get(id: string): Promise<PluginObject | null>;
    query(query: { type: string; limit: number; parentId?: string }): Promise<PluginObject[]>;
  };
}

export type Outcome =
  | { kind: 'result'; query: ParsedQuery; columns: string[]; result: QueryResult<PluginObject> }
  | { kind: 'errors'; errors: QueryError[] };

// What a run read, so a later change can tell whether it matters: objects of
// these types, these objects, and the note itself when its parent counted.
export interface Dependencies {
  types: ReadonlySet<string>;
  ids: ReadonlySet<string>;
  noteId: string | null;
  parentHere: boolean;
}

export const NO_DEPENDENCIES: Dependencies = { types: new Set(), ids: new Set(), noteId: null, parentHere: false };

// `types` answers the workspace's types (the runtime keeps them between
// changes); `cache` keeps the block's parsed props between its runs.
export async function runQuery(
  data: QueryData,
  types: () => Promise<readonly PluginType[]>,
  noteId: string | null,
  source: string,
  now: Date,
  cache?: PropsCache,
): Promise<{ outcome: Outcome; dependencies: Dependencies }> {
  try {
    const listed = await types();
    const parsed = prepareQuery(source, listed, now);
    if (!parsed.ok) {
      return { outcome: { kind: 'errors', errors: parsed.errors }, dependencies: NO_DEPENDENCIES };
    }
    const { query } = parsed;
    let parentId: string | undefined;
    if (query.parentHere && noteId !== null) {
      parentId = (await data.objects.get(noteId))?.parent_id ?? undefined;
    }
    const fetched: PluginObject[] = [];
    let cut = false;
    for (const type of query.types) {
      const answer = await data.objects.query(parentId === undefined ? { type, limit: FETCH_CAP } : { type, limit: FETCH_CAP, parentId });
      cut ||= answer.length >= FETCH_CAP;
      fetched.push(...answer);
    }
    const schemas = query.types.map((name) => listed.find((type) => type.name === name)?.schema ?? '');
    const fields = allowedFields(schemas);
    return {
      outcome: { kind: 'result', query, columns: shownColumns(query, fields), result: evaluateQuery(query, fetched, fields, cut, cache) },
      dependencies: { types: new Set(query.types), ids: new Set(fetched.map((object) => object.id)), noteId, parentHere: query.parentHere },
    };
  } catch (error) {
    return { outcome: { kind: 'errors', errors: [{ line: '', message: errorText(error) }] }, dependencies: NO_DEPENDENCIES };
  }
}
