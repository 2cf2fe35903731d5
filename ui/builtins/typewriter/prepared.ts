// Reads the typewriter's own view starts as the shell turns to it, before the
// view is drawn: the picker's manuscript list first, then the load of the
// manuscript shown last. They run while the shell draws the view, which takes
// them instead of asking again. Each is taken at most once and only soon after
// it started, so a later show reads afresh.
import type { PluginContext, PluginObject } from '../../plugins/corvane-plugin-api';
import { loadManuscript, type ManuscriptData } from './load';
import { MANUSCRIPT_TYPE } from './model';

export const LAST_MANUSCRIPT_KEY = 'tw.lastManuscript';
export const MANUSCRIPT_LIST_LIMIT = 200;
// A read not taken within this time is dropped.
export const PREPARED_MS = 1000;

interface Prepared {
  api: PluginContext;
  started: number;
  list: Promise<PluginObject[]> | null;
  manuscriptId: string | null;
  load: Promise<ManuscriptData | null> | null;
}

let prepared: Prepared | null = null;

// The manuscript shown last, which the picker shows first.
export function lastShown(api: PluginContext): string | null {
  const last = api.storage.get(LAST_MANUSCRIPT_KEY);
  return typeof last === 'string' && last !== '' ? last : null;
}

export function listManuscripts(api: PluginContext): Promise<PluginObject[]> {
  return api.data.objects.query({ type: MANUSCRIPT_TYPE, limit: MANUSCRIPT_LIST_LIMIT });
}

export function prepareSurface(api: PluginContext, now = Date.now()): void {
  const list = listManuscripts(api);
  const manuscriptId = lastShown(api);
  const load = manuscriptId === null ? null : loadManuscript(api, manuscriptId);
  // Whoever takes a read hears its failure; one nobody takes fails quietly.
  list.catch(() => undefined);
  load?.catch(() => undefined);
  prepared = { api, started: now, list, manuscriptId, load };
}

function current(api: PluginContext, now: number): Prepared | null {
  if (prepared !== null && (prepared.api !== api || now - prepared.started > PREPARED_MS)) {
    prepared = null;
  }
  return prepared;
}

// The prepared manuscript list, or null.
export function takeList(api: PluginContext, now = Date.now()): Promise<PluginObject[]> | null {
  const entry = current(api, now);
  const list = entry?.list ?? null;
  if (entry !== null) {
    entry.list = null;
  }
  return list;
}

// The prepared load of `manuscriptId`, or null.
export function takeLoad(api: PluginContext, manuscriptId: string, now = Date.now()): Promise<ManuscriptData | null> | null {
  const entry = current(api, now);
  if (entry === null || entry.manuscriptId !== manuscriptId) {
    return null;
  }
  const load = entry.load;
  entry.load = null;
  return load;
}
