import { describe, expect, it } from 'vitest';

import type { Relation } from '../../../bridge/core';
import {
  findBacklinks,
  linksInText,
  resolveWikiLink,
  suggestLinkTargets,
  wikiLinkTitle,
  type LinkObject,
} from '../../../editor/links/wiki_links';

function doc(...lines: string[]): string {
  return JSON.stringify({
    type: 'doc',
    content: lines.map((text) => (text === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text }] })),
  });
}

function obj(id: string, title: string, updated_at: number, extra: Partial<LinkObject> = {}): LinkObject {
  return { id, title, content: doc(''), props: '{}', updated_at, ...extra };
}

describe('resolveWikiLink', () => {
  // Newest first, as the object page keeps its list.
  const objects: LinkObject[] = [
    obj('n-new', 'Meeting Notes', 300),
    obj('renamed', 'Roadmap 2027', 250, { props: JSON.stringify({ previousTitles: ['Roadmap', 7], aliases: 'not a list' }) }),
    obj('aliased', 'Glossary', 200, { props: { aliases: ['Terms'], titleAliases: ['Words  List'] } }),
    obj('n-old', 'meeting notes', 100),
    obj('alias-clash', 'Terms', 50),
    obj('hashy', 'C#', 40),
    obj('tag', '#tag', 30),
  ];
  it.each([
    ['Meeting Notes#Agenda', 'n-new'],
    ['  MEETING    notes ', 'n-new'],
    ['Roadmap', 'renamed'],
    ['roadmap#Q1', 'renamed'],
    ['words list', 'aliased'],
    ['aliased', 'aliased'],
    // a title beats an alias of a newer object
    ['Terms', 'alias-clash'],
    // "#" at the start is not a heading separator; C# is a title
    ['C#', 'hashy'],
    ['#Meeting Notes', null],
    ['#tag', 'tag'],
    // the page is what stands before the first "#", empty here
    ['#tag#x', null],
    ['7', null],
    ['not a list', null],
    ['Nothing here', null],
    ['   ', null],
    ['Nothing#Meeting Notes', null],
  ])('%j → %s', (target, id) => {
    expect(resolveWikiLink(target, objects)?.id ?? null).toBe(id);
  });
});

describe('wikiLinkTitle', () => {
  it('shows the resolved title, "Untitled note" for a blank one, nothing when unresolved', () => {
    const objects = [obj('a', 'Alpha', 2), obj('b', '  ', 1, { props: { aliases: ['blank'] } })];
    expect([wikiLinkTitle('alpha#x', objects), wikiLinkTitle('blank', objects), wikiLinkTitle('zzz', objects)]).toEqual([
      'Alpha',
      'Untitled note',
      null,
    ]);
  });
});

describe('linksInText', () => {
  it('reads targets in order, drops labels and empty targets, adds the page of a heading link', () => {
    expect(linksInText('See [[ A | label ]] and [[B#Part]], [[|x]], [[#top]], [[#a#b]] and [[C#]] [[broken')).toEqual([
      'A',
      'B#Part',
      'B',
      '#top',
      '#a#b',
      'C#',
      'C',
    ]);
  });
});

