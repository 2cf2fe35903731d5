import { describe, expect, it } from 'vitest';

import type { StoredObject } from '../../bridge/core';
import { noteDocument } from '../../bridge/core';
import { HaystackCache } from '../../shell/search/haystacks';
import { object } from './search_fixture';

const WORDS = ['river', 'stone', 'Garden', 'letter', 'ladder', 'lantern', 'language', 'zirconia', 'x-ray', 'naïve', 'ÉCOLE', 'a.b', '{"k":"v"}'];

// A list large enough for the token index, each text drawn from WORDS with
// blanks of every kind between them.
function workspace(count: number): StoredObject[] {
  let seed = 7;
  const next = () => {
    seed = (seed * 1_103_515_245 + 12_345) >>> 0;
    return seed;
  };
  const blanks = [' ', '  ', '\n', '\t', ' \r\n'];
  return Array.from({ length: count }, (_, i) => {
    const words = Array.from({ length: 1 + (next() % 6) }, () => WORDS[next() % WORDS.length] + blanks[next() % blanks.length]);
    return object({ title: `Item ${i} ${WORDS[next() % WORDS.length]}`, content: noteDocument(words.join('')), props: i % 7 === 0 ? '{"tags":["Lantern"]}' : '{}' });
  });
}

// What the index must answer: the objects whose text holds every word.
function direct(cache: HaystackCache, objects: readonly StoredObject[], words: string[]): string[] {
  return objects.filter((o) => words.every((word) => cache.haystack(o).includes(word))).map((o) => o.id);
}

const ids = (objects: StoredObject[]) => objects.map((o) => o.id);

// A cache whose background indexing runs only when the test says so.
function manualCache(): { cache: HaystackCache; index(): void } {
  const queue: (() => void)[] = [];
  const cache = new HaystackCache((work) => queue.push(work));
  return { cache, index: () => { while (queue.length > 0) queue.shift()!(); } };
}

describe('token index', () => {
  const all = workspace(600);

  it('finds what reading every text finds, key by key and for other queries, before and after indexing', () => {
    const { cache, index } = manualCache();
    const queries = [
      ['l'], ['la'], ['lan'], ['lang'], ['lan'], ['la', 'st'], ['la', 'sto'], ['item'], ['item', '12'],
      ['"k":"v"'], ['a.b'], ['x-'], ['naï'], ['école'], ['tags'], ['lantern', 'river'], ['absent'], ['"tags":["lantern"]}'],
    ];
    for (const indexed of [false, true]) {
      if (indexed) {
        index();
      }
      for (const words of queries) {
        expect(ids(cache.holdingAll(all, words)), `${indexed} ${words.join(' ')}`).toEqual(direct(cache, all, words));
      }
    }
    // The list stays in the order given.
    const reversed = [...all].reverse();
    expect(ids(cache.holdingAll(reversed, ['river']))).toEqual(direct(cache, reversed, ['river']));
  });

  it('follows objects that change or arrive between keystrokes', () => {
    const { cache, index } = manualCache();
    const list = [...all];
    expect(ids(cache.holdingAll(list, ['q']))).toEqual([]);
    index();
    // A new token while typing on: the narrowed token list must still see it.
    list.push(object({ title: 'Quartz note', content: noteDocument('quasar') }));
    expect(ids(cache.holdingAll(list, ['qu']))).toEqual(direct(cache, list, ['qu']));
    index();
    expect(cache.holdingAll(list, ['qua']).map((o) => o.title)).toEqual(['Quartz note']);
    // A changed object is matched by its new text only.
    const mover = object({ title: 'Mover', content: noteDocument('obsidian') });
    list.push(mover);
    expect(ids(cache.holdingAll(list, ['obsid']))).toEqual([mover.id]);
    index();
    list[list.length - 1] = { ...mover, content: noteDocument('quagmire'), updated_at: mover.updated_at + 1 };
    expect(ids(cache.holdingAll(list, ['obsid']))).toEqual([]);
    index();
    expect(ids(cache.holdingAll(list, ['obsid']))).toEqual([]);
    expect(ids(cache.holdingAll(list, ['quag']))).toEqual([mover.id]);
  });

  it('answers the same after many changes have made it index again', () => {
    const { cache, index } = manualCache();
    // 240 of 300 objects change each round, not the same ones: past 4,096
    // replaced entries the index is built again, and later rounds run on it
    // with objects it kept and objects not indexed yet.
    let list = all.slice(0, 300);
    for (let round = 1; round <= 24; round += 1) {
      list = list.map((o, i) => ((i + round) % 5 !== 0 ? { ...o, content: noteDocument(`round${round} ${WORDS[(i + round) % WORDS.length]}`), updated_at: o.updated_at + round } : o));
      index();
      for (const words of [['round'], [`round${round}`], ['lan'], ['item', '1']]) {
        expect(ids(cache.holdingAll(list, words)), `${round}: ${words.join(' ')}`).toEqual(direct(cache, list, words));
      }
    }
  });
});

describe('exact titles', () => {
  it('tells whether a held object bears the query as its title, as titles change', () => {
    const cache = new HaystackCache(() => undefined);
    const budget = object({ title: ' Budget ' });
    cache.haystack(budget);
    expect([cache.titled('budget'), cache.titled('  BUDGET '), cache.titled('budge'), cache.titled('  ')]).toEqual([true, true, false, false]);
    cache.haystack({ ...budget, title: 'Plan', updated_at: budget.updated_at + 1 });
    expect([cache.titled('budget'), cache.titled('plan')]).toEqual([false, true]);
  });
});
