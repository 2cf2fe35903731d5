// Focus mode and page rules.

import { useEffect, useState, type ReactNode, type RefObject } from 'react';

import { blockOf, isGroup } from './groups';

// The group holding the focused block: its other blocks are dimmed one by
// one, every other group as a whole.
export const FOCUS_GROUP_CLASS = 'is-prose-focus-group';

export const PAGE_CHARACTERS = 3300;
export const RULES_DELAY_MS = 200;

// Focus mode: the top-level block holding the caret is marked, and the
// region scrolls so the caret's line stays centred when that block changes.
// Every dimmed element is a layer of its own in WebKit, which each layout
// goes through: whole groups are dimmed, so their number follows the note's
// groups and one group's blocks, not its blocks.
export function useProseFocus(regionRef: RefObject<HTMLDivElement | null>, on: boolean): void {
  useEffect(() => {
    const region = regionRef.current;
    if (region === null || !on) {
      return;
    }
    const doc = region.ownerDocument;
    let current: Element | null = null;
    let group: HTMLElement | null = null;
    const update = () => {
      const sel = doc.getSelection();
      const node = blockOf(region, sel !== null && sel.rangeCount > 0 ? sel.focusNode : null);
      const block = node !== null && node.nodeType === 1 ? (node as Element) : null;
      // Checked on every change: a group that grew too long hands blocks on.
      const holder = block !== null && isGroup(block.parentNode, region) ? block.parentNode : null;
      if (holder !== group) {
        group?.classList.remove(FOCUS_GROUP_CLASS);
        holder?.classList.add(FOCUS_GROUP_CLASS);
        group = holder;
      }
      if (block === current) {
        return;
      }
      current?.classList.remove('is-prose-focus-line');
      current = block;
      if (block !== null) {
        block.classList.add('is-prose-focus-line');
        const range = sel!.getRangeAt(0);
        if (typeof range.getBoundingClientRect !== 'function') {
          return;
        }
        const rect = range.getBoundingClientRect();
        const box = region.getBoundingClientRect();
        const scroller = region.parentElement ?? region;
        scroller.scrollTop += rect.top - (box.top + scroller.clientHeight / 2);
      }
    };
    doc.addEventListener('selectionchange', update);
    // Switched on with the caret already in place: its block is marked now.
    update();
    return () => {
      doc.removeEventListener('selectionchange', update);
      group?.classList.remove(FOCUS_GROUP_CLASS);
      current?.classList.remove('is-prose-focus-line');
    };
  }, [regionRef, on]);
}

// Offsets (in characters of region text) at which a page ends.
export function pageBreakOffsets(length: number): number[] {
  const out: number[] = [];
  for (let at = PAGE_CHARACTERS; at < length; at += PAGE_CHARACTERS) {
    out.push(at);
  }
  return out;
}

// Page rules: a rule under the line holding every 3,300th character.
export function usePageRules(regionRef: RefObject<HTMLDivElement | null>, on: boolean): ReactNode {
  const [tops, setTops] = useState<number[]>([]);
  useEffect(() => {
    const region = regionRef.current;
    if (region === null || !on) {
      setTops([]);
      return;
    }
    const doc = region.ownerDocument;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const compute = () => {
      const walker = doc.createTreeWalker(region, 4);
      const marks = pageBreakOffsets((region.textContent ?? '').length);
      const found: number[] = [];
      let seen = 0;
      let i = 0;
      const origin = region.getBoundingClientRect().top - region.scrollTop;
      for (let n = walker.nextNode(); n !== null && i < marks.length; n = walker.nextNode()) {
        const len = (n as Text).data.length;
        while (i < marks.length && marks[i] < seen + len) {
          const range = doc.createRange();
          range.setStart(n, marks[i] - seen);
          range.setEnd(n, marks[i] - seen + 1);
          found.push(range.getBoundingClientRect().bottom - origin);
          i += 1;
        }
        seen += len;
      }
      setTops(found);
    };
    const schedule = () => {
      if (timer !== null) {
        clearTimeout(timer);
      }
      timer = setTimeout(compute, RULES_DELAY_MS);
    };
    compute();
    const View = doc.defaultView;
    const observer = View?.ResizeObserver === undefined ? null : new View.ResizeObserver(schedule);
    observer?.observe(region);
    void doc.fonts?.ready.then(compute).catch(() => undefined);
    return () => {
      observer?.disconnect();
      if (timer !== null) {
        clearTimeout(timer);
      }
    };
  }, [regionRef, on]);
  if (!on) {
    return null;
  }
  return (
    <div className="core-page-rules" aria-hidden="true">
      {tops.map((top, i) => (
        <div key={i} className="core-page-rule" style={{ top }} />
      ))}
    </div>
  );
}
