import { afterEach, describe, expect, it, vi } from 'vitest';

import type { StoredObject } from '../../bridge/core';
import { noteDocument } from '../../bridge/core';
import { helpLibrary } from '../../help/pages';
import type { HelpSection } from '../../help/source';
import { contentPlainText } from '../../editor/plain_text';
import { HaystackCache } from '../../shell/search/haystacks';
import { isGone, SearchLoader } from '../../shell/search/loader';
import {
  answerFor,
  dayEnd,
  dayStart,
  descendantIds,
  filterChoices,
  helpHits,
  Narrowing,
  NO_FILTERS,
  sameObjects,
  searchHits,
  settingsHits,
  snippetOf,
  visibleObjects,
} from '../../shell/search/search_logic';
import { object } from './search_fixture';


const never = () => false;

describe('visible objects and hits', () => {
  it('keeps objects holding every query word in title, text or props', () => {
    const both = object({ title: 'Alpha plan', content: noteDocument('with beta inside') });
    const onlyAlpha = object({ title: 'alpha only' });
    const inProps = object({ title: 'Gamma', props: '{"alpha":"BETA"}' });
    const answer = [both, onlyAlpha, inProps];
    const found = visibleObjects('ALPHA  beta', answer, answer, new HaystackCache());
    expect(found.map((o) => o.title)).toEqual(['Gamma', 'Alpha plan']);
  });

  it('narrows the held list by the words until the text search answers', () => {
    const match = object({ title: 'alpha beta' });
    const other = object({ title: 'gamma' });
    expect(visibleObjects('beta', null, [match, other], new HaystackCache()).map((o) => o.title)).toEqual(['alpha beta']);
  });

  it('lists the full list without a query, newest first', () => {
    const old = object({ title: 'old' });
    const fresh = object({ title: 'fresh' });
    expect(visibleObjects('  ', null, [old, fresh], new HaystackCache()).map((o) => o.title)).toEqual(['fresh', 'old']);
  });

  it('puts an exact title first, above newer objects', () => {
    const exact = object({ title: ' Budget ' });
    const newer = object({ title: 'Budget 2026' });
    const visible = visibleObjects('budget', [exact, newer], [exact, newer], new HaystackCache());
    expect(searchHits(visible, visible, ' BUDGET', NO_FILTERS, never).map((o) => o.title)).toEqual([' Budget ', 'Budget 2026']);
  });

  it('starts from a held answer only while the query grew from the one it answered', () => {
    const listed = [object({ title: 'zirconia' })];
    const held = { query: 'Lang  zirc', objects: listed };
    const cases: [string, boolean][] = [
      ['lang zirc', true],
      ['language zirconia', true],
      ['zirconia LANGUAGE more', true],
      ['lan zirc', false],
      ['language', false],
      ['other words', false],
      ['  ', false],
    ];
    for (const [query, kept] of cases) {
      expect(answerFor(query, held), query).toBe(kept ? listed : null);
    }
    expect(answerFor('lang', null)).toBeNull();
  });

  it('narrows the last result while the query grows, and the whole list otherwise', () => {
    const lang = object({ title: 'lang only' });
    const language = object({ title: 'language' });
    const other = object({ title: 'other' });
    const all = [other, language, lang];
    const narrowing = new Narrowing(new HaystackCache());
    const titles = (query: string, answer: StoredObject[] | null, list: StoredObject[]) => narrowing.visible(query, answer, list).map((o) => o.title);
    expect(titles('lang', null, all)).toEqual(['language', 'lang only']);
    // Typing on: the previous result is narrowed (an object only in the full
    // list is not looked at again).
    const seen = new Narrowing(new HaystackCache());
    seen.visible('lang', null, all);
    const late = object({ title: 'language late' });
    all.push(late);
    expect(seen.visible('language', null, all).map((o) => o.title)).toEqual(['language']);
    all.pop();
    // Deleting a letter, another word or another list reads the whole list again.
    expect(titles('languag', null, all)).toEqual(['language']);
    expect(titles('lan', null, all)).toEqual(['language', 'lang only']);
    expect(titles('other', null, all)).toEqual(['other']);
    const fresh = [...all, late];
    expect(titles('other', null, fresh)).toEqual(['other']);
    expect(titles('other late', null, fresh)).toEqual([]);
    expect(titles('language', [language, late], fresh)).toEqual(['language late', 'language']);
  });

  it('tells lists apart only by ids, order and updated_at', () => {
    const a = object({ title: 'a' });
    const b = object({ title: 'b' });
    expect(sameObjects([a, b], [{ ...a }, { ...b }])).toBe(true);
    expect(sameObjects([a, b], [b, a])).toBe(false);
    expect(sameObjects([a, b], [a])).toBe(false);
    expect(sameObjects([a], [{ ...a, updated_at: a.updated_at + 1 }])).toBe(false);
  });

  it('reads the haystack again only when updated_at changes', () => {
    const cache = new HaystackCache();
    const first = object({ title: 'One', content: 'red' });
    expect(cache.haystack(first)).toContain('red');
    expect(cache.haystack({ ...first, content: 'blue' })).toContain('red');
    expect(cache.haystack({ ...first, content: 'blue', updated_at: first.updated_at + 1 })).toContain('blue');
  });

  it('drops hidden types and applies kind, container and tag filters', () => {
    const folder = object({ title: 'Folder', type: 'folder' });
    const inner = object({ title: 'Inner', type: 'folder', parent_id: folder.id });
    const deep = object({ title: 'Deep', parent_id: inner.id, props: '{"tags":[" red ","blue",3]}' });
    const outside = object({ title: 'Outside', props: '{"tags":["red"]}' });
    const task = object({ title: 'Task', type: 'task', parent_id: folder.id });
    const plugin = object({ title: 'Plugin item', type: 'x.thing', parent_id: folder.id });
    const all = [folder, inner, deep, outside, task, plugin];
    const hits = (filters: Partial<typeof NO_FILTERS>) =>
      searchHits(all, all, '', { ...NO_FILTERS, ...filters }, (type) => type.includes('.')).map((o) => o.title);
    expect(hits({ container: folder.id })).toEqual(['Inner', 'Deep', 'Task']);
    expect(hits({ kind: 'task' })).toEqual(['Task']);
    expect(hits({ tag: 'red' })).toEqual(['Deep', 'Outside']);
    expect(hits({ tag: 'red', container: folder.id })).toEqual(['Deep']);
    expect(filterChoices(all, (type) => type.includes('.'))).toEqual({
      kinds: ['folder', 'note', 'task'],
      containers: [
        { id: folder.id, title: 'Folder' },
        { id: inner.id, title: 'Inner' },
      ],
      tags: ['blue', 'red'],
    });
  });

  it('ends the container walk at a parent loop', () => {
    const a = object({ title: 'A', type: 'folder', parent_id: 'b' });
    const b = object({ title: 'B', type: 'folder', parent_id: 'a' });
    const c = object({ title: 'C', parent_id: 'b' });
    expect([...descendantIds('a', [a, b, c])].sort()).toEqual(['b', 'c']);
  });
});

