// The title lookup the note editor shows wiki links with. The editor looks
// at every link of the note again whenever it is handed a new lookup, which
// in a long note is a pass over thousands of blocks; the list changes after
// every save, mostly without touching a title the note links to. So the
// lookup keeps its identity until a target the text holds resolves to
// another title, while it always answers from the latest list.

import { useRef } from 'react';

import { wikiLinkTitle, type LinkObject } from './wiki_links';

export type LinkTitle = (target: string) => string | null;

// The same pattern the editor reads a link with, tried at one position.
const LINK_AT = /\[\[([^\]|]+)(?:\|([^\]]*))?\]\]/y;

// Every distinct target a link drawn from `text` can have: the pattern is
// tried at each "[[" (also where a longer match begins earlier), so the set
// holds every target the editor can draw, and perhaps a few it does not.
export function linkTargetsOf(text: string): Set<string> {
  const targets = new Set<string>();
  for (let at = text.indexOf('[['); at >= 0; at = text.indexOf('[[', at + 1)) {
    LINK_AT.lastIndex = at;
    const match = LINK_AT.exec(text);
    if (match !== null) {
      targets.add(match[1]);
    }
  }
  return targets;
}

// Whether every target of `text` shows the same title (or none) in both lists.
export function sameLinkTitles(text: string, before: readonly LinkObject[], after: readonly LinkObject[]): boolean {
  for (const target of linkTargetsOf(text)) {
    if (wikiLinkTitle(target, before) !== wikiLinkTitle(target, after)) {
      return false;
    }
  }
  return true;
}

// The lookup for the editor showing `text()` with links into `objects`.
export function useLinkTitles(objects: readonly LinkObject[], text: () => string): LinkTitle {
  const latest = useRef(objects);
  latest.current = objects;
  const kept = useRef<{ lookup: LinkTitle; objects: readonly LinkObject[] } | null>(null);
  const current = kept.current;
  if (current === null || (current.objects !== objects && !sameLinkTitles(text(), current.objects, objects))) {
    kept.current = { lookup: (target) => wikiLinkTitle(target, latest.current), objects };
  } else {
    current.objects = objects;
  }
  return kept.current!.lookup;
}
