// @vitest-environment jsdom
import { act, useLayoutEffect, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { useAutoExpand } from '../../../shell/tree/auto_expand';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The expanded set as each commit drew it, and the way to change it by hand.
let commits: string[][];
let collapse: (id: string) => void;

function Probe({ auto, chain }: { auto: boolean; chain: string }) {
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set(['kept']));
  collapse = (id) => setExpanded((current) => new Set([...current].filter((other) => other !== id)));
  useAutoExpand(auto, chain, setExpanded);
  useLayoutEffect(() => {
    commits.push([...expanded].sort());
  });
  return null;
}

let root: Root;

beforeEach(() => {
  commits = [];
  root = createRoot(document.createElement('div'));
});

afterEach(() => {
  act(() => root.unmount());
});

const show = (auto: boolean, chain: string) => act(() => root.render(<Probe auto={auto} chain={chain} />));

describe('the tree following the open object', () => {
  it('draws the opened chain expanded in the same commit, once per chain', () => {
    show(true, '');
    expect(commits).toEqual([['kept']]);
    show(true, 'space\nproject');
    // One commit for the open, already with the ancestors expanded.
    expect(commits).toEqual([['kept'], ['kept', 'project', 'space']]);

    // A row closed by hand stays closed while the chain is the same.
    act(() => collapse('project'));
    show(true, 'space\nproject');
    expect(commits.at(-1)).toEqual(['kept', 'space']);

    // Another chain expands again.
    show(true, 'space\nproject\nfolder');
    expect(commits.at(-1)).toEqual(['folder', 'kept', 'project', 'space']);
  });

  it('leaves the set alone outside auto mode and expands when auto mode comes back', () => {
    show(false, 'space\nproject');
    expect(commits).toEqual([['kept']]);
    show(false, '');
    show(true, 'space');
    expect(commits.at(-1)).toEqual(['kept', 'space']);
    expect(commits.filter((drawn) => drawn.includes('space'))).toHaveLength(1);
  });
});
