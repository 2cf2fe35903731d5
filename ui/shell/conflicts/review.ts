// The state of the sync conflicts screen without any rendering: the queue of
// recorded pairs, the open pair with its comparison and the choices made, the
// "Compare with…" search, and applying a resolution and taking it back.
// Bridge calls and the shell's services are injected, so tests drive it with
// fakes.
import type { ConflictPair, ConflictResolution, ConflictUndo, StoredObject } from '../../bridge/core';
import { errorText } from '../../common/errors';
import { buildResult, type Choice } from '../../common/conflict_result';
import { lineDifference, type Comparison } from '../../common/line_diff';
import { lineForm } from '../../common/line_form';

export const QUEUE_PAGE = 50;
export const HUNK_PAGE = 50;
export const SEARCH_LIMIT = 50;
export const SEARCH_DELAY_MS = 200;

export const CHANGED_TEXT = 'This note changed. Review it again.';
export const FAILED_TEXT = 'Could not open or save this comparison. Your notes are unchanged. Try again.';
export const RESOLVED_TEXT = 'Conflict resolved. The saved version is in Trash.';
export const TEXT_SAVED_TEXT = 'Text saved. Keep the copy to review its other differences.';
export const UNDONE_TEXT = 'Resolution undone.';
export const UNDO_COPY_MISSING_TEXT = 'Could not undo because the saved version was permanently deleted. The earlier text is in Version history.';
export const UNDO_KEPT_NEWER_TEXT = 'Newer edits were kept. The saved version is available for review.';
export const UNDO_FAILED_TEXT = 'Could not undo. The saved version is in Trash and the earlier text is in Version history.';

// One entry of the queue as `sync_conflict_list` answers it.
export interface QueueEntry {
  descriptor: { copyId: string; originalId: string; fields: string[] };
  title: string;
  copyTitle: string;
  createdAt: number;
}

export interface ReviewDeps {
  pair(copyId: string, originalId?: string): Promise<ConflictPair>;
  queue(offset: number): Promise<QueueEntry[]>;
  search(query: string, limit: number): Promise<StoredObject[]>;
  resolve(pair: ConflictPair, content: string): Promise<ConflictResolution>;
  undo(token: string): Promise<ConflictUndo>;
  // Stored content of a merged text (one paragraph per line).
  toStored(text: string): string;
  // Saves the open note until it is clean; rejects when it cannot.
  flush(): Promise<void>;
  openObject(object: StoredObject): void;
  // Shows `object` in place of the open note when that note is it.
  reloadOpen(object: StoredObject): void;
  // Texts arrive in English; the shell translates them.
  notice(text: string, action?: { label: string; run(): void }): void;
  alert(text: string): void;
  close(): void;
}

export interface ReviewState {
  // The copy the screen was opened with; null for the queue.
  readonly copyId: string | null;
  readonly pair: ConflictPair | null;
  readonly comparison: Comparison | null;
  readonly choices: readonly (Choice | undefined)[];
  readonly changed: boolean;
  // The warning line; empty when none shows.
  readonly message: string;
  readonly busy: boolean;
  // The hunks page shown, from 0.
  readonly page: number;
  readonly queue: { offset: number; entries: readonly QueueEntry[] } | null;
  // The "Compare with…" picker, when it shows.
  readonly picker: { query: string; hits: readonly StoredObject[]; full: boolean } | null;
}

const INITIAL: ReviewState = {
  copyId: null,
  pair: null,
  comparison: null,
  choices: [],
  changed: false,
  message: '',
  busy: false,
  page: 0,
  queue: null,
  picker: null,
};

// The comparison of the original (current) with the copy (saved), or null
// when either content has no line form or the difference gives none.
export function compareContents(pair: ConflictPair): Comparison | null {
  const current = lineForm(pair.original.content);
  const saved = lineForm(pair.copy.content);
  return current === null || saved === null ? null : lineDifference(current, saved);
}

export function chosenCount(state: ReviewState): number {
  return state.choices.filter((c) => c !== undefined).length;
}

export function remaining(state: ReviewState): number {
  return (state.comparison?.hunks.length ?? 0) - chosenCount(state);
}

export function canApply(state: ReviewState): boolean {
  return state.pair !== null && state.comparison !== null && remaining(state) === 0 && !state.busy && !state.changed;
}

