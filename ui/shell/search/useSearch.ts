// The shell's search state: open flag, query, filters, the filter row and
// the text search's answer, loaded SEARCH_WAIT_MS after the query settles.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';

import { searchObjectsText, type StoredObject } from '../../bridge/core';
import { onWorkspaceChanged } from '../../bridge/events';
import { notices } from '../components';
import { SEARCH_WAIT_MS, SearchLoader } from './loader';
import { NO_FILTERS, type SearchFilters } from './search_logic';

export interface SearchState {
  open: boolean;
  query: string;
  filters: SearchFilters;
  showFilters: boolean;
}

// The text search's answer for the query (null without one). It lives
// outside the shell's state, so a load redraws the hits and nothing else.
export class AnswerStore {
  private answer: StoredObject[] | null = null;
  private readonly listeners = new Set<() => void>();

  get = (): StoredObject[] | null => this.answer;

  set(answer: StoredObject[] | null): void {
    if (answer !== this.answer) {
      this.answer = answer;
      this.listeners.forEach((listener) => listener());
    }
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}

export function useAnswer(store: AnswerStore): StoredObject[] | null {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

export interface SearchControls {
  state: SearchState;
  answers: AnswerStore;
  field: React.RefObject<HTMLInputElement | null>;
  openSearch(): void;
  close(): void;
  setQuery(query: string): void;
  setFilters(filters: SearchFilters): void;
  toggleFilterRow(): void;
}

// `reloadLists` runs when the search closes, so the tree shows the lists
// without a query; `quiet` tells whether a workspace change may reload.
export function useSearch(reloadLists: () => void, quiet: () => boolean): SearchControls {
  const [open, setOpen] = useState(false);
  const [query, setQueryState] = useState('');
  const [filters, setFilters] = useState<SearchFilters>(NO_FILTERS);
  const [showFilters, setShowFilters] = useState(false);
  const answers = useMemo(() => new AnswerStore(), []);
  const field = useRef<HTMLInputElement | null>(null);
  const loader = useMemo(() => new SearchLoader(searchObjectsText), []);

  const load = useCallback(
    (text: string) => {
      loader.load(text).then(
        (result) => result.current && answers.set(result.answer),
        (error: unknown) => notices.showError(error),
      );
    },
    [loader, answers],
  );

  useEffect(() => {
    if (!open) {
      return;
    }
    const timer = setTimeout(() => load(query), SEARCH_WAIT_MS);
    return () => clearTimeout(timer);
  }, [open, query, load]);

  const queryRef = useRef(query);
  queryRef.current = query;
  useEffect(() => {
    if (!open) {
      return;
    }
    return onWorkspaceChanged(() => {
      if (quiet()) {
        load(queryRef.current);
      }
    });
  }, [open, load, quiet]);

  const openSearch = useCallback(() => {
    setOpen(true);
    requestAnimationFrame(() => field.current?.focus());
  }, []);

  const close = useCallback(() => {
    loader.cancel();
    setOpen(false);
    setQueryState('');
    setFilters(NO_FILTERS);
    setShowFilters(false);
    answers.set(null);
    reloadLists();
  }, [loader, answers, reloadLists]);

  return {
    state: { open, query, filters, showFilters },
    answers,
    field,
    openSearch,
    close,
    setQuery: setQueryState,
    setFilters,
    toggleFilterRow: () => setShowFilters((shown) => !shown),
  };
}
