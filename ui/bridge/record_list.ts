// Reads a long list of flat records (objects as the store answers them) so
// that a record whose text is the same as in the previous answer is not
// parsed again: after a save, one record of thousands has changed.
//
// Flat records hold no object or array, and inside a JSON string a quote is
// always escaped, so the text `},{"` stands between two records, or at the
// end of a string value ending in "},{". A cut there leaves a piece ending
// inside a string, which does not parse: then, as for any text that does not
// split into records, the whole text is parsed as usual.

const BETWEEN = '},{"';

// The texts of the records of `text`, or null when it is not a list of
// records written without blanks between them.
export function recordTexts(text: string): string[] | null {
  if (text === '[]') {
    return [];
  }
  if (!text.startsWith('[{') || !text.endsWith('}]')) {
    return null;
  }
  const pieces: string[] = [];
  let start = 1;
  for (let at = text.indexOf(BETWEEN, start); at >= 0; at = text.indexOf(BETWEEN, start)) {
    pieces.push(text.slice(start, at + 1));
    start = at + 2;
  }
  pieces.push(text.slice(start, text.length - 1));
  return pieces;
}

function parseRecord(piece: string): unknown {
  const record: unknown = JSON.parse(piece);
  if (record === null || typeof record !== 'object' || Array.isArray(record)) {
    throw new Error('not a record');
  }
  return record;
}

// Records are looked up by the start of their text (which holds the id) and
// then compared whole: hashing every long text would cost about as much as
// parsing it.
const KEY_LENGTH = 64;

interface Known<T> {
  text: string;
  record: T;
}

// A reader that keeps the records of its last answer, reusing each whose
// text is the same in the next. The records it answers are shared with the
// next answer, so they must not be changed in place (the page never does: a
// change is a new record).
export function recordListReader<T>(): (text: string) => T[] {
  let known = new Map<string, Known<T>>();
  return (text) => {
    const pieces = recordTexts(text);
    const next = new Map<string, Known<T>>();
    let records: T[];
    try {
      if (pieces === null) {
        throw new Error('not a list of records');
      }
      records = pieces.map((piece) => {
        const key = piece.slice(0, KEY_LENGTH);
        const old = known.get(key);
        const record = old !== undefined && old.text === piece ? old.record : (parseRecord(piece) as T);
        next.set(key, { text: piece, record });
        return record;
      });
    } catch {
      known = new Map();
      return JSON.parse(text) as T[];
    }
    known = next;
    return records;
  };
}
