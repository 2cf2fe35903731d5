import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { updateObjectWithRetry, type RetriedUpdate, type StoredObject } from '../../../bridge/core';
import { toLineDocument, toMarkdown } from '../../../editor/content_format';
import {
  ALSO_CHANGED_NOTICE,
  DRAFT_PREFIX,
  GUARD_FAILED,
  SaveCycle,
  type SaveCycleDeps,
} from '../../../editor/object_page/save_cycle';
import { splitTitle } from '../../../editor/object_page/title_split';
import { flushSession } from '../../../shell/quit';
import { fakeBridge } from '../../fake_bridge';
import { memoryStorage } from '../../shell/storage';

function object(id: string, text = '', extra: Partial<StoredObject> = {}): StoredObject {
  return {
    id,
    type: 'note',
    title: '',
    content: toLineDocument(text),
    props: '{}',
    created_at: 1,
    updated_at: 100,
    archived_at: null,
    trashed_at: null,
    parent_id: null,
    ...extra,
  };
}

// A save that answers with the patch applied and `updated_at` one higher.
function applied(id: string, patch: { title?: string; content?: string }, expected: number): RetriedUpdate {
  return { object: object(id, '', { title: patch.title ?? '', content: patch.content ?? '', updated_at: expected + 1 }), fetched: null };
}

function setup(update: SaveCycleDeps['update'] = async (id, patch, expected) => applied(id, patch, expected)) {
  const storage = memoryStorage();
  const events = { notices: [] as string[], errors: [] as string[], discarded: [] as string[] };
  const deps: SaveCycleDeps = {
    update: vi.fn(update),
    trash: vi.fn(async () => null),
    toMarkdown,
    toLineDocument,
    storage,
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  };
  const cycle = new SaveCycle(deps, {
    notice: (text) => events.notices.push(text),
    error: (error) => events.errors.push(String(error)),
    discarded: (id) => events.discarded.push(id),
  });
  return { cycle, deps, storage, events, update: deps.update as ReturnType<typeof vi.fn>, trash: deps.trash as ReturnType<typeof vi.fn> };
}

