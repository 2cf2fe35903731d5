import { describe, expect, it } from 'vitest';

import { parseTypeSchema } from '../../../common/type_schema';
import {
  dependencyCandidates,
  dependencyList,
  fieldLabel,
  fieldLayout,
  statusLabel,
  statusOptions,
  tagColour,
  tagSuggestions,
  type Candidate,
} from '../../../builtins/properties/fields';

const schema = (fields: Record<string, string>, arrangement: Record<string, string[]> = {}) =>
  parseTypeSchema(JSON.stringify({ fields: Object.fromEntries(Object.entries(fields).map(([name, type]) => [name, { type }])), ...arrangement }));

const candidate = (id: string, type: string, props: Record<string, unknown> = {}): Candidate => ({ id, type, title: id.toUpperCase(), props });

describe('field labels and status labels', () => {
  it.each([
    ['assigneeId', 'Assignee'],
    ['targetDate', 'Target date'],
    ['story-points', 'Story points'],
    ['q3Budget', 'Q3 budget'],
    ['Id', 'Id'],
  ])('field %s reads "%s"', (name, label) => expect(fieldLabel(name)).toBe(label));

  it.each([
    ['open', 'Open'],
    ['todo', 'To do'],
    ['review', 'In review'],
    ['in-progress', 'In progress'],
    ['won_t_fix', 'Won t fix'],
    ['onHold', 'On hold'],
  ])('status %s reads "%s"', (value, label) => expect(statusLabel(value)).toBe(label));
});

describe('status options', () => {
  const all = ['backlog', 'todo', 'in-progress', 'review', 'blocked', 'done'];
  it.each([
    ['simple set narrows to the four', all, 'todo', true, ['todo', 'in-progress', 'blocked', 'done']],
    ['simple set keeps the current one last', all, 'Review', true, ['todo', 'in-progress', 'blocked', 'done', 'Review']],
    ['current compared without case', all, 'DONE', true, ['todo', 'in-progress', 'blocked', 'done']],
    ['no simple option offered: all', ['a', 'b'], 'a', true, ['a', 'b']],
    ['other sets offer everything', all, '', false, all],
  ])('%s', (_name, options, current, simple, expected) => expect(statusOptions(options, current, simple)).toEqual(expected));
});

describe('layout', () => {
  const fields = { deps: 'deps', notes: 'text', due: 'date', status: 'select', labels: 'tags', topics: 'tags', secret: 'text' };
  it('default layout: grid fields in fixed order, first tags, then the rest with dependencies last', () => {
    expect(fieldLayout(schema(fields, { uiHidden: ['secret'] }))).toEqual({
      primary: ['status', 'due', 'labels'],
      more: ['notes', 'topics', 'deps'],
      moreOpen: false,
    });
  });

  it('arranged layout: primary in order, then listed more, then the unlisted; hidden and excluded never', () => {
    const arranged = schema(fields, { uiPrimary: ['notes', 'gone', 'due'], uiMore: ['deps'], uiHidden: ['secret'] });
    expect(fieldLayout(arranged, { exclude: ['topics'] })).toEqual({ primary: ['notes', 'due'], more: ['deps', 'status', 'labels'], moreOpen: false });
    expect(fieldLayout(schema(fields, { uiMore: ['deps'] })).moreOpen).toBe(true);
    expect(fieldLayout(arranged, { allPrimary: true }).more).toEqual([]);
  });

  it('no grid field opens "More properties"', () => {
    expect(fieldLayout(schema({ notes: 'text' }))).toEqual({ primary: [], more: ['notes'], moreOpen: true });
  });
});

describe('dependencies', () => {
  it('reads one entry per object and an unknown kind as finish-start', () => {
    expect(dependencyList([{ on: 'a', kind: 'start-start' }, { on: 'a', kind: 'finish-finish' }, { on: 'b', kind: 'x' }, { kind: 'start-start' }, 'c'])).toEqual([
      { on: 'a', kind: 'start-start' },
      { on: 'b', kind: 'finish-start' },
    ]);
  });

  it('offers no candidate that would close a loop, nor the object, listed ones or other types', () => {
    const candidates = [
      candidate('me', 'task'),
      candidate('listed', 'task'),
      candidate('direct', 'task', { blockedBy: [{ on: 'me' }] }),
      candidate('far', 'issue', { after: [{ on: 'mid' }] }),
      candidate('mid', 'milestone', { after: [{ on: 'direct', kind: 'start-start' }] }),
      candidate('free', 'release', { after: [{ on: 'listed' }] }),
      candidate('note', 'note'),
    ];
    const offered = dependencyCandidates('me', [{ on: 'listed', kind: 'finish-start' }], candidates).map((c) => c.id);
    expect(offered).toEqual(['free']);
  });
});

describe('tags', () => {
  const COLOURS = ['#af5f4a', '#34825f', '#4a6fa5', '#936a72', '#8d711b', '#7b6d8d', '#577c6e', '#a15c53', '#487e7e', '#8b6a85'];

  it('colours by the text hash', () => {
    expect(tagColour('')).toBe(COLOURS[0]);
    // "a" is 97, 97 mod 10 = 7; "ab" is 97 * 31 + 98 = 3105, mod 10 = 5.
    expect(tagColour('a')).toBe(COLOURS[7]);
    expect(tagColour('ab')).toBe(COLOURS[5]);
    // Past 32 bits the hash wraps as an unsigned number.
    let hash = 0n;
    for (const character of 'overflowing-tag-name') {
      hash = (hash * 31n + BigInt(character.charCodeAt(0))) % 2n ** 32n;
    }
    expect(tagColour('overflowing-tag-name')).toBe(COLOURS[Number(hash % 10n)]);
  });

  it("keeps a chip's white text at a contrast of 4.5:1 or more on every colour", () => {
    const luminance = (hex: string) => {
      const [r, g, b] = [1, 3, 5].map((at) => Number.parseInt(hex.slice(at, at + 2), 16) / 255).map((v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const seen = new Set(Array.from({ length: 200 }, (_, n) => tagColour(`tag-${n}`)));
    expect([...seen].sort()).toEqual([...COLOURS].sort());
    for (const colour of seen) {
      expect(1.05 / (luminance(colour) + 0.05), colour).toBeGreaterThanOrEqual(4.5);
    }
  });

  it('suggests trimmed, sorted, absent tags holding the text', () => {
    const candidates = [candidate('a', 'task', { tags: [' Backend ', 'front', 7] }), candidate('b', 'task', { tags: ['backlog', 'Backend'] })];
    expect(tagSuggestions(candidates, 'BAC', ['backlog'])).toEqual(['Backend']);
    expect(tagSuggestions(candidates, 'o', [])).toEqual(['backlog', 'front']);
  });
});