describe('date filters', () => {
  const original = process.env.TZ;
  afterEach(() => {
    process.env.TZ = original;
  });

  it.each([
    // A 25-hour day: the last hour still belongs to it.
    ['2025-10-26', '2025-10-26T23:59:00+01:00', true],
    ['2025-10-26', '2025-10-27T00:00:00+01:00', false],
    // A 23-hour day: the next day's first hour does not.
    ['2025-03-30', '2025-03-30T23:59:00+02:00', true],
    ['2025-03-30', '2025-03-31T00:30:00+02:00', false],
  ])('"to" %s keeps %s: %s (Europe/Warsaw)', (day, at, kept) => {
    process.env.TZ = 'Europe/Warsaw';
    const note = object({ title: 'n', updated_at: Date.parse(at) });
    expect(searchHits([note], [note], '', { ...NO_FILTERS, to: day }, never)).toHaveLength(kept ? 1 : 0);
  });

  it('"from" starts at local midnight and other texts set no bound', () => {
    process.env.TZ = 'Europe/Warsaw';
    expect(dayStart('2025-10-26')).toBe(Date.parse('2025-10-26T00:00:00+02:00'));
    expect(dayEnd('2025-10-26')! - dayStart('2025-10-26')!).toBe(25 * 3_600_000);
    const before = object({ title: 'before', updated_at: Date.parse('2025-10-25T23:59:00+02:00') });
    expect(searchHits([before], [before], '', { ...NO_FILTERS, from: '2025-10-26' }, never)).toHaveLength(0);
    expect(dayStart('26.10.2025')).toBeNull();
  });
});