describe('suggestLinkTargets', () => {
  const many = Array.from({ length: 11 }, (_, i) => obj(`o${i}`, `Note ${i}`, 1000 - i));
  many.push(obj('blank', '   ', 5000));

  it('with an empty filter lists the 8 newest other titled objects', () => {
    expect(suggestLinkTargets('', many, 'o0').map((o) => o.id)).toEqual(['o1', 'o2', 'o3', 'o4', 'o5', 'o6', 'o7', 'o8']);
  });

  it('puts title starts before inner matches, then newer first, then id', () => {
    const objects = [
      obj('inner-new', 'A plan for later', 900),
      obj('start-old', 'Plan B', 100),
      obj('start-b', 'plan C', 500),
      obj('start-a', 'PLAN D', 500),
      obj('none', 'Other', 999),
    ];
    expect(suggestLinkTargets('  plan ', objects).map((o) => o.id)).toEqual(['start-a', 'start-b', 'start-old', 'inner-new']);
  });

  // Lists given oldest first, so the rows' order comes from the ranking alone.
  const cases: { name: string; objects: ReturnType<typeof obj>[]; open?: string; rows: string[] }[] = [
    {
      name: 'more title starts than rows: the newest of them, no newer inner match',
      objects: [...Array.from({ length: 12 }, (_, i) => obj(`s${i}`, `Plan ${i}`, 100 + i)), obj('inner', 'A plan', 999)],
      rows: ['s11', 's10', 's9', 's8', 's7', 's6', 's5', 's4'],
    },
    {
      name: 'fewer title starts than rows: the starts, then the newest inner matches',
      objects: [obj('s0', 'Plan 0', 1), obj('s1', 'Plan 1', 2), ...Array.from({ length: 10 }, (_, i) => obj(`i${i}`, `A plan ${i}`, 100 + i))],
      rows: ['s1', 's0', 'i9', 'i8', 'i7', 'i6', 'i5', 'i4'],
    },
    {
      name: 'the open object left out, the next one taking its row',
      objects: Array.from({ length: 10 }, (_, i) => obj(`s${i}`, `Plan ${i}`, 100 + i)),
      open: 's9',
      rows: ['s8', 's7', 's6', 's5', 's4', 's3', 's2', 's1'],
    },
  ];
  for (const c of cases) {
    it(`ranks a longer list: ${c.name}`, () => {
      expect(suggestLinkTargets('plan', c.objects, c.open ?? null).map((o) => o.id)).toEqual(c.rows);
    });
  }
});

describe('findBacklinks', () => {
  const open = obj('open', 'Project Alpha', 10, { props: JSON.stringify({ previousTitles: ['Alpha'] }) });
  const rel = (from_id: string, kind: string, to_id = 'open'): Relation => ({ from_id, to_id, kind });

  it('lists link sources with their line, relations with their label, once per source, by title', () => {
    const objects = [
      open,
      obj('zed', 'Zed', 9, { content: doc('intro', 'first mention of [[project   alpha|the project]] here', '[[Alpha]] again') }),
      obj('old-title', 'Beta', 8, { content: doc('See [[alpha#Goals]]') }),
      obj('both', 'Both', 7, { content: doc('[[Project Alpha]]') }),
      obj('child', 'Child', 6),
      obj('blocker', 'Blocker', 5),
      obj('unrelated', 'Unrelated', 4, { content: doc('[[Something else]]') }),
      obj('plain', 'Plain', 3, { content: 'raw text with [[OPEN]]' }),
      obj('untitled', '', 2, { content: doc('[[Project Alpha]]') }),
    ];
    const relations = [
      rel('child', 'in'),
      rel('open', 'in', 'child'),
      rel('both', 'links_to'),
      rel('both', 'blocks'),
      rel('blocker', 'blocks'),
      rel('gone', 'links_to'),
      rel('zed', 'depends_on', 'other'),
    ];
    const found = findBacklinks(open, objects, relations).map((b) => [b.source.id, b.context, b.fromRelation]);
    expect(found).toEqual([
      ['untitled', '[[Project Alpha]]', false],
      ['old-title', 'See [[alpha#Goals]]', false],
      ['blocker', 'Blocked by this', true],
      ['both', 'Links here', true],
      ['plain', 'raw text with [[OPEN]]', false],
      ['zed', 'first mention of [[project   alpha|the project]] here', false],
    ]);
  });

  it('falls back to the bare link when no single line holds it', () => {
    const source = obj('s', 'S', 1, { content: 'one [[Project\nAlpha]] two' });
    // The link spans a line break: it counts, but no line shows it whole.
    expect(findBacklinks(open, [source], [])[0].context).toBe('[[Project\nAlpha]]');
  });
});
