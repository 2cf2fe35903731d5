// The sidebar search: the field row, the filter row and the hits (settings,
// help sections and objects). Object hits sit in fixed-height rows drawn
// through the tree's virtualiser, so thousands of hits cost one screenful.

import { memo, useCallback, useDeferredValue, useLayoutEffect, useMemo, useRef, useState } from 'react';

import type { StoredObject } from '../../bridge/core';
import { helpLibrary } from '../../help/pages';
import type { HelpSection } from '../../help/source';
import { useT } from '../../i18n';
import { DateInput, Select } from '../components';
import { TreeIcon, treeIconName } from '../tree/icons';
import { visibleSlice } from '../tree/viewport';
import { HaystackCache } from './haystacks';
import { answerFor, exactTitleFirst, filterChoices, hasFilters, helpHits, keptByFilters, Narrowing, NO_FILTERS, sameObjects, settingsHits, snippetOf } from './search_logic';
import type { SettingsEntry } from './settings_index';
import { useAnswer, useQuery, type SearchControls } from './useSearch';
import './search.css';

// Height of an object hit: title, place and snippet lines.
export const SEARCH_ROW_HEIGHT = 62;
// Outlives the hits list, which unmounts whenever the query is cleared.
const haystacks = new HaystackCache();
const lowerTitle = (object: StoredObject) => haystacks.lowerTitle(object);

export interface SearchPanelProps {
  search: SearchControls;
  // The shell's full list and types.
  objects: readonly StoredObject[];
  types: readonly { name: string; icon?: string | null }[];
  hidden: (type: string) => boolean;
  onOpenObject(object: StoredObject): void;
  onOpenSettings(entry: SettingsEntry): void;
  onOpenHelp(section: HelpSection): void;
}

// A type's name for people: its last dotted part, first letter upper-cased.
export function typeDisplayName(type: string): string {
  const name = type.slice(type.lastIndexOf('.') + 1).replace(/[-_]/g, ' ');
  return name.charAt(0).toUpperCase() + name.slice(1);
}

// The field and filter rows, shown while the search is open.
export function SearchField({ search, objects, hidden }: Pick<SearchPanelProps, 'search' | 'objects' | 'hidden'>) {
  const t = useT();
  const { state, field } = search;
  const { filters } = state;
  const query = useQuery(search);
  const choices = useMemo(() => filterChoices(objects, hidden), [objects, hidden]);
  const filtersOn = state.showFilters || hasFilters(filters);
  const chip = (set: boolean) => ['core-search-chip', set ? 'is-active' : ''].filter(Boolean).join(' ');
  return (
    <>
      <div className="core-search">
        <input
          ref={field}
          type="search"
          className="core-search-input"
          value={query}
          placeholder={t('Search notes and settings')}
          aria-label={t('Search notes and settings')}
          onChange={(event) => search.setQuery(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Escape') {
              event.preventDefault();
              search.close();
            }
          }}
        />
        <button
          type="button"
          className={['core-search-filters-toggle', filtersOn ? 'is-active' : ''].filter(Boolean).join(' ')}
          aria-pressed={filtersOn}
          onClick={search.toggleFilterRow}
        >
          {t('Filters')}
        </button>
      </div>
      {state.showFilters && (
        <div className="core-search-filters">
          <Select
            className={chip(filters.kind !== '')}
            ariaLabel={t('Filter by kind')}
            value={filters.kind}
            options={[{ value: '', label: t('Any kind') }, ...choices.kinds.map((kind) => ({ value: kind, label: t(typeDisplayName(kind)) }))]}
            onChange={(kind) => search.setFilters({ ...filters, kind })}
          />
          <Select
            className={chip(filters.container !== '')}
            ariaLabel={t('Filter by project or folder')}
            value={filters.container}
            options={[
              { value: '', label: t('Anywhere') },
              ...choices.containers.map((c) => ({ value: c.id, label: c.title === 'Untitled' ? t('Untitled') : c.title })),
            ]}
            onChange={(container) => search.setFilters({ ...filters, container })}
          />
          <Select
            className={chip(filters.tag !== '')}
            ariaLabel={t('Filter by tag')}
            value={filters.tag}
            disabled={choices.tags.length === 0}
            options={[{ value: '', label: t('Any tag') }, ...choices.tags.map((tag) => ({ value: tag, label: tag }))]}
            onChange={(tag) => search.setFilters({ ...filters, tag })}
          />
          <span className={['core-search-chip-dates', filters.from !== '' || filters.to !== '' ? 'is-active' : ''].filter(Boolean).join(' ')}>
            <DateInput ariaLabel={t('From')} placeholder={t('From')} value={filters.from} max={filters.to || undefined} onChange={(from) => search.setFilters({ ...filters, from })} />
            <span className="core-search-chip-dash">–</span>
            <DateInput ariaLabel={t('To')} placeholder={t('To')} value={filters.to} min={filters.from || undefined} onChange={(to) => search.setFilters({ ...filters, to })} />
          </span>
          {hasFilters(filters) && (
            <button type="button" className="core-search-chip-clear" onClick={() => search.setFilters(NO_FILTERS)}>
              {t('Clear filters')}
            </button>
          )}
        </div>
      )}
    </>
  );
}

interface HitRowProps {
  object: StoredObject;
  where: string | null;
  snippet: string | null;
  icon: string | null | undefined;
  top: number;
  onOpen(object: StoredObject): void;
}

