// The backlinks of the open object, shown with its statistics, and the hook
// that keeps them current as the object, the list or its relations change.

import { useEffect, useMemo, useState } from 'react';

import { listRelations, type Relation } from '../../bridge/core';
import { useT } from '../../i18n';
import { findBacklinks, type Backlink, type LinkObject } from './wiki_links';
import './backlinks.css';

// The backlinks of `open` among `objects`; the open object's relations are
// reloaded whenever it or the list changes. A failed relation load counts
// as no relations (the links in content still show).
export function useBacklinks<T extends LinkObject>(open: LinkObject | null, objects: readonly T[]): Backlink<T>[] {
  const [relations, setRelations] = useState<{ id: string; list: Relation[] } | null>(null);
  const openId = open?.id ?? null;
  useEffect(() => {
    if (openId === null) {
      return;
    }
    let live = true;
    listRelations(openId).then(
      (list) => live && setRelations({ id: openId, list: Array.isArray(list) ? list : [] }),
      () => live && setRelations({ id: openId, list: [] }),
    );
    return () => {
      live = false;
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
