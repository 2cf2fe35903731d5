// Loading one manuscript for the tabs: the manuscript, its parts, chapters
// and scenes, then (once they are painted) its codex entries and the scenes'
// links; word counts from the loaded content (each kept in storage with the
// version it counted, so an unchanged object is not counted again), kept
// current by `object.updated` events; the daily record written whenever the
// total changes.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { flushSync } from 'react-dom';

import { errorText } from '../../common/errors';
import type { PluginContext, PluginObject } from '../../plugins/corvane-plugin-api';
import { loadLinks, loadManuscript, type ManuscriptData } from './load';
import { isRecord } from './model';
import { belongsTo, buildOutline, descendants, type Outline } from './outline';
import { painted } from './frames';
import { takeLoad } from './prepared';
import { dailyKey, localNow, readRecord, recordTotal, systemClock, type Clock } from './progress';
import { contentWords } from './text';

export const WORD_COUNT_PREFIX = 'tw.wc.';
export const POV_KIND = 'tw.pov';

export type { ManuscriptData };

interface CountCache {
  get(key: string): unknown;
}

interface VersionCount {
  n: number;
  at: number;
}

// The counts this page has read or made, by storage area, so a tab shown
// again does not read every member's entry anew; each holds, as a stored
// one does, while its object is the version counted.
const pageCounts = new WeakMap<CountCache, Map<string, VersionCount>>();

function countsOf(storage: CountCache): Map<string, VersionCount> {
  let counts = pageCounts.get(storage);
  if (counts === undefined) {
    counts = new Map();
    pageCounts.set(storage, counts);
  }
  return counts;
}

// A known count that still holds: made from this very version of the object.
function storedCount(storage: CountCache, object: PluginObject): number | null {
  const known = countsOf(storage).get(object.id);
  if (known !== undefined && known.at === object.updated_at) {
    return known.n;
  }
  const stored = storage.get(`${WORD_COUNT_PREFIX}${object.id}`);
  if (isRecord(stored) && stored.at === object.updated_at && typeof stored.n === 'number') {
    countsOf(storage).set(object.id, { n: stored.n, at: object.updated_at });
    return stored.n;
  }
  return null;
}

// Word counts by member id: kept while the content is the same, taken from
// storage while the object is the version counted, else counted (`fresh`
// holds the ids counted this time).
function useCounts(storage: CountCache, members: readonly PluginObject[]): { counts: Map<string, number>; fresh: Set<string> } {
  const cache = useRef(new Map<string, { content: string; words: number }>());
  return useMemo(() => {
    const counts = new Map<string, number>();
    const fresh = new Set<string>();
    const next = new Map<string, { content: string; words: number }>();
    for (const member of members) {
      const known = cache.current.get(member.id);
      let words = known !== undefined && known.content === member.content ? known.words : known === undefined ? storedCount(storage, member) : null;
      if (words === null) {
        words = contentWords(member.content);
        fresh.add(member.id);
      }
      next.set(member.id, { content: member.content, words });
      counts.set(member.id, words);
    }
    cache.current = next;
    return { counts, fresh };
  }, [storage, members]);
}

// A row's words: its own and all below it.
export function rowWords(outline: Outline, counts: ReadonlyMap<string, number>, id: string): number {
  return [id, ...descendants(outline, id)].reduce((sum, member) => sum + (counts.get(member) ?? 0), 0);
}

export interface ManuscriptState {
  data: ManuscriptData | null;
  outline: Outline | null;
  counts: Map<string, number>;
  total: number;
  loading: boolean;
  error: string;
  missing: boolean;
  reload(): Promise<void>;
  setError(message: string): void;
  // Puts a changed object into the loaded data at once.
  replace(object: PluginObject): void;
}

