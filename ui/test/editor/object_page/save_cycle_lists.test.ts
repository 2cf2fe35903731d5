// What the lists hear of the open object while it is edited: its title at
// once, its content only through a save (also the save of a left object),
// and never a line document built for a keystroke.
import { describe, expect, it, vi } from 'vitest';

import type { StoredObject } from '../../../bridge/core';
import { toLineDocument, toMarkdown } from '../../../editor/content_format';
import { SaveCycle, type SaveCycleDeps } from '../../../editor/object_page/save_cycle';
import { memoryStorage } from '../../shell/storage';

function note(id: string, text: string): StoredObject {
  return { id, type: 'note', title: 'T', content: toLineDocument(text), props: '{}', created_at: 1, updated_at: 100, archived_at: null, trashed_at: null, parent_id: null };
}

describe('the open object in the lists', () => {
  it('takes typed titles at once and the content only when saved or left', async () => {
    vi.useFakeTimers();
    const lineDocument = vi.fn(toLineDocument);
    const deps: SaveCycleDeps = {
      update: vi.fn(async (id, patch, expected) => ({ object: { ...note(id, ''), title: patch.title ?? '', content: patch.content ?? '', updated_at: expected + 1 }, fetched: null })),
      trash: vi.fn(async () => null),
      toMarkdown,
      toLineDocument: lineDocument,
      storage: memoryStorage(),
      setTimer: (run, ms) => setTimeout(run, ms),
      clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    };
    const heard: string[] = [];
    const cycle = new SaveCycle(deps, {
      titled: (id, title) => heard.push(`title ${id} ${title}`),
      saved: (object) => heard.push(`saved ${object.id} ${toMarkdown(object.content)}`),
    });
    cycle.show(note('a', 'one'));
    for (const text of ['one t', 'one tw', 'one two']) {
      cycle.editMarkdown(text);
    }
    cycle.editTitle('Ta');
    expect(heard).toEqual(['title a Ta']);
    expect(lineDocument).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1000);
    cycle.editMarkdown('one two three');
    cycle.show(note('b', 'other'));
    await vi.advanceTimersByTimeAsync(0);
    expect(heard).toEqual(['title a Ta', 'saved a one two', 'saved a one two three']);
    vi.useRealTimers();
  });
});
