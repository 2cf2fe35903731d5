// What the search matches query words against: each object's lower-cased
// title, plain text and props, kept by id until `updated_at` changes, and an
// index from every distinct token of those texts to the objects holding it.
//
// A query word never holds a blank, so it occurs in a text exactly when it
// occurs in one of the text's tokens (the text cut at blanks). Looking the
// word up among the distinct tokens, which typing on narrows key by key, costs
// far less than reading every object's text again on each keystroke.

import type { StoredObject } from '../../bridge/core';
import { contentPlainText } from '../../editor/plain_text';

interface Entry {
  updatedAt: number;
  plain: string;
  // Title, plain text and props joined by line feeds, lower-cased.
  text: string;
  // The title trimmed and lower-cased, for the exact-title rule.
  title: string;
  // The entry's place in the index; a changed object gets a new one.
  slot: number;
  // Whether its tokens are in the index yet.
  indexed: boolean;
}

// Below this many objects, reading their texts costs less than the index.
const DIRECT_LIMIT = 256;
// The index is built again once this many slots belong to replaced entries
// and they outnumber the live ones.
const STALE_REBUILD = 4096;
// Indexing runs in the background in pieces of about this many ms, so the
// first search of a large workspace is not held up by it.
const INDEX_SLICE_MS = 4;

// Calls `add` with each token of `text`, cut at blanks (space, tab, line
// feed, carriage return): all of them are blanks to the query's split.
function eachToken(text: string, add: (token: string) => void): void {
  let start = 0;
  for (let i = 0; i <= text.length; i += 1) {
    const code = i < text.length ? text.charCodeAt(i) : 32;
    if (code === 32 || code === 10 || code === 9 || code === 13) {
      if (i > start) {
        add(text.slice(start, i));
      }
      start = i + 1;
    }
  }
}

type WordTokens = { seen: number; tokens: string[] };

export class HaystackCache {
  private readonly entries = new Map<string, Entry>();
  // How many held entries bear each lower-cased title.
  private readonly titles = new Map<string, number>();
  // Token → slots of the indexed entries holding it, each slot once.
  private postings = new Map<string, number[]>();
  // Every token of `postings`, in the order first seen.
  private tokens: string[] = [];
  private nextSlot = 0;
  private stale = 0;
  // Entries waiting for the background indexing, and whether it is due.
  private waiting: Entry[] = [];
  private due = false;
  // The tokens holding each word of the last query, and how much of `tokens`
  // was looked at for it: the next keystroke narrows these.
  private lastWords = new Map<string, WordTokens>();

  // `later` runs the background indexing after the current task.
  constructor(private readonly later: (work: () => void) => void = (work) => setTimeout(work, 0)) {}

  private entry(object: StoredObject): Entry {
    const held = this.entries.get(object.id);
    if (held !== undefined && held.updatedAt === object.updated_at) {
      return held;
    }
    if (held !== undefined) {
      this.stale += 1;
      this.titles.set(held.title, this.titles.get(held.title)! - 1);
    }
    const plain = contentPlainText(object.content);
    const made: Entry = {
      updatedAt: object.updated_at,
      plain,
      text: [object.title, plain, object.props].join('\n').toLowerCase(),
      title: object.title.trim().toLowerCase(),
      slot: this.nextSlot++,
      indexed: false,
    };
    this.entries.set(object.id, made);
    this.titles.set(made.title, (this.titles.get(made.title) ?? 0) + 1);
    this.wait(made);
    return made;
  }

  private wait(entry: Entry): void {
    this.waiting.push(entry);
    if (!this.due) {
      this.due = true;
      this.later(() => this.indexSome());
    }
  }

  // Indexes waiting entries for about INDEX_SLICE_MS, then lets other work run.
  private indexSome(): void {
    this.due = false;
    const until = performance.now() + INDEX_SLICE_MS;
    let done = 0;
    while (done < this.waiting.length && (done % 64 !== 0 || performance.now() < until)) {
      const entry = this.waiting[done];
      done += 1;
      if (!entry.indexed) {
        this.addTokens(entry);
      }
    }
    this.waiting = this.waiting.slice(done);
    if (this.waiting.length > 0) {
      this.due = true;
      this.later(() => this.indexSome());
    }
  }

  private addTokens(entry: Entry): void {
    entry.indexed = true;
    eachToken(entry.text, (token) => {
      const slots = this.postings.get(token);
      if (slots === undefined) {
        this.postings.set(token, [entry.slot]);
        this.tokens.push(token);
      } else if (slots[slots.length - 1] !== entry.slot) {
        slots.push(entry.slot);
      }
    });
  }

  // Numbers the live entries afresh and indexes them again.
  private rebuild(): void {
    this.postings = new Map();
    this.tokens = [];
    this.lastWords = new Map();
    this.nextSlot = 0;
    this.stale = 0;
    this.waiting = [];
    for (const entry of this.entries.values()) {
      entry.slot = this.nextSlot++;
      entry.indexed = false;
      this.wait(entry);
    }
  }

  haystack(object: StoredObject): string {
    return this.entry(object).text;
  }

  plainText(object: StoredObject): string {
    return this.entry(object).plain;
  }

  lowerTitle(object: StoredObject): string {
    return this.entry(object).title;
  }

  // Whether an object seen so far is titled like the query, ignoring case
  // and outer blanks.
  titled(query: string): boolean {
    const wanted = query.trim().toLowerCase();
    return wanted !== '' && (this.titles.get(wanted) ?? 0) > 0;
  }

  // The distinct tokens holding `word`: from the last query's tokens of a
  // word that `word` holds (typing on), else from all tokens.
  private tokensHolding(word: string, previous: Map<string, WordTokens>): WordTokens {
    let from: WordTokens | null = null;
    for (const [old, held] of previous) {
      if (word.includes(old) && (from === null || held.tokens.length < from.tokens.length)) {
        from = held;
      }
    }
    const tokens = from === null ? [] : from.tokens.filter((token) => token.includes(word));
    for (let i = from?.seen ?? 0; i < this.tokens.length; i += 1) {
      if (this.tokens[i].includes(word)) {
        tokens.push(this.tokens[i]);
      }
    }
    return { seen: this.tokens.length, tokens };
  }

  // The objects holding every word (lower-cased, without blanks), in their
  // order. Objects not indexed yet have their texts read.
  holdingAll(objects: readonly StoredObject[], words: readonly string[]): StoredObject[] {
    const holds = (entry: Entry) => words.every((word) => entry.text.includes(word));
    if (objects.length <= DIRECT_LIMIT) {
      return objects.filter((object) => holds(this.entry(object)));
    }
    if (this.stale > STALE_REBUILD && this.stale > this.entries.size) {
      this.rebuild();
    }
    const held = objects.map((object) => this.entry(object));
    const previous = this.lastWords;
    this.lastWords = new Map();
    const marks = words.map((word) => {
      const found = this.lastWords.get(word) ?? this.tokensHolding(word, previous);
      this.lastWords.set(word, found);
      const marked = new Uint8Array(this.nextSlot);
      for (const token of found.tokens) {
        for (const slot of this.postings.get(token)!) {
          marked[slot] = 1;
        }
      }
      return marked;
    });
    return objects.filter((_, i) => {
      const entry = held[i];
      return entry.indexed ? marks.every((marked) => marked[entry.slot] === 1) : holds(entry);
    });
  }
}