const HitRow = memo(function HitRow({ object, where, snippet, icon, top, onOpen }: HitRowProps) {
  const t = useT();
  return (
    <li className="core-search-hit-item" style={{ height: SEARCH_ROW_HEIGHT, transform: `translateY(${top}px)` }} data-object-id={object.id}>
      <button type="button" className="core-object-row core-search-setting core-search-hit" onClick={() => onOpen(object)}>
        <span className="core-search-hit-line">
          <TreeIcon name={treeIconName(object.type, icon)} />
          <span className="core-object-row-title">{object.title.trim() === '' ? t('Untitled note') : object.title}</span>
          {where !== null && <span className="core-search-hit-where">{where}</span>}
        </span>
        {snippet !== null && <span className="core-search-hit-snippet">{snippet}</span>}
      </button>
    </li>
  );
});

// Whether the hits replace the tree: a query or a filter is set.
export function searchShowsHits(state: SearchControls['state']): boolean {
  return state.open && (state.hasQuery || hasFilters(state.filters));
}

export function SearchHits({ search, objects, types, hidden, onOpenObject, onOpenSettings, onOpenHelp }: SearchPanelProps) {
  const t = useT();
  const { state } = search;
  const held = useAnswer(search.answers);
  const scroller = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const [geometry, setGeometry] = useState({ scrollTop: 0, height: 0, listTop: 0 });
  const text = useQuery(search);
  const typed = text.trim() === '' ? '' : text;
  // The object hits follow the field a render later, so a keystroke paints
  // the field and the settings hits without waiting for them.
  const query = useDeferredValue(typed);
  const narrowing = useMemo(() => new Narrowing(haystacks), []);
  // An answer to an earlier query that the typed one did not grow from (a
  // word taken back, another word) would hide hits; the full list stands in.
  const answer = useMemo(() => answerFor(query, held), [query, held]);
  const found = useMemo(() => narrowing.visible(query, answer, objects), [narrowing, query, answer, objects]);
  // An answer that lists what is drawn already keeps the drawn list.
  const drawn = useRef(found);
  if (!sameObjects(drawn.current, found)) {
    drawn.current = found;
  }
  const visible = drawn.current;
  const kept = useMemo(() => keptByFilters(visible, objects, state.filters, hidden), [visible, objects, state.filters, hidden]);
  // Most queries title no object exactly: the kept list then stands as it is.
  const hits = useMemo(() => (haystacks.titled(query) ? exactTitleFirst(kept, query, lowerTitle) : kept), [kept, query]);
  const titles = useMemo(() => new Map(objects.map((o) => [o.id, o.title])), [objects]);
  const icons = useMemo(() => new Map(types.map((type) => [type.name, type.icon])), [types]);
  const settings = useMemo(() => (typed === '' ? [] : settingsHits(typed, t)), [typed, t]);
  const help = useMemo(() => (typed === '' ? [] : helpHits(typed, helpLibrary().sections)), [typed]);

  const measure = useCallback(() => {
    const box = scroller.current;
    const ul = list.current;
    if (box === null) {
      return;
    }
    const next = { scrollTop: box.scrollTop, height: box.clientHeight, listTop: ul?.offsetTop ?? 0 };
    setGeometry((old) => (old.scrollTop === next.scrollTop && old.height === next.height && old.listTop === next.listTop ? old : next));
  }, []);
  useLayoutEffect(measure);

  const viewport = geometry.height > 0 ? geometry.height : window.innerHeight;
  const slice = visibleSlice(Math.max(0, geometry.scrollTop - geometry.listTop), viewport, SEARCH_ROW_HEIGHT, hits.length);
  const allNotes = hits.every((o) => o.type === 'note');
  const nothing = hits.length === 0 && settings.length === 0 && help.length === 0;

  return (
    <div ref={scroller} className="core-sidebar-note-scroll core-search-scroll" onScroll={measure}>
      {settings.length > 0 && (
        <section>
          <h2 className="core-list-heading">{t('Settings')}</h2>
          <ul className="core-object-list">
            {settings.map((entry) => (
              <li key={`${entry.section}:${entry.label}`}>
                <button type="button" className="core-object-row core-search-setting" onClick={() => onOpenSettings(entry)}>
                  <span className="core-object-row-title">{t(entry.label)}</span>
                  <span className="core-search-hit-where">{t(entry.hint)}</span>
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
      {help.length > 0 && (
        <section>
          <h2 className="core-list-heading">{t('Help')}</h2>
          <ul className="core-object-list">
            {help.map((section) => (
              <li key={`${section.pageId}#${section.slug}`}>
                <button type="button" className="core-object-row core-search-setting" onClick={() => onOpenHelp(section)}>
                  <span className="core-object-row-title">{section.slug === '' ? t(section.heading) : section.heading}</span>
                  <span className="core-search-hit-where">{section.slug === '' ? t('Help') : t(section.pageTitle)}</span>
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
      {hits.length > 0 && (
        <h2 className="core-list-heading">
          <span>{query === '' ? t('Notes') : allNotes ? t('Notes') : t('Results')}</span>
          <span className="core-list-count">{hits.length}</span>
        </h2>
      )}
      <ul ref={list} className="core-object-list core-search-hits" style={{ height: hits.length * SEARCH_ROW_HEIGHT }}>
        {hits.slice(slice.start, slice.end).map((object, i) => (
          <HitRow
            key={object.id}
            object={object}
            where={object.parent_id === null ? null : (titles.get(object.parent_id) ?? null)}
            snippet={query === '' ? null : snippetOf(haystacks.plainText(object), query)}
            icon={icons.get(object.type)}
            top={(slice.start + i) * SEARCH_ROW_HEIGHT}
            onOpen={onOpenObject}
          />
        ))}
      </ul>
      {nothing && <p className="core-empty">{t('Nothing matches this search.')}</p>}
    </div>
  );
}
