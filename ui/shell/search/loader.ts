// The search's text loads. A load starts SEARCH_WAIT_MS after the last change
// of the query; only the latest load's answer counts, so a slow answer to an
// older query never replaces the hits of a newer one.
import type { StoredObject } from '../../bridge/core';

export const SEARCH_WAIT_MS = 180;
// Set when a load starts; the search benchmark measures from it.
export const SEARCH_LOAD_MARK = 'corvane-search-load';
export const SEARCH_LIMIT = 5000;

export type LoadResult = { current: true; answer: StoredObject[] | null } | { current: false };

export class SearchLoader {
  private latest = 0;

  constructor(
    private readonly searchText: (query: string, limit: number) => Promise<StoredObject[]>,
    private readonly mark: () => void = () => performance.mark(SEARCH_LOAD_MARK),
  ) {}

  // A blank query asks nothing and answers null (no text search). The
  // result is not current when another load started meanwhile.
  async load(query: string): Promise<LoadResult> {
    this.mark();
    const ticket = ++this.latest;
    if (query.trim() === '') {
      return { current: true, answer: null };
    }
    const answer = await this.searchText(query, SEARCH_LIMIT);
    return ticket === this.latest ? { current: true, answer } : { current: false };
  }

  // Forgets every load under way (the search closed).
  cancel(): void {
    this.latest += 1;
  }
}

// Whether the store's answer for the open object means it is gone: no
// record, or one in the trash or the archive.
export function isGone(fresh: StoredObject | null): boolean {
  return fresh === null || fresh.trashed_at !== null || fresh.archived_at !== null;
}
