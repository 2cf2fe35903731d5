// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { COUNT_LATER_FROM, useTextCounts, type CountedStore } from '../../../editor/object_page/text_counts';
import type { TextCounts } from '../../../editor/text_stats';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// A store whose text the test sets, and the frames the hook asks for, run by hand.
function textStore(markdown: string): CountedStore & { set(next: string): void } {
  const listeners = new Set<() => void>();
  const cycle = { markdown };
  return {
    cycle,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set: (next) => {
      cycle.markdown = next;
      listeners.forEach((listener) => listener());
    },
  };
}

let frames: FrameRequestCallback[];
const runFrame = () => {
  const now = frames;
  frames = [];
  now.forEach((callback) => callback(0));
};

let rendered: (TextCounts | null)[];
let shown: TextCounts[];

function Footer({ store }: { store: CountedStore; backlinks: number }) {
  rendered.push(useTextCounts(store, (counts) => shown.push(counts)));
  return null;
}

let root: Root;

beforeEach(() => {
  frames = [];
  rendered = [];
  shown = [];
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
  vi.stubGlobal('cancelAnimationFrame', () => {});
  root = createRoot(document.createElement('div'));
});

afterEach(() => {
  act(() => root.unmount());
  vi.unstubAllGlobals();
});

const long = 'word '.repeat(Math.ceil(COUNT_LATER_FROM / 5) + 1000);
const longCounts = { words: long.length / 5, characters: long.length };

describe("the footer's counts", () => {
  it('leave a long text to the frames after the first, even when the page renders again before them', () => {
    const store = textStore(long);
    act(() => root.render(<Footer store={store} backlinks={0} />));
    // The backlinks arrive before the first frame is drawn.
    act(() => root.render(<Footer store={store} backlinks={3} />));
    expect(rendered).toEqual([null, null]);
    expect(shown).toEqual([]);
    runFrame();
    expect(shown).toEqual([]);
    runFrame();
    expect(shown).toEqual([longCounts]);
    act(() => root.render(<Footer store={store} backlinks={4} />));
    expect(rendered.at(-1)).toEqual(longCounts);
  });

  it('count a short text at once, and follow a change two frames later', () => {
    const store = textStore('two words');
    act(() => root.render(<Footer store={store} backlinks={0} />));
    expect(rendered).toEqual([{ words: 2, characters: 9 }]);
    runFrame();
    runFrame();
    store.set('now three words');
    runFrame();
    runFrame();
    expect(shown.at(-1)).toEqual({ words: 3, characters: 15 });
  });
});
