// The shell's search state: open flag, query, filters, the filter row and
// the text search's answer, loaded SEARCH_WAIT_MS after the query settles.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';

import { searchObjectsText } from '../../bridge/core';
import { onWorkspaceChanged } from '../../bridge/events';
import { notices } from '../components';
import { SEARCH_WAIT_MS, SearchLoader } from './loader';
import { NO_FILTERS, type HeldAnswer, type SearchFilters } from './search_logic';

export interface SearchState {
  open: boolean;
  // Whether the query holds more than blanks.
  hasQuery: boolean;
  filters: SearchFilters;
  showFilters: boolean;
}

// A value that components read through useSyncExternalStore.
class ValueStore<T> {
  private readonly listeners = new Set<() => void>();

  constructor(private value: T) {}

  get = (): T => this.value;

  set = (value: T): void => {
    if (value !== this.value) {
      this.value = value;
      this.listeners.forEach((listener) => listener());
    }
  };

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}

// The query as typed. It lives outside the shell's state, so a keystroke
// redraws the search and nothing else; the shell hears only whether a query
// is set.
export class QueryStore extends ValueStore<string> {
  constructor() {
    super('');
  }
}

export function useQuery(search: Pick<SearchControls, 'queries'>): string {
  return useSyncExternalStore(search.queries.subscribe, search.queries.get, search.queries.get);
}

// The latest text search answer with its query (null without a query). It
// lives outside the shell's state, so a load redraws the hits and nothing else.
export class AnswerStore extends ValueStore<HeldAnswer | null> {
  constructor() {
    super(null);
  }
}

export function useAnswer(store: AnswerStore): HeldAnswer | null {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

const never = (): (() => void) => () => undefined;

export interface SearchControls {
  state: SearchState;
  queries: QueryStore;
  answers: AnswerStore;
  field: React.RefObject<HTMLInputElement | null>;
  openSearch(): void;
  close(): void;
  setQuery(query: string): void;
  setFilters(filters: SearchFilters): void;
  toggleFilterRow(): void;
}

// `reloadLists` runs when the search closes, so the tree shows the lists
// without a query; `quiet` tells whether a workspace change may reload, and
// `settles` calls its listener whenever that may have turned true.
export function useSearch(reloadLists: () => void, quiet: () => boolean, settles: (listener: () => void) => () => void = never): SearchControls {
  const [open, setOpen] = useState(false);
  const queries = useMemo(() => new QueryStore(), []);
  const hasQuery = useSyncExternalStore(queries.subscribe, () => queries.get().trim() !== '', () => queries.get().trim() !== '');
  const [filters, setFilters] = useState<SearchFilters>(NO_FILTERS);
  const [showFilters, setShowFilters] = useState(false);
  const answers = useMemo(() => new AnswerStore(), []);
  const field = useRef<HTMLInputElement | null>(null);
  const loader = useMemo(() => new SearchLoader(searchObjectsText), []);

  const load = useCallback(
    (text: string) => {
      loader.load(text).then(
        (result) => result.current && answers.set(result.answer === null ? null : { query: text, objects: result.answer }),
        (error: unknown) => notices.showError(error),
      );
    },
    [loader, answers],
  );

  // A load SEARCH_WAIT_MS after opening and after each change of the query.
  useEffect(() => {
    if (!open) {
      return;
    }
    let timer = setTimeout(() => load(queries.get()), SEARCH_WAIT_MS);
    const stop = queries.subscribe(() => {
      clearTimeout(timer);
      timer = setTimeout(() => load(queries.get()), SEARCH_WAIT_MS);
    });
    return () => {
      clearTimeout(timer);
      stop();
    };
  }, [open, load, queries]);

  // A change heard while the open note is not quiet is loaded once it is.
  // The note's own save announces its change before the save has ended, so
  // without this the saved text would never reach the hits.
  useEffect(() => {
    if (!open) {
      return;
    }
    let owed = false;
    const loadIfQuiet = () => {
      owed = !quiet();
      if (!owed) {
        load(queries.get());
      }
    };
    const stopChanges = onWorkspaceChanged(loadIfQuiet);
    const stopSettles = settles(() => owed && loadIfQuiet());
    return () => {
      stopChanges();
      stopSettles();
    };
  }, [open, load, quiet, settles, queries]);

  const openSearch = useCallback(() => {
    setOpen(true);
    requestAnimationFrame(() => field.current?.focus());
  }, []);

  const close = useCallback(() => {
    loader.cancel();
    setOpen(false);
    queries.set('');
    setFilters(NO_FILTERS);
    setShowFilters(false);
    answers.set(null);
    reloadLists();
  }, [loader, queries, answers, reloadLists]);

  return {
    state: { open, hasQuery, filters, showFilters },
    queries,
    answers,
    field,
    openSearch,
    close,
    setQuery: queries.set,
    setFilters,
    toggleFilterRow: () => setShowFilters((shown) => !shown),
  };
}
