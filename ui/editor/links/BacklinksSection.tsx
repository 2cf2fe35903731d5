// The backlinks of the open object, shown with its statistics, and the hook
// that keeps them current as the object, the list or its relations change.

import { useEffect, useMemo, useRef, useState } from 'react';

import { listRelations, type Relation } from '../../bridge/core';
import { onWorkspaceChangedEvery, WORKSPACE_RELOAD_GAP_MS } from '../../bridge/events';
import { useT } from '../../i18n';
import { findBacklinks, type Backlink, type LinkObject } from './wiki_links';
import './backlinks.css';

// The backlinks of `open` among `objects`; the open object's relations are
// reloaded whenever it or the list changes, but not when the list changed
// only by the open object's title as it is typed, and on every workspace
// change (a new relation leaves the list as it was). A failed relation load
// counts as no relations (the links in content still show); relations as
// they were leave the state alone.
export function useBacklinks<T extends LinkObject>(open: LinkObject | null, list: readonly T[]): Backlink<T>[] {
  const [relations, setRelations] = useState<{ id: string; list: Relation[] } | null>(null);
  const openId = open?.id ?? null;
  const objects = useLinkSources(list, openId);
  useEffect(() => {
    if (openId === null) {
      return;
    }
    let live = true;
    const take = (list: Relation[]) => {
      if (live) {
        setRelations((before) => (before !== null && before.id === openId && sameRelations(before.list, list) ? before : { id: openId, list }));
      }
    };
    const load = () =>
      listRelations(openId).then(
        (list) => take(Array.isArray(list) ? list : []),
        () => take([]),
      );
    load();
    const stop = onWorkspaceChangedEvery(WORKSPACE_RELOAD_GAP_MS, load);
    return () => {
      live = false;
      stop();
    };
  }, [openId, objects]);
  return useMemo(() => {
    if (open === null) {
      return [];
    }
    const current = relations !== null && relations.id === open.id ? relations.list : [];
    return findBacklinks(open, objects, current);
  }, [open, objects, relations]);
}

// `objects`, or the list last answered when the new one differs from it only
// in the title of the object `openId`.
function useLinkSources<T extends LinkObject>(objects: readonly T[], openId: string | null): readonly T[] {
  const kept = useRef(objects);
  if (kept.current !== objects && !onlyRetitled(kept.current, objects, openId)) {
    kept.current = objects;
  }
  return kept.current;
}

function onlyRetitled<T extends LinkObject>(before: readonly T[], after: readonly T[], id: string | null): boolean {
  if (id === null || before.length !== after.length) {
    return false;
  }
  for (let i = 0; i < before.length; i++) {
    const a = before[i];
    const b = after[i];
    if (a !== b && (a.id !== id || b.id !== id || !sameButTitle(a, b))) {
      return false;
    }
  }
  return true;
}

function sameRelations(a: readonly Relation[], b: readonly Relation[]): boolean {
  return a.length === b.length && a.every((r, i) => r.from_id === b[i].from_id && r.to_id === b[i].to_id && r.kind === b[i].kind);
}

function sameButTitle(a: LinkObject, b: LinkObject): boolean {
  const x = a as unknown as Record<string, unknown>;
  const y = b as unknown as Record<string, unknown>;
  const keys = Object.keys(x);
  return keys.length === Object.keys(y).length && keys.every((key) => key === 'title' || x[key] === y[key]);
}

export interface BacklinksSectionProps<T extends LinkObject> {
  backlinks: readonly Backlink<T>[];
  onOpen: (source: T) => void;
}

export function BacklinksSection<T extends LinkObject>({ backlinks, onOpen }: BacklinksSectionProps<T>) {
  const tr = useT();
  return (
    <section className="core-backlinks" aria-label={tr('Backlinks')}>
      <h3 className="core-backlinks-heading">
        {tr('Backlinks')} <span className="core-backlinks-count">{backlinks.length}</span>
      </h3>
      {backlinks.length === 0 ? (
        <div className="core-backlinks-empty">
          <p>{tr('No backlinks yet')}</p>
          <p>{tr('Link another note with [[title]] to see it here.')}</p>
        </div>
      ) : (
        <ul className="core-backlinks-list">
          {backlinks.map((entry) => (
            <li key={entry.source.id}>
              <button
                type="button"
                className="core-backlink-row"
                title={tr('Open source note')}
                onClick={() => onOpen(entry.source)}
              >
                <span className="core-backlink-title">
                  {entry.source.title.trim() === '' ? tr('Untitled note') : entry.source.title}
                </span>
                <span className="core-backlink-context">{entry.fromRelation ? tr(entry.context) : entry.context}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