// A promise settled from outside.
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('autosave', () => {
  it('waits until 700 ms after the last change, however long the typing goes on', async () => {
    const { cycle, update } = setup();
    cycle.show(object('a', 'x'));
    let text = 'x';
    for (let ms = 0; ms < 5000; ms += 100) {
      text += 'y';
      cycle.editMarkdown(text);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(update).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(599);
    expect(update).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(update).toHaveBeenCalledTimes(1);
    expect(update).toHaveBeenCalledWith('a', { title: '', content: toLineDocument(text) }, 100);
    expect(cycle.dirty).toBe(false);
    expect(cycle.updatedAt).toBe(101);
  });

  it('folds edits made during a save into one follow-up save that expects the new version', async () => {
    const first = deferred<RetriedUpdate>();
    const { cycle, update } = setup();
    update.mockImplementationOnce(() => first.promise);
    cycle.show(object('a'));
    cycle.editTitle('  One ');
    await vi.advanceTimersByTimeAsync(700);
    cycle.editMarkdown('typed during the save');
    void cycle.save();
    void cycle.save();
    first.resolve(applied('a', { title: 'One', content: toLineDocument('') }, 100));
    await vi.advanceTimersByTimeAsync(0);
    // The slow result may not mark newer typing as saved.
    expect(update).toHaveBeenCalledTimes(2);
    // A title change alone sends no content.
    expect(update.mock.calls[0][1]).toEqual({ title: 'One' });
    expect(update.mock.calls[1]).toEqual(['a', { title: 'One', content: toLineDocument('typed during the save') }, 101]);
    await vi.advanceTimersByTimeAsync(700);
    expect(update).toHaveBeenCalledTimes(2);
    expect(cycle.dirty).toBe(false);
    expect(cycle.updatedAt).toBe(102);
  });

  it('sends content only once the markdown changed, so a board survives a rename', async () => {
    const board = JSON.stringify({ type: 'whiteboard', elements: [{ id: 'e1', kind: 'rect' }] });
    const { cycle, update } = setup();
    cycle.show(object('w', '', { type: 'whiteboard', content: board }));
    cycle.editTitle('Board');
    await vi.advanceTimersByTimeAsync(700);
    cycle.editTitle('Board two');
    // Leaving a dirty page saves it without waiting.
    cycle.show(object('n'));
    cycle.editMarkdown('typed');
    await vi.advanceTimersByTimeAsync(700);
    expect(update.mock.calls.map((call) => call[1])).toEqual([
      { title: 'Board' },
      { title: 'Board two' },
      { title: '', content: toLineDocument('typed') },
    ]);
  });

  it('leaves the page dirty after a result that arrives once newer typing happened', async () => {
    const first = deferred<RetriedUpdate>();
    const { cycle, update } = setup();
    update.mockImplementationOnce(() => first.promise);
    cycle.show(object('a'));
    cycle.editMarkdown('one');
    const saving = cycle.save();
    cycle.editMarkdown('one two');
    first.resolve(applied('a', { content: toLineDocument('one') }, 100));
    await saving;
    expect(cycle.dirty).toBe(true);
    expect(cycle.updatedAt).toBe(101);
    expect(cycle.baseline.markdown).toBe('one');
  });
});

describe('conflict retry', () => {
  // The real retrying update against a back end whose first write loses the race.
  function racingBridge(otherTitle: string, otherText: string, conflicts = 1) {
    let stored = object('a', otherText, { title: otherTitle, updated_at: 200 });
    let lost = 0;
    return fakeBridge({
      get_object: () => stored,
      update_object: (args) => {
        if (lost < conflicts) {
          lost += 1;
          throw 'conflict';
        }
        expect(args.expectedUpdatedAt).toBe(stored.updated_at);
        expect(args.writer).toBe('editor');
        stored = { ...stored, title: String(args.title), content: String(args.content), updated_at: stored.updated_at + 1 };
        return stored;
      },
    });
  }

  it.each([
    ['the other writer changed the text', 'Plan', 'other words', [ALSO_CHANGED_NOTICE]],
    ['the other writer changed the title', 'Plan B', 'old', [ALSO_CHANGED_NOTICE]],
    ['the fetched copy matches what was loaded', 'Plan', 'old', []],
  ])('retries with the fresh version when %s', async (_, otherTitle, otherText, notices) => {
    const bridge = racingBridge(otherTitle, otherText);
    const { cycle, events } = setup(updateObjectWithRetry);
    cycle.show(object('a', 'old', { title: 'Plan' }));
    cycle.editMarkdown('mine');
    await cycle.save();
    expect(bridge.callsOf('update_object').map((c) => c.expectedUpdatedAt)).toEqual([100, 200]);
    expect(bridge.callsOf('get_object')).toHaveLength(1);
    expect(events.notices).toEqual(notices);
    expect(cycle.updatedAt).toBe(201);
    expect(cycle.dirty).toBe(false);
  });

  it('shows the error and keeps the text when the conflict outlasts 8 refetches', async () => {
    const bridge = racingBridge('Plan', 'old', 100);
    const { cycle, events, storage } = setup(updateObjectWithRetry);
    cycle.show(object('a', 'old', { title: 'Plan' }));
    cycle.editMarkdown('mine');
    await expect(cycle.save()).rejects.toBe('conflict');
    expect(bridge.callsOf('update_object')).toHaveLength(9);
    expect(events.errors).toEqual(['conflict']);
    expect(cycle.dirty).toBe(true);
    expect(cycle.saveFailed).toBe(true);
    expect(JSON.parse(storage.data.get(`${DRAFT_PREFIX}a`) ?? '{}')).toEqual({ title: 'Plan', content: toLineDocument('mine') });
  });
});

describe('unsaved drafts', () => {
  it('keeps the text of a failed autosave and drops the copy once a later save goes through', async () => {
    const { cycle, update, storage, events } = setup();
    update.mockRejectedValueOnce('disk full');
    cycle.show(object('a'));
    cycle.editTitle('T');
    cycle.editMarkdown('kept');
    await vi.advanceTimersByTimeAsync(700);
    expect(events.errors).toEqual(['disk full']);
    expect(JSON.parse(storage.data.get(`${DRAFT_PREFIX}a`) ?? '')).toEqual({ title: 'T', content: toLineDocument('kept') });
    cycle.editMarkdown('kept!');
    await vi.advanceTimersByTimeAsync(700);
    expect(storage.data.has(`${DRAFT_PREFIX}a`)).toBe(false);
  });

  it('keeps a left object whose save fails, then restores and saves it when that object opens again', async () => {
    const { cycle, update, storage } = setup();
    update.mockRejectedValueOnce('database is locked');
    cycle.show(object('a', 'old', { title: 'A' }));
    cycle.editMarkdown('new words');
    cycle.show(object('b'));
    await vi.advanceTimersByTimeAsync(0);
    expect(update).toHaveBeenCalledWith('a', { title: 'A', content: toLineDocument('new words') }, 100);
    expect(storage.data.has(`${DRAFT_PREFIX}a`)).toBe(true);
    expect(cycle.previous?.id).toBe('a');

    cycle.show(object('a', 'old', { title: 'A' }));
    expect(storage.data.has(`${DRAFT_PREFIX}a`)).toBe(false);
    expect([cycle.title, cycle.markdown, cycle.dirty]).toEqual(['A', 'new words', true]);
    await vi.advanceTimersByTimeAsync(700);
    expect(update).toHaveBeenLastCalledWith('a', { title: 'A', content: toLineDocument('new words') }, 100);
    expect(cycle.dirty).toBe(false);
  });

  it.each([
    ['the same text as stored', JSON.stringify({ title: 'A', content: toLineDocument('old') })],
    ['malformed JSON', '{"title":'],
    ['a title that is not text', JSON.stringify({ title: 5, content: toLineDocument('x') })],
  ])('opens clean and removes a draft holding %s', (_, draft) => {
    const { cycle, storage } = setup();
    storage.setItem(`${DRAFT_PREFIX}a`, draft);
    cycle.show(object('a', 'old', { title: 'A' }));
    expect(cycle.dirty).toBe(false);
    expect(cycle.markdown).toBe('old');
    expect(storage.data.size).toBe(0);
  });

  it('at quit keeps an edit whose save is still running after the flush wait', async () => {
    const { cycle, update, storage } = setup();
    update.mockImplementation(() => new Promise(() => undefined));
    cycle.show(object('a'));
    cycle.editMarkdown('typed just before quitting');
    const waits: number[] = [];
    await flushSession(cycle.session, async (ms) => void waits.push(ms));
    expect(update).toHaveBeenCalledTimes(1);
    expect(waits).toHaveLength(40);
    expect(JSON.parse(storage.data.get(`${DRAFT_PREFIX}a`) ?? '')).toEqual({ title: '', content: toLineDocument('typed just before quitting') });
  });

  it('at quit writes no draft when the flush saved the edit', async () => {
    const { cycle, storage } = setup();
    cycle.show(object('a'));
    cycle.editMarkdown('saved in time');
    await flushSession(cycle.session, async () => void (await vi.advanceTimersByTimeAsync(50)));
    expect(cycle.dirty).toBe(false);
    expect(storage.data.size).toBe(0);
  });
});

describe('discarding an untouched new note', () => {
  it.each([
    ['left untouched', () => undefined, true],
    ['typed into and emptied again', (c: SaveCycle) => (c.editMarkdown('x'), c.editMarkdown('')), false],
    ['given a title', (c: SaveCycle) => c.editTitle('Idea'), false],
  ])('a new note %s and then left', async (_, touch, discarded) => {
    const { cycle, trash, events } = setup();
    const fresh = object('new', '', { updated_at: 300 });
    cycle.show(fresh);
    cycle.markDiscardable(fresh);
    touch(cycle);
    cycle.show(object('b'));
    await vi.advanceTimersByTimeAsync(0);
    expect(trash.mock.calls).toEqual(discarded ? [['new', 300]] : []);
    expect(events.discarded).toEqual(discarded ? ['new'] : []);
    expect(cycle.previous?.id ?? null).toBe(discarded ? null : 'new');
  });

  it('is discarded when the page closes ("All notes"), where a dirty object is saved instead', async () => {
    const { cycle, trash, update } = setup();
    const fresh = object('new');
    cycle.show(fresh);
    cycle.markDiscardable(fresh);
    cycle.close();
    cycle.show(object('b'));
    cycle.editMarkdown('pending');
    cycle.close();
    await vi.advanceTimersByTimeAsync(0);
    expect(trash.mock.calls).toEqual([['new', 100]]);
    expect(update.mock.calls).toEqual([['b', { title: '', content: toLineDocument('pending') }, 100]]);
    expect(cycle.current).toBeNull();
  });

  it('is not discarded by a direct discard once it was reloaded or edited', async () => {
    const { cycle, trash } = setup();
    const fresh = object('new');
    cycle.show(fresh);
    cycle.markDiscardable(fresh);
    expect(cycle.isDiscardable()).toBe(true);
    cycle.editTitle('');
    expect(await cycle.discard()).toBe(false);
    expect(trash).not.toHaveBeenCalled();
  });
});

describe('guarded action', () => {
  it('goes on once the pending edit is saved', async () => {
    const { cycle, update } = setup();
    cycle.show(object('a'));
    cycle.editMarkdown('x');
    const guarded = cycle.guard();
    await vi.runAllTimersAsync();
    await expect(guarded).resolves.toBeUndefined();
    expect(update).toHaveBeenCalledTimes(1);
  });

  it('stops with the message when the save fails', async () => {
    const { cycle, update } = setup();
    update.mockRejectedValue('read-only');
    cycle.show(object('a'));
    cycle.editMarkdown('x');
    await expect(cycle.guard()).rejects.toThrow(GUARD_FAILED);
  });

  it('gives up with the message after 100 turns when the note never comes clean', async () => {
    // Typing goes on during every save until the guard gives up.
    const box: { cycle?: SaveCycle; typing: boolean; savesTried: number } = { typing: true, savesTried: 0 };
    const { cycle, update } = setup(async (id, patch, expected) => {
      if (box.typing) {
        box.cycle?.editMarkdown('typed meanwhile');
      }
      return applied(id, patch, expected);
    });
    box.cycle = cycle;
    cycle.show(object('a'));
    cycle.editMarkdown('x');
    const guarded = cycle.guard().finally(() => {
      box.typing = false;
      box.savesTried = update.mock.calls.length;
    });
    const settled = expect(guarded).rejects.toThrow(GUARD_FAILED);
    await vi.advanceTimersByTimeAsync(100 * 60);
    await settled;
    expect(box.savesTried).toBe(100);
  });
});

describe('holding saves', () => {
  it('waits for the save in flight, starts none while held, and saves the pending edit once lifted', async () => {
    const first = deferred<RetriedUpdate>();
    const { cycle, update } = setup();
    update.mockImplementationOnce(() => first.promise);
    cycle.show(object('a'));
    cycle.editMarkdown('one');
    await vi.advanceTimersByTimeAsync(700);
    expect(update).toHaveBeenCalledTimes(1);
    let held: (() => void) | null = null;
    const holding = cycle.hold().then((lift) => (held = lift));
    cycle.editMarkdown('two');
    await vi.advanceTimersByTimeAsync(200);
    expect(held).toBeNull();
    first.resolve(applied('a', { content: 'one' }, 100));
    await vi.advanceTimersByTimeAsync(100);
    await holding;
    await vi.advanceTimersByTimeAsync(5000);
    await cycle.save();
    expect(update).toHaveBeenCalledTimes(1);
    expect(cycle.dirty).toBe(true);
    held!();
    await vi.advanceTimersByTimeAsync(700);
    expect(update).toHaveBeenCalledTimes(2);
    expect(cycle.dirty).toBe(false);
  });
});

describe('following changes made elsewhere', () => {
  it.each([
    ['a newer copy of a note', object('a', 'theirs', { updated_at: 150 }), false, 'theirs'],
    ['the same version', object('a', 'theirs', { updated_at: 100 }), false, 'mine'],
    ['a newer copy of a tab-page kind', object('a', 'theirs', { updated_at: 150, type: 'folder' }), true, 'mine'],
  ])('shows %s only when it is newer and not a tab page', async (_, fresh, tab, shown) => {
    const { cycle } = setup();
    cycle.show(object('a', 'mine'));
    await cycle.reload(async () => fresh, () => tab);
    expect(cycle.markdown).toBe(shown);
  });

  it('neither fetches while dirty nor applies a copy after an edit made meanwhile', async () => {
    const { cycle } = setup();
    cycle.show(object('a', 'mine'));
    cycle.editMarkdown('mine, more');
    const fetch = vi.fn(async () => object('a', 'theirs', { updated_at: 150 }));
    await cycle.reload(fetch, () => false);
    expect(fetch).not.toHaveBeenCalled();

    await vi.runAllTimersAsync();
    const late = deferred<StoredObject>();
    const reloading = cycle.reload(() => late.promise, () => false);
    cycle.editMarkdown('typed while fetching');
    late.resolve(object('a', 'theirs', { updated_at: 150 }));
    await reloading;
    expect(cycle.markdown).toBe('typed while fetching');
  });
});

describe('title Enter', () => {
  it.each([
    ['Meeting notes for Monday', 13, 'old', { title: 'Meeting notes', markdown: 'for Monday\nold' }],
    ['Title  rest ', 5, '', { title: 'Title', markdown: 'rest' }],
    ['Whole title', 11, 'body', null],
    ['Trailing   ', 8, 'body', null],
  ])('%j at %i', (title, caret, markdown, expected) => {
    expect(splitTitle(title, caret, markdown)).toEqual(expected);
  });
});
