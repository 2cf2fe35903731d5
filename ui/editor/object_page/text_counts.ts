// The word and character counts a page's footer shows of the text being
// edited. They follow each change without a React commit: `show` writes
// them, in the frame after the one that shows the change (a frame callback
// runs before its frame is drawn), so the lines of a long paste are counted
// after the frame that shows them, and changes in between together.

import { useEffect, useRef } from 'react';

import { TextStats, type TextCounts } from '../text_stats';

// Texts longer than this are counted first after their first frame.
export const COUNT_LATER_FROM = 20_000;

export interface CountedStore {
  readonly cycle: { readonly markdown: string };
  subscribe(listener: () => void): () => void;
}

// The counts to render, or null while a long text waits for its first count:
// every render until then leaves it to the frames, the first one (the page
// opening) and any other that comes before them (the backlinks arriving).
export function useTextCounts(store: CountedStore, show: (counts: TextCounts) => void): TextCounts | null {
  const stats = useRef<TextStats | null>(null);
  stats.current ??= new TextStats();
  const counted = useRef(false);
  const showRef = useRef(show);
  showRef.current = show;
  const later = !counted.current && store.cycle.markdown.length > COUNT_LATER_FROM;
  const counts = later ? null : stats.current.of(store.cycle.markdown);
  counted.current ||= !later;
  useEffect(() => {
    let frame: number | null = null;
    const count = () => {
      frame = null;
      counted.current = true;
      showRef.current(stats.current!.of(store.cycle.markdown));
    };
    const schedule = () => {
      frame ??= requestAnimationFrame(() => {
        frame = requestAnimationFrame(count);
      });
    };
    schedule();
    const stop = store.subscribe(schedule);
    return () => {
      if (frame !== null) {
        cancelAnimationFrame(frame);
      }
      stop();
    };
  }, [store]);
  return counts;
}