describe('snippets', () => {
  const long = 'The first part of this text talks about gardens and then the word needle appears somewhere in the middle of a fairly long line of words that goes on and on';
  it.each([
    ['no match', 'short text here', 'absent', null],
    ['whole short text', '  short\n\n text   here ', 'text', 'short text here'],
    ['cut on both sides at blanks', long, 'needle', '…gardens and then the word needle appears somewhere in the middle of a fairly long line of words…'],
    ['first of several words', long, 'middle first', 'The first part of this text talks about gardens and then the word needle…'],
  ])('%s', (_, text, query, snippet) => {
    expect(snippetOf(text, query)).toBe(snippet);
  });

  it("a whiteboard's text is what its cards, shapes and tables say, never its stored JSON", () => {
    const card = (id: string, text: string) => ({ id, kind: 'card', x: 40, y: 40, width: 220, height: 140, text, color: 'amber' });
    const board = JSON.stringify({
      version: 1,
      nodes: [card('a', 'Goals for the quarter'), card('b', 'Risks: the hosting supplier may raise its prices'), { id: 't', kind: 'table', x: 0, y: 0, width: 300, height: 120, rows: [['Owner', 'Ada'], ['', 'Due in March']] }, card('e', '  ')],
      edges: [{ id: 'e1', from: 'a', to: 'b' }],
      viewport: { x: 0, y: 0, zoom: 1 },
    });
    expect(contentPlainText(board)).toBe('Goals for the quarter\nRisks: the hosting supplier may raise its prices\nOwner\nAda\nDue in March');
    expect(snippetOf(contentPlainText(board), 'supplier')).toBe('…the quarter Risks: the hosting supplier may raise its prices Owner Ada Due in March');
    expect(snippetOf(contentPlainText(board), 'width')).toBeNull();
    // JSON that is no board stays as it is.
    expect(contentPlainText('{"version":2,"nodes":[]}')).toBe('{"version":2,"nodes":[]}');
  });
});

describe('settings hits', () => {
  it.each([
    ['dark', ['Appearance']],
    ['  PLUG ', ['Plugins', 'Plugin market', 'Plugin settings', 'Let plugins read pasted images', 'Let plugins read your calendars']],
    ['trash', ['Recovery', 'MCP server']],
    ['   ', []],
  ])('%j', (query, labels) => {
    expect(settingsHits(query).map((e) => e.label)).toEqual(labels);
  });

  it('ranks a hint match above keyword matches and caps the list at six', () => {
    const labels = settingsHits('sync').map((e) => e.label);
    expect(labels).toEqual(['Let plugins read pasted images', 'Let plugins read your calendars']);
    expect(settingsHits('dark', (text) => (text === 'Sidebar tree' ? 'Dark tree' : text)).map((e) => e.label)).toEqual(['Sidebar tree', 'Appearance']);
    expect(settingsHits('e').length).toBe(6);
  });
});

describe('help hits', () => {
  const section = (pageTitle: string, heading: string, text: string, keywords: string): HelpSection => ({
    pageId: pageTitle.toLowerCase(),
    pageTitle,
    heading,
    slug: heading.toLowerCase(),
    text,
    keywords,
  });
  it('needs every word and ranks by the first field holding each', () => {
    const sections = [
      section('Keys', 'Other', 'press the search key', 'find'),
      section('Search', 'Intro', 'nothing', 'keys'),
      section('Misc', 'Search keys', '', ''),
      section('Unrelated', 'Nope', 'search only', ''),
    ];
    expect(helpHits('SEARCH keys', sections).map((s) => s.pageTitle)).toEqual(['Keys', 'Misc', 'Search']);
    expect(helpHits('', sections)).toEqual([]);
  });

  it('keeps a section headed by exactly the query among the capped hits', () => {
    const crowd = Array.from({ length: 8 }, (_, i) => section(`Editor ${i}`, `Part ${i}`, '', ''));
    const headed = section('Settings', 'Editor', '', '');
    const mentioned = section('Settings', 'Editor and more', '', '');
    const hits = helpHits('  editor ', [...crowd, mentioned, headed]);
    expect(hits.map((s) => s.heading)).toEqual(['Part 0', 'Part 1', 'Part 2', 'Part 3', 'Part 4', 'Editor']);
  });

  it('finds every section of the manual by its own heading', () => {
    const { sections } = helpLibrary();
    const lost = sections.filter((s) => !helpHits(s.heading, sections).includes(s)).map((s) => `${s.pageId}#${s.slug}`);
    expect(lost).toEqual([]);
  });
});

describe('loads', () => {
  it('asks no text search for a blank query', async () => {
    const search = vi.fn(async () => []);
    const mark = vi.fn();
    const loader = new SearchLoader(search, mark);
    expect(await loader.load('   ')).toEqual({ current: true, answer: null });
    expect(search).not.toHaveBeenCalled();
    expect(mark).toHaveBeenCalledTimes(1);
  });

  it('ignores an older load that answers late', async () => {
    const answers = new Map<string, (objects: StoredObject[]) => void>();
    const loader = new SearchLoader((query) => new Promise((resolve) => answers.set(query, resolve)), () => undefined);
    const older = loader.load('alp');
    const newer = loader.load('alpha');
    answers.get('alpha')!([object({ title: 'alpha' })]);
    answers.get('alp')!([object({ title: 'alp' })]);
    expect(await newer).toMatchObject({ current: true, answer: [{ title: 'alpha' }] });
    expect(await older).toEqual({ current: false });
  });

  it('counts an object as gone when missing, trashed or archived', () => {
    const note = object({ title: 'n' });
    expect([isGone(null), isGone(note), isGone({ ...note, trashed_at: 1 }), isGone({ ...note, archived_at: 1 })]).toEqual([true, false, true, true]);
  });
});