// The merged text once every hunk has a choice.
export function resultText(state: ReviewState): string | null {
  const comparison = state.comparison;
  return comparison === null ? null : buildResult(comparison.current, comparison.hunks, state.choices);
}

// Whether the text-only note applies: the pair has no record, or the record
// names a field besides the content.
export function textOnly(pair: ConflictPair): boolean {
  return pair.descriptor === null || pair.descriptor.fields.some((field) => field !== 'content');
}

function sameStamps(a: ConflictPair, b: ConflictPair): boolean {
  return a.originalStamp === b.originalStamp && a.copyStamp === b.copyStamp;
}

class Changed extends Error {
  constructor() {
    super('conflict');
  }
}

// Takes a resolution back and says how that went.
export async function undoResolution(token: string, deps: Pick<ReviewDeps, 'flush' | 'undo' | 'reloadOpen' | 'notice' | 'alert'>): Promise<void> {
  try {
    await deps.flush();
    const answer = await deps.undo(token);
    if (answer.original !== null) {
      deps.reloadOpen(answer.original);
    }
    deps.notice(answer.copyMissing ? UNDO_COPY_MISSING_TEXT : answer.keptNewer ? UNDO_KEPT_NEWER_TEXT : UNDONE_TEXT);
  } catch {
    deps.alert(UNDO_FAILED_TEXT);
  }
}

