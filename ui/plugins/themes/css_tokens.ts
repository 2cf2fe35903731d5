// A style-sheet tokeniser in the manner of CSS syntax, for the theme
// sanitiser. Names, strings and URLs come out decoded (escapes resolved), so
// the sanitiser compares what the browser would see, and the rebuild writes
// them again in its own escaped form. Malformed strings and URLs, and a
// backslash that escapes nothing, come out as `bad` tokens.

export type CssToken =
  | { kind: 'ws' }
  | { kind: 'ident'; name: string }
  | { kind: 'function'; name: string }
  | { kind: 'at'; name: string }
  | { kind: 'hash'; value: string }
  | { kind: 'string'; value: string }
  | { kind: 'url'; value: string }
  | { kind: 'number'; text: string; unit: string }
  | { kind: 'punct'; char: string }
  | { kind: 'delim'; char: string }
  | { kind: 'bad' };

const PUNCTUATION = new Set([';', ':', ',', '{', '}', '(', ')', '[', ']']);
// Tokens are never changed once made, so white space and punctuation share
// one object each (a large sheet holds hundreds of thousands of them).
const WS: CssToken = Object.freeze({ kind: 'ws' });
const PUNCT_TOKENS: ReadonlyMap<string, CssToken> = new Map([...PUNCTUATION].map((char) => [char, Object.freeze({ kind: 'punct', char })]));
const MAX_HEX_DIGITS = 6;
const MAX_CODE_POINT = 0x10ffff;
const REPLACEMENT = 0xfffd;
const SURROGATE_FIRST = 0xd800;
const SURROGATE_LAST = 0xdfff;
const FIRST_NON_ASCII = 0x80;

function isNewline(c: string | undefined): boolean {
  return c === '\n' || c === '\r' || c === '\f';
}

function isSpace(c: string | undefined): boolean {
  return c === ' ' || c === '\t' || isNewline(c);
}

function isDigit(c: string | undefined): boolean {
  return c !== undefined && c >= '0' && c <= '9';
}

