import { afterEach, describe, expect, it, vi } from 'vitest';

import type { ConflictPair, ConflictUndo, StoredObject } from '../../../bridge/core';
import {
  canApply,
  CHANGED_TEXT,
  FAILED_TEXT,
  RESOLVED_TEXT,
  Review,
  SEARCH_DELAY_MS,
  TEXT_SAVED_TEXT,
  UNDO_COPY_MISSING_TEXT,
  UNDO_FAILED_TEXT,
  UNDO_KEPT_NEWER_TEXT,
  UNDONE_TEXT,
  type ReviewDeps,
} from '../../../shell/conflicts/review';

const doc = (...lines: string[]) => JSON.stringify({ type: 'doc', content: lines.map((text) => ({ type: 'paragraph', content: [{ type: 'text', text }] })) });

function obj(id: string, content = '', extra: Partial<StoredObject> = {}): StoredObject {
  return { id, type: 'note', title: id, content, props: '{}', created_at: 1, updated_at: 1, archived_at: null, trashed_at: null, parent_id: null, ...extra };
}

function pairOf(original: string, copy: string, stamps = ['o1', 'c1'], fields = ['content']): ConflictPair {
  return {
    original: obj('orig', original),
    copy: obj('copy', copy),
    originalStamp: stamps[0],
    copyStamp: stamps[1],
    descriptor: { originalId: 'orig', copyId: 'copy', fields },
  };
}

// A deferred answer, to settle answers out of order.
function later<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function rig(overrides: Partial<ReviewDeps> = {}) {
  const log: string[] = [];
  const deps: ReviewDeps = {
    pair: vi.fn(async () => pairOf(doc('a', 'b'), doc('a', 'B'))),
    queue: vi.fn(async () => []),
    search: vi.fn(async () => []),
    resolve: vi.fn(async () => ({ original: obj('orig', doc('a', 'B')), undoToken: 'tok', copyTrashed: true })),
    undo: vi.fn(async (): Promise<ConflictUndo> => ({ original: obj('orig'), copyRestored: true, keptNewer: false, copyMissing: false })),
    toStored: (text) => `stored:${text}`,
    flush: vi.fn(async () => void log.push('flush')),
    openObject: (o) => void log.push(`open ${o.id}`),
    reloadOpen: (o) => void log.push(`reload ${o.id}`),
    notice: vi.fn((text: string) => void log.push(`notice ${text}`)),
    alert: (text) => void log.push(`alert ${text}`),
    close: () => void log.push('close'),
    ...overrides,
  };
  return { review: new Review(deps), deps, log };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('opening a pair', () => {
  it('flushes, reads and compares; the choices start empty', async () => {
    const { review, deps, log } = rig();
    await review.start('copy');
    const s = review.state();
    expect(log[0]).toBe('flush');
    expect(deps.pair).toHaveBeenCalledWith('copy', undefined);
    expect(s.comparison?.hunks).toEqual([{ s: 1, e: 2, ins: ['B'] }]);
    expect(s.choices).toEqual([]);
    expect(s.busy).toBe(false);
    expect(canApply(s)).toBe(false);
  });

  it.each([
    ['unlinked', 'picker'],
    ['the pair conflict: stamps moved', CHANGED_TEXT],
    ['not_found', FAILED_TEXT],
  ])('a failure "%s" gives %s', async (error, outcome) => {
    const { review } = rig({ pair: () => Promise.reject(error) });
    await review.start('copy');
    const s = review.state();
    if (outcome === 'picker') {
      expect(s.picker).not.toBeNull();
      expect(s.message).toBe('');
    } else {
      expect(s.picker).toBeNull();
      expect(s.message).toBe(outcome);
      expect(s.changed).toBe(outcome === CHANGED_TEXT);
    }
  });

  it('offers only manual comparison when a side has no line form', async () => {
    const heading = JSON.stringify({ type: 'doc', content: [{ type: 'heading', content: [{ type: 'text', text: 'h' }] }] });
    const { review } = rig({ pair: async () => pairOf(heading, doc('x')) });
    await review.start('copy');
    expect(review.state().pair).not.toBeNull();
    expect(review.state().comparison).toBeNull();
  });

  it('applies only the latest answer', async () => {
    const first = later<ConflictPair>();
    const second = later<ConflictPair>();
    const answers = [first, second];
    const { review } = rig({ pair: () => answers.shift()!.promise });
    const opening = review.open('copy');
    const reopening = review.open('copy', 'other');
    second.resolve(pairOf(doc('new'), doc('new', 'x')));
    await reopening;
    first.resolve(pairOf(doc('old'), doc('stale')));
    await opening;
    expect(review.state().pair?.original.content).toBe(doc('new'));
    expect(review.state().busy).toBe(false);
  });
});

describe('a change during review', () => {
  it('a stamp change or a failed read sets the changed flag and blocks choices until Review again', async () => {
    for (const next of [() => Promise.resolve(pairOf(doc('a', 'b'), doc('a', 'B'), ['o2', 'c1'])), () => Promise.reject('gone')]) {
      const { review, deps } = rig();
      await review.start('copy');
      review.choose(0, 'saved');
      // An unrelated change keeps the review going.
      await review.workspaceChanged();
      expect(review.state().changed).toBe(false);
      vi.mocked(deps.pair).mockImplementationOnce(next);
      await review.workspaceChanged();
      expect(review.state().changed).toBe(true);
      expect(review.state().message).toBe(CHANGED_TEXT);
      expect(canApply(review.state())).toBe(false);
      review.choose(0, 'current');
      expect(review.state().choices).toEqual(['saved']);
      await review.again();
      expect(deps.pair).toHaveBeenLastCalledWith('copy', 'orig');
      expect(review.state()).toMatchObject({ changed: false, message: '', choices: [] });
    }
  });
});

describe('Compare with…', () => {
  it('searches after a pause, lists other live notes, says when 50 came back, and takes only the latest answer', async () => {
    vi.useFakeTimers();
    const hits = Array.from({ length: 50 }, (_, i) => obj(`n${i}`));
    hits[3] = obj('copy');
    hits[4] = obj('trashed', '', { trashed_at: 5 });
    hits[5] = obj('archived', '', { archived_at: 5 });
    hits[6] = obj('task', '', { type: 'task' });
    const slow = later<StoredObject[]>();
    const search = vi.fn((query: string) => (query === 'slow' ? slow.promise : Promise.resolve(query === 'all' ? hits : hits.slice(0, 10))));
    const pair = vi.fn((_copy: string, original?: string) => (original === undefined ? Promise.reject('unlinked') : Promise.resolve(pairOf(doc('o'), doc('c')))));
    const { review } = rig({ pair, search });
    await review.start('copy');
    review.searchInput('slow');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    review.searchInput('al');
    review.searchInput('all');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 1);
    expect(search).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(search).toHaveBeenLastCalledWith('all', 50);
    slow.resolve([obj('late')]);
    await vi.advanceTimersByTimeAsync(0);
    const picker = review.state().picker!;
    expect(picker.hits.map((o) => o.id)).not.toContain('late');
    expect(picker.hits).toHaveLength(46);
    expect(picker.hits.every((o) => o.type === 'note' && o.id !== 'copy')).toBe(true);
    expect(picker.full).toBe(true);
    review.searchInput('few');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    expect(review.state().picker?.full).toBe(false);
    await review.pickOriginal(obj('n1'));
    expect(pair).toHaveBeenLastCalledWith('copy', 'n1');
    expect(review.state().pair).not.toBeNull();
    expect(review.state().picker).toBeNull();
  });
});