export class Review {
  private current: ReviewState = INITIAL;
  private readonly listeners = new Set<() => void>();
  // Only the answer of the latest pair request is applied; the same for searches.
  private request = 0;
  private searchRequest = 0;
  private searchTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly deps: ReviewDeps) {}

  state(): ReviewState {
    return this.current;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  // Opens the screen at `copyId`, or at the queue without one.
  start(copyId: string | null): Promise<void> {
    this.set({ ...INITIAL, copyId });
    return copyId === null ? this.loadQueue(0) : this.open(copyId);
  }

  async loadQueue(offset: number): Promise<void> {
    const request = ++this.request;
    this.set({ busy: true, message: '' });
    try {
      const entries = await this.deps.queue(Math.max(0, offset));
      if (request === this.request) {
        this.set({ queue: { offset: Math.max(0, offset), entries } });
      }
    } catch {
      if (request === this.request) {
        this.set({ message: FAILED_TEXT });
      }
    } finally {
      if (request === this.request) {
        this.set({ busy: false });
      }
    }
  }

  // Reads the pair of `copyId` (with `originalId` as its original when the
  // copy has no recorded one) and compares it afresh.
  async open(copyId: string, originalId?: string): Promise<void> {
    const request = ++this.request;
    this.set({ busy: true, message: '' });
    try {
      await this.deps.flush();
      const pair = await this.deps.pair(copyId, originalId);
      if (request !== this.request) {
        return;
      }
      this.set({ pair, comparison: compareContents(pair), choices: [], changed: false, page: 0, picker: null, queue: null, message: '' });
    } catch (error) {
      if (request !== this.request) {
        return;
      }
      const text = errorText(error);
      if (text.includes('unlinked')) {
        this.set({ pair: null, comparison: null, choices: [], picker: { query: '', hits: [], full: false } });
      } else if (text.includes('conflict')) {
        this.set({ changed: true, message: CHANGED_TEXT });
      } else {
        this.set({ message: FAILED_TEXT });
      }
    } finally {
      if (request === this.request) {
        this.set({ busy: false });
      }
    }
  }

  // "Review again" with a pair shown, "Try again" after a given copy failed.
  again(): Promise<void> {
    const pair = this.current.pair;
    if (pair !== null) {
      return this.open(pair.copy.id, pair.original.id);
    }
    return this.current.copyId === null ? this.loadQueue(this.current.queue?.offset ?? 0) : this.open(this.current.copyId);
  }

  choose(index: number, choice: Choice): void {
    const s = this.current;
    if (s.changed || s.busy || s.comparison === null || index < 0 || index >= s.comparison.hunks.length) {
      return;
    }
    const choices = [...s.choices];
    choices[index] = choice;
    this.set({ choices });
  }

  discardChoices(): void {
    this.set({ choices: [] });
  }

  setPage(page: number): void {
    const pages = Math.max(1, Math.ceil((this.current.comparison?.hunks.length ?? 0) / HUNK_PAGE));
    this.set({ page: Math.min(pages - 1, Math.max(0, page)) });
  }

  // A workspace change while a pair shows: any change of either stamp, or a
  // failed read, means the review must start again.
  async workspaceChanged(): Promise<void> {
    const pair = this.current.pair;
    if (pair === null || this.current.busy) {
      return;
    }
    const request = this.request;
    const fresh = await this.deps.pair(pair.copy.id, pair.original.id).catch(() => null);
    if (request !== this.request || this.current.pair !== pair) {
      return;
    }
    if (fresh === null || !sameStamps(fresh, pair)) {
      this.set({ changed: true, message: CHANGED_TEXT });
    }
  }

  // Before the preview opens: false (with the changed flag set) when the
  // pair changed meanwhile.
  async stillCurrent(): Promise<boolean> {
    const pair = this.current.pair;
    if (pair === null) {
      return false;
    }
    const request = this.request;
    const fresh = await this.deps.pair(pair.copy.id, pair.original.id).catch(() => null);
    if (request !== this.request || this.current.pair !== pair) {
      return false;
    }
    if (fresh === null || !sameStamps(fresh, pair)) {
      this.set({ changed: true, message: CHANGED_TEXT });
      return false;
    }
    return true;
  }

  // Text typed into the "Compare with…" field; searched after a pause.
  searchInput(query: string): void {
    const picker = this.current.picker;
    if (picker === null) {
      return;
    }
    this.set({ picker: { ...picker, query } });
    if (this.searchTimer !== null) {
      clearTimeout(this.searchTimer);
    }
    const request = ++this.searchRequest;
    this.searchTimer = setTimeout(() => {
      this.searchTimer = null;
      void this.runSearch(query, request);
    }, SEARCH_DELAY_MS);
  }

  private async runSearch(query: string, request: number): Promise<void> {
    const copyId = this.current.copyId;
    let hits: StoredObject[] = [];
    if (query.trim() !== '') {
      try {
        hits = await this.deps.search(query, SEARCH_LIMIT);
      } catch (error) {
        if (request === this.searchRequest) {
          this.set({ message: errorText(error) });
        }
        return;
      }
    }
    const picker = this.current.picker;
    if (request !== this.searchRequest || picker === null) {
      return;
    }
    // Only notes have a line form to compare; other kinds could never open as a pair.
    const shown = hits
      .filter((o) => o.type === 'note' && o.id !== copyId && o.trashed_at === null && o.archived_at === null)
      .slice(0, SEARCH_LIMIT);
    this.set({ picker: { ...picker, hits: shown, full: hits.length === SEARCH_LIMIT } });
  }

  pickOriginal(original: StoredObject): Promise<void> {
    const copyId = this.current.copyId;
    return copyId === null ? Promise.resolve() : this.open(copyId, original.id);
  }

  async apply(): Promise<void> {
    const s = this.current;
    const pair = s.pair;
    const text = resultText(s);
    if (!canApply(s) || pair === null || text === null) {
      return;
    }
    const request = ++this.request;
    this.set({ busy: true, message: '' });
    try {
      await this.deps.flush();
      const fresh = await this.deps.pair(pair.copy.id, pair.original.id);
      if (!sameStamps(fresh, pair)) {
        throw new Changed();
      }
      const answer = await this.deps.resolve(pair, this.deps.toStored(text));
      this.deps.reloadOpen(answer.original);
      this.set({ choices: [] });
      const token = answer.undoToken;
      this.deps.notice(answer.copyTrashed ? RESOLVED_TEXT : TEXT_SAVED_TEXT, {
        label: 'Undo',
        run: () => void undoResolution(token, this.deps),
      });
      this.deps.openObject(answer.original);
      this.deps.close();
    } catch (error) {
      if (request === this.request) {
        this.set(errorText(error).includes('conflict') ? { changed: true, message: CHANGED_TEXT } : { message: FAILED_TEXT });
      }
    } finally {
      if (request === this.request) {
        this.set({ busy: false });
      }
    }
  }

  dispose(): void {
    this.request += 1;
    this.searchRequest += 1;
    if (this.searchTimer !== null) {
      clearTimeout(this.searchTimer);
      this.searchTimer = null;
    }
    this.listeners.clear();
  }

  private set(patch: Partial<ReviewState>): void {
    this.current = { ...this.current, ...patch };
    for (const listener of [...this.listeners]) {
      listener();
    }
  }
}