export function useManuscript(api: PluginContext, manuscriptId: string, clock: Clock = systemClock): ManuscriptState {
  const [data, setData] = useState<ManuscriptData | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const [missing, setMissing] = useState(false);
  const latest = useRef(0);
  // The first load of a mount takes the one the shell prepared, if any.
  const reload = useCallback(async (first = false) => {
    const ticket = ++latest.current;
    try {
      const loaded = await ((first ? takeLoad(api, manuscriptId) : null) ?? loadManuscript(api, manuscriptId));
      if (ticket !== latest.current) {
        return;
      }
      // Drawn at once, with the links of the last load until the fresh ones
      // come: those are asked for once the outline is painted, so their
      // answer does not hold back its first frames.
      flushSync(() => {
        setData((current) => (loaded === null || current === null ? loaded : { ...current, manuscript: loaded.manuscript, members: loaded.members }));
        setMissing(loaded === null);
        setLoading(false);
      });
      if (loaded !== null) {
        await painted();
        if (ticket !== latest.current) {
          return;
        }
        const links = await loadLinks(api, manuscriptId, loaded.members);
        if (ticket === latest.current) {
          setData((current) => (current === null ? current : { ...current, ...links }));
        }
      }
    } catch (cause) {
      if (ticket === latest.current) {
        setError(errorText(cause));
      }
    } finally {
      if (ticket === latest.current) {
        setLoading(false);
      }
    }
  }, [api, manuscriptId]);
  // Asked for as the tab is put on the page, before it is first painted.
  useLayoutEffect(() => {
    setLoading(true);
    setData(null);
    setError('');
    void reload(true);
  }, [reload]);

  const replace = useCallback((object: PluginObject) => {
    setData((current) => {
      if (current === null) {
        return current;
      }
      if (object.id === current.manuscript.id) {
        return { ...current, manuscript: object };
      }
      const index = current.members.findIndex((member) => member.id === object.id);
      if (index < 0) {
        return current;
      }
      const members = current.members.slice();
      members[index] = object;
      return { ...current, members };
    });
  }, []);

  // A changed member is recounted from the event's copy; a new or moved
  // member of this manuscript reloads the outline.
  const dataRef = useRef(data);
  dataRef.current = data;
  useEffect(() => {
    const onUpdated = (payload: unknown) => {
      const object = payload as PluginObject | null;
      const current = dataRef.current;
      if (object === null || typeof object !== 'object' || typeof object.id !== 'string' || current === null) {
        return;
      }
      const known = object.id === current.manuscript.id || current.members.some((member) => member.id === object.id);
      if (known && object.trashed_at === null && (object.id === current.manuscript.id || belongsTo(object, manuscriptId))) {
        replace(object);
      } else if (known || belongsTo(object, manuscriptId)) {
        void reload();
      }
    };
    const onChanged = (payload: unknown) => {
      const object = payload as PluginObject | null;
      if (object !== null && typeof object === 'object' && typeof object.props === 'string' && belongsTo(object, manuscriptId)) {
        void reload();
      }
    };
    const subscriptions = [api.events.on('object.updated', onUpdated), api.events.on('object.created', onChanged), api.events.on('object.trashed', onChanged)];
    return () => subscriptions.forEach((subscription) => subscription.dispose());
  }, [api, manuscriptId, reload, replace]);

  // The outline follows the members alone: links arriving leave it as it is.
  const loadedMembers = data?.members ?? null;
  const members = useMemo(() => loadedMembers ?? [], [loadedMembers]);
  const outline = useMemo(() => (loadedMembers === null ? null : buildOutline(manuscriptId, loadedMembers)), [loadedMembers, manuscriptId]);
  const { counts, fresh } = useCounts(api.storage, members);
  const total = useMemo(() => {
    if (outline === null) {
      return 0;
    }
    let sum = 0;
    for (const id of outline.members.keys()) {
      sum += counts.get(id) ?? 0;
    }
    return sum;
  }, [outline, counts]);

  // Every count is kept for the other tabs; the daily record follows the total.
  useEffect(() => {
    if (outline === null) {
      return;
    }
    const known = countsOf(api.storage);
    for (const member of members) {
      if (fresh.has(member.id)) {
        const count = { n: counts.get(member.id) ?? 0, at: member.updated_at };
        api.storage.set(`${WORD_COUNT_PREFIX}${member.id}`, count);
        known.set(member.id, count);
      }
    }
  }, [api, counts, fresh, members, outline]);
  useEffect(() => {
    if (outline === null) {
      return;
    }
    const key = dailyKey(manuscriptId);
    const next = recordTotal(readRecord(api.storage.get(key)), total, localNow(clock).day);
    if (next.changed) {
      api.storage.set(key, next.record);
    }
  }, [api, clock, manuscriptId, outline, total]);

  return { data, outline, counts, total, loading, error, missing, reload, setError, replace };
}