describe('applying', () => {
  async function ready(overrides: Partial<ReviewDeps> = {}) {
    const r = rig(overrides);
    await r.review.start('copy');
    r.review.choose(0, 'both');
    r.log.length = 0;
    return r;
  }

  it('re-reads, resolves with the built text, reloads, notices with Undo, opens the original and closes', async () => {
    const { review, deps, log } = await ready();
    expect(canApply(review.state())).toBe(true);
    await review.apply();
    expect(deps.resolve).toHaveBeenCalledWith(expect.objectContaining({ originalStamp: 'o1', copyStamp: 'c1' }), 'stored:a\nb\n\nB');
    expect(log).toEqual(['flush', 'reload orig', `notice ${RESOLVED_TEXT}`, 'open orig', 'close']);
    expect(review.state().choices).toEqual([]);
  });

  it('says when only the text was saved', async () => {
    const { review, log } = await ready({ resolve: async () => ({ original: obj('orig'), undoToken: 't', copyTrashed: false }) });
    await review.apply();
    expect(log).toContain(`notice ${TEXT_SAVED_TEXT}`);
  });

  it('sends nothing when a stamp moved since the pair was read', async () => {
    const { review, deps, log } = await ready();
    vi.mocked(deps.pair).mockResolvedValueOnce(pairOf(doc('a', 'b'), doc('a', 'B'), ['o1', 'c2']));
    await review.apply();
    expect(deps.resolve).not.toHaveBeenCalled();
    expect(review.state()).toMatchObject({ changed: true, message: CHANGED_TEXT, busy: false });
    expect(log).toEqual(['flush']);
  });

  it('a failed resolve leaves the review as it was with the failure text', async () => {
    const { review } = await ready({ resolve: () => Promise.reject('disk I/O error') });
    await review.apply();
    expect(review.state()).toMatchObject({ message: FAILED_TEXT, changed: false, choices: ['both'] });
  });

  it.each<[string, Partial<ConflictUndo> | null, string]>([
    ['undone', {}, `notice ${UNDONE_TEXT}`],
    ['copy missing', { copyMissing: true, original: null }, `notice ${UNDO_COPY_MISSING_TEXT}`],
    ['newer kept', { keptNewer: true, original: null }, `notice ${UNDO_KEPT_NEWER_TEXT}`],
    ['failure', null, `alert ${UNDO_FAILED_TEXT}`],
  ])('undo: %s', async (_name, answer, last) => {
    const undo = answer === null ? () => Promise.reject('no such token') : async () => ({ original: obj('orig'), copyRestored: true, keptNewer: false, copyMissing: false, ...answer });
    const { review, deps, log } = await ready({ undo });
    await review.apply();
    const action = vi.mocked(deps.notice).mock.calls[0][1]!;
    expect(action.label).toBe('Undo');
    log.length = 0;
    action.run();
    await vi.waitFor(() => expect(log.at(-1)).toBe(last));
    expect(log[0]).toBe('flush');
    expect(log.includes('reload orig')).toBe(answer !== null && answer.original !== null);
  });
});
