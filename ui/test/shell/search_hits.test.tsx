// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';

import { noteDocument, type StoredObject } from '../../bridge/core';
import { createPageStore, type PageStore } from '../../editor/object_page/page_store';
import { SearchField, SearchHits, searchShowsHits } from '../../shell/search/SearchPanel';
import { SEARCH_WAIT_MS } from '../../shell/search/loader';
import { useSearch, type SearchControls } from '../../shell/search/useSearch';
import { fakeBridge } from '../fake_bridge';
import { settle, usePageRig } from '../settings/page_rig';
import { object } from './search_fixture';

const rig = usePageRig();
const never = () => false;
const nothing = () => undefined;

const note = (title: string, text: string) => object({ title, content: noteDocument(text) });

const always = () => true;
const silent = () => nothing;

// `page`, when given, is the open note's store, as the shell passes it.
function Harness({ objects, controls, page }: { objects: StoredObject[]; controls: { current: SearchControls | null }; page?: PageStore }) {
  const search = useSearch(
    nothing,
    page === undefined ? always : () => page.cycle.current === null || page.cycle.isQuiet(),
    page === undefined ? silent : page.subscribe,
  );
  controls.current = search;
  return (
    <>
      {search.state.open && <SearchField search={search} objects={objects} hidden={never} />}
      {searchShowsHits(search.state) && (
        <SearchHits search={search} objects={objects} types={[]} hidden={never} onOpenObject={nothing} onOpenSettings={nothing} onOpenHelp={nothing} />
      )}
    </>
  );
}

const waitForLoad = () => act(() => new Promise((resolve) => setTimeout(resolve, SEARCH_WAIT_MS + 40)));

// With the page's timers held: lets the pending commands answer and their
// renders run, with no load starting unless `ms` reaches its time.
async function settleHeld(ms = 0): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(ms));
  for (let i = 0; i < 5; i += 1) {
    await act(() => vi.advanceTimersByTimeAsync(0));
  }
}

describe('search hits while typing', () => {
  it('loads once after the last keystroke, narrowing the held answer or the full list until the new one comes', async () => {
    const both = note('Both', 'zirconia and language');
    const first = note('First', 'a language');
    const second = note('Second', 'language again');
    const other = note('Other', 'nothing here');
    // Older than the held list: only the text search finds it.
    const archived = { ...note('Old', 'language of old'), updated_at: 10 };
    const asked: string[] = [];
    fakeBridge({
      search_objects_text: (args) => {
        asked.push(String(args.query));
        return String(args.query) === 'zirconia' ? [both] : [second, first, both, archived];
      },
    });
    const controls: { current: SearchControls | null } = { current: null };
    await rig.render(<Harness objects={[other, second, first, both]} controls={controls} />);
    // The states between keystrokes and loads are read while the page's
    // timers wait, so a slow machine cannot start a load before its time.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      act(() => controls.current!.openSearch());
      const count = () => rig.host.querySelector('.core-list-count')?.textContent ?? null;
      const titles = () => [...rig.host.querySelectorAll('.core-search-hit .core-object-row-title')].map((e) => e.textContent);

      act(() => controls.current!.setQuery('zirconia'));
      await settleHeld(SEARCH_WAIT_MS);
      expect([count(), titles()]).toEqual(['1', ['Both']]);

      for (const typed of ['l', 'la', 'language']) {
        act(() => controls.current!.setQuery(typed));
      }
      await settleHeld();
      // Before the new answer: the answer held for "zirconia" cannot hold every
      // object with "language", so the full list narrowed by the words stands in.
      expect([count(), titles()]).toEqual(['3', ['Second', 'First', 'Both']]);
      // Typing on from the answered query keeps narrowing that answer, which
      // holds the old object the full list lacks.
      await settleHeld(SEARCH_WAIT_MS);
      act(() => controls.current!.setQuery('language old'));
      await settleHeld();
      expect([count(), titles()]).toEqual(['1', ['Old']]);
      act(() => controls.current!.setQuery('language'));
      await settleHeld(SEARCH_WAIT_MS);
      expect(asked).toEqual(['zirconia', 'language', 'language']);
      expect([count(), titles()]).toEqual(['4', ['Second', 'First', 'Both', 'Old']]);
      expect((rig.host.querySelector('.core-search-input') as HTMLInputElement).value).toBe('language');

      act(() => controls.current!.close());
      await settleHeld();
      expect(rig.host.querySelector('.core-search-input')).toBeNull();
      expect(rig.host.querySelector('.core-search-hits')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('lists an object titled like the query first, and no longer once its title changes', async () => {
    const exact = note(' Budget ', 'plans');
    const newer = note('Budget 2026', 'more plans');
    fakeBridge({ search_objects_text: () => [] });
    const controls: { current: SearchControls | null } = { current: null };
    const titles = () => [...rig.host.querySelectorAll('.core-search-hit .core-object-row-title')].map((e) => e.textContent);
    await rig.render(<Harness objects={[newer, exact]} controls={controls} />);
    act(() => controls.current!.openSearch());
    act(() => controls.current!.setQuery('BUDGET '));
    await settle();
    expect(titles()).toEqual([' Budget ', 'Budget 2026']);
    const renamed = { ...exact, title: 'Budget old', updated_at: exact.updated_at + 0.5 };
    await rig.render(<Harness objects={[newer, renamed]} controls={controls} />);
    act(() => controls.current!.setQuery('BUDGET'));
    await settle();
    expect(titles()).toEqual(['Budget 2026', 'Budget old']);
  });

  it('shows the open note once its save of a typed word ends, though the save announced itself while still running', async () => {
    let stored = note('Long note', 'the end of the note');
    fakeBridge({
      search_objects_text: (args) => (stored.content.includes(String(args.query)) ? [stored] : []),
      update_object: (args) => {
        stored = { ...stored, content: String(args.content), updated_at: stored.updated_at + 1 };
        return stored;
      },
    });
    const page = createPageStore({});
    const controls: { current: SearchControls | null } = { current: null };
    const titles = () => [...rig.host.querySelectorAll('.core-search-hit .core-object-row-title')].map((e) => e.textContent);
    await rig.render(<Harness objects={[stored]} controls={controls} page={page} />);
    page.cycle.show(stored);
    act(() => controls.current!.openSearch());
    act(() => controls.current!.setQuery('tailword'));
    await waitForLoad();
    await settle();
    expect(titles()).toEqual([]);

    page.cycle.editMarkdown('the end of the note tailword');
    await act(() => page.cycle.save());
    await settle();
    expect(page.cycle.isQuiet()).toBe(true);
    expect(titles()).toEqual(['Long note']);
  });
});