function isHex(c: string | undefined): boolean {
  return c !== undefined && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

const CODE_A = 0x41;
const CODE_Z = 0x5a;
const CODE_LOWER_A = 0x61;
const CODE_LOWER_Z = 0x7a;
const CODE_0 = 0x30;
const CODE_9 = 0x39;
const CODE_UNDERSCORE = 0x5f;
const CODE_HYPHEN = 0x2d;

function isNameStartCode(code: number): boolean {
  return (code >= CODE_LOWER_A && code <= CODE_LOWER_Z) || (code >= CODE_A && code <= CODE_Z) || code === CODE_UNDERSCORE || code >= FIRST_NON_ASCII;
}

function isNameCharCode(code: number): boolean {
  return isNameStartCode(code) || (code >= CODE_0 && code <= CODE_9) || code === CODE_HYPHEN;
}

function isNameStart(c: string | undefined): boolean {
  return c !== undefined && isNameStartCode(c.charCodeAt(0));
}

function isNameChar(c: string | undefined): boolean {
  return c !== undefined && isNameCharCode(c.charCodeAt(0));
}

function isValidEscape(first: string | undefined, second: string | undefined): boolean {
  return first === '\\' && second !== undefined && !isNewline(second);
}

class Reader {
  pos = 0;
  constructor(readonly text: string) {}

  at(offset = 0): string | undefined {
    const index = this.pos + offset;
    return index < this.text.length ? this.text[index] : undefined;
  }

  startsName(offset = 0): boolean {
    const a = this.at(offset);
    const b = this.at(offset + 1);
    if (a === '-') {
      return isNameStart(b) || b === '-' || isValidEscape(b, this.at(offset + 2));
    }
    return isNameStart(a) || isValidEscape(a, b);
  }

  startsNumber(): boolean {
    const a = this.at();
    const b = this.at(1);
    if (a === '+' || a === '-') {
      return isDigit(b) || (b === '.' && isDigit(this.at(2)));
    }
    return isDigit(a) || (a === '.' && isDigit(b));
  }

  // After the backslash: hex digits (with one optional white space) or the
  // next character itself.
  escape(): string {
    let hex = '';
    while (hex.length < MAX_HEX_DIGITS && isHex(this.at())) {
      hex += this.at();
      this.pos += 1;
    }
    if (hex === '') {
      const c = this.at();
      if (c === undefined) {
        return String.fromCodePoint(REPLACEMENT);
      }
      const code = this.text.codePointAt(this.pos) as number;
      this.pos += code > 0xffff ? 2 : 1;
      return String.fromCodePoint(code);
    }
    if (this.at() === '\r' && this.at(1) === '\n') {
      this.pos += 2;
    } else if (isSpace(this.at())) {
      this.pos += 1;
    }
    const code = parseInt(hex, 16);
    const invalid = code === 0 || (code >= SURROGATE_FIRST && code <= SURROGATE_LAST) || code > MAX_CODE_POINT;
    return String.fromCodePoint(invalid ? REPLACEMENT : code);
  }

  name(): string {
    let out = '';
    for (;;) {
      const start = this.pos;
      while (this.pos < this.text.length && isNameCharCode(this.text.charCodeAt(this.pos))) {
        this.pos += 1;
      }
      out += this.text.slice(start, this.pos);
      const c = this.at();
      if (isValidEscape(c, this.at(1))) {
        this.pos += 1;
        out += this.escape();
      } else {
        return out;
      }
    }
  }
}

function readString(reader: Reader, quote: string): CssToken {
  let value = '';
  for (;;) {
    const c = reader.at();
    if (c === undefined) {
      return { kind: 'string', value };
    }
    if (c === quote) {
      reader.pos += 1;
      return { kind: 'string', value };
    }
    if (isNewline(c)) {
      return { kind: 'bad' };
    }
    reader.pos += 1;
    if (c !== '\\') {
      value += c;
      continue;
    }
    const next = reader.at();
    if (next === undefined) {
      continue;
    }
    if (isNewline(next)) {
      reader.pos += next === '\r' && reader.at(1) === '\n' ? 2 : 1;
      continue;
    }
    value += reader.escape();
  }
}

// Skips the rest of a malformed URL up to its ")".
function skipBadUrl(reader: Reader): CssToken {
  for (;;) {
    const c = reader.at();
    if (c === undefined) {
      return { kind: 'bad' };
    }
    reader.pos += 1;
    if (c === ')') {
      return { kind: 'bad' };
    }
    if (isValidEscape(c, reader.at())) {
      reader.escape();
    }
  }
}

function isNonPrintable(c: string): boolean {
  const code = c.charCodeAt(0);
  return code <= 0x08 || code === 0x0b || (code >= 0x0e && code <= 0x1f) || code === 0x7f;
}

function readUrl(reader: Reader): CssToken {
  let value = '';
  while (isSpace(reader.at())) {
    reader.pos += 1;
  }
  for (;;) {
    const c = reader.at();
    if (c === undefined) {
      return { kind: 'url', value };
    }
    if (c === ')') {
      reader.pos += 1;
      return { kind: 'url', value };
    }
    if (isSpace(c)) {
      while (isSpace(reader.at())) {
        reader.pos += 1;
      }
      if (reader.at() === ')' || reader.at() === undefined) {
        reader.pos += reader.at() === ')' ? 1 : 0;
        return { kind: 'url', value };
      }
      return skipBadUrl(reader);
    }
    if (c === '"' || c === "'" || c === '(' || isNonPrintable(c)) {
      return skipBadUrl(reader);
    }
    if (c === '\\') {
      if (!isValidEscape(c, reader.at(1))) {
        return skipBadUrl(reader);
      }
      reader.pos += 1;
      value += reader.escape();
      continue;
    }
    value += c;
    reader.pos += 1;
  }
}

function readNumber(reader: Reader): CssToken {
  const start = reader.pos;
  if (reader.at() === '+' || reader.at() === '-') {
    reader.pos += 1;
  }
  while (isDigit(reader.at())) {
    reader.pos += 1;
  }
  if (reader.at() === '.' && isDigit(reader.at(1))) {
    reader.pos += 1;
    while (isDigit(reader.at())) {
      reader.pos += 1;
    }
  }
  const e = reader.at();
  if (e === 'e' || e === 'E') {
    const sign = reader.at(1) === '+' || reader.at(1) === '-' ? 1 : 0;
    if (isDigit(reader.at(1 + sign))) {
      reader.pos += 1 + sign;
      while (isDigit(reader.at())) {
        reader.pos += 1;
      }
    }
  }
  const text = reader.text.slice(start, reader.pos);
  if (reader.at() === '%') {
    reader.pos += 1;
    return { kind: 'number', text, unit: '%' };
  }
  if (reader.startsName()) {
    return { kind: 'number', text, unit: reader.name() };
  }
  return { kind: 'number', text, unit: '' };
}

function readNameLike(reader: Reader): CssToken {
  const name = reader.name();
  if (reader.at() !== '(') {
    return { kind: 'ident', name };
  }
  reader.pos += 1;
  if (name.toLowerCase() === 'url') {
    let look = 0;
    while (isSpace(reader.at(look))) {
      look += 1;
    }
    const next = reader.at(look);
    if (next !== '"' && next !== "'") {
      return readUrl(reader);
    }
  }
  return { kind: 'function', name };
}

function skipComment(reader: Reader): void {
  const end = reader.text.indexOf('*/', reader.pos + 2);
  reader.pos = end < 0 ? reader.text.length : end + 2;
}

export function tokenize(text: string): CssToken[] {
  const reader = new Reader(text);
  const tokens: CssToken[] = [];
  const push = (token: CssToken) => {
    if (token === WS && tokens[tokens.length - 1] === WS) {
      return;
    }
    tokens.push(token);
  };
  while (reader.pos < text.length) {
    const c = reader.at() as string;
    if (c === '/' && reader.at(1) === '*') {
      skipComment(reader);
      push(WS);
    } else if (isSpace(c)) {
      while (isSpace(reader.at())) {
        reader.pos += 1;
      }
      push(WS);
    } else if (c === '"' || c === "'") {
      reader.pos += 1;
      push(readString(reader, c));
    } else if (c === '#' && (isNameChar(reader.at(1)) || isValidEscape(reader.at(1), reader.at(2)))) {
      reader.pos += 1;
      push({ kind: 'hash', value: reader.name() });
    } else if (c === '@' && reader.startsName(1)) {
      reader.pos += 1;
      push({ kind: 'at', name: reader.name() });
    } else if (reader.startsNumber()) {
      push(readNumber(reader));
    } else if (reader.startsName()) {
      push(readNameLike(reader));
    } else if (PUNCT_TOKENS.has(c)) {
      reader.pos += 1;
      push(PUNCT_TOKENS.get(c) as CssToken);
    } else if (c === '\\') {
      reader.pos += 1;
      push({ kind: 'bad' });
    } else {
      const code = text.codePointAt(reader.pos) as number;
      reader.pos += code > 0xffff ? 2 : 1;
      push({ kind: 'delim', char: String.fromCodePoint(code) });
    }
  }
  return tokens;
}
