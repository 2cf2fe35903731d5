// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';

import { linkTargetsOf, sameLinkTitles, useLinkTitles, type LinkTitle } from '../../../editor/links/link_titles';
import { resolveWikiLink, type LinkObject } from '../../../editor/links/wiki_links';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const obj = (id: string, title: string, updated_at = 1, props = '{}'): LinkObject => ({ id, title, content: '', props, updated_at });

describe('linkTargetsOf', () => {
  it.each([
    ['see [[Plan]] and [[Plan|label]] and [[Other#Part]]', ['Plan', 'Other#Part']],
    ['no links: [[]] empty, [[a|b unclosed', []],
    // a target the editor may read from a later "[[" is there as well
    ['[[[x]]', ['[x', 'x']],
    ['[[open, [[x]]', ['open, [[x', 'x']],
    ['[[ spaced ]]\n- [[In list]]', [' spaced ', 'In list']],
  ])('%j', (text, targets) => {
    expect([...linkTargetsOf(text)]).toEqual(targets);
  });
});

describe('sameLinkTitles', () => {
  const plan = obj('p', 'Plan', 3);
  const other = obj('o', 'Other', 2);
  const before = [plan, other];
  it.each([
    ['another title changed', '[[Plan]]', [plan, { ...other, title: 'Renamed' }], true],
    ['the list only reordered', '[[Plan]] [[Other]]', [other, plan], true],
    ['a linked title changed', '[[Plan]]', [{ ...plan, title: 'Plan B' }, other], false],
    ['a link now resolves', '[[New]]', [obj('n', 'New', 9), ...before], false],
    ['a link no longer resolves', '[[Other]]', [plan], false],
    ['a newer object takes the title', '[[plan]]', [obj('p2', 'PLAN', 9), ...before], false],
    ['an alias moves', '[[Old name]]', [{ ...plan, props: '{"aliases":["Old name"]}' }, other], false],
  ])('%s', (_, text, after, same) => {
    expect(sameLinkTitles(text, before, after)).toBe(same);
  });
});

describe('useLinkTitles', () => {
  function host(text: () => string) {
    const seen: LinkTitle[] = [];
    function Probe({ objects }: { objects: readonly LinkObject[] }) {
      seen.push(useLinkTitles(objects, text));
      return null;
    }
    const root = createRoot(document.createElement('div'));
    return { seen, show: (objects: readonly LinkObject[]) => act(() => root.render(<Probe objects={objects} />)) };
  }

  it('keeps its identity while the titles the text links to stay, and answers from the latest list', () => {
    let text = 'see [[Plan]]';
    const { seen, show } = host(() => text);
    const plan = obj('p', 'Plan');
    show([plan]);
    show([plan, obj('x', 'Unrelated')]);
    expect(seen[1]).toBe(seen[0]);
    // a link typed since resolves against the list the page holds now
    text = 'see [[Plan]] and [[Unrelated]]';
    expect(seen[1]('Unrelated')).toBe('Unrelated');
    show([{ ...plan, title: 'Plan B', props: '{"previousTitles":["Plan"]}' }]);
    expect(seen[2]).not.toBe(seen[1]);
    expect([seen[2]('Plan'), seen[2]('Unrelated')]).toEqual(['Plan B', null]);
  });
});

describe('resolving against a new list', () => {
  it('reads each list by itself', () => {
    const first = [obj('a', 'Alpha', 2), obj('b', 'Beta', 1)];
    const second = [obj('b', 'Alpha', 3), ...first];
    expect(resolveWikiLink('alpha', first)?.id).toBe('a');
    expect(resolveWikiLink('alpha', second)?.id).toBe('b');
    expect(resolveWikiLink('b', second)?.id).toBe('b');
  });
});
