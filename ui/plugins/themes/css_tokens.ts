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

// Every token is made with the same fields, in the same order, those its kind
// does not use left "", so the code that reads tokens meets one object shape
// rather than one per kind.
class Token {
  constructor(
    readonly kind: CssToken['kind'],
    readonly name: string,
    readonly value: string,
    readonly text: string,
    readonly unit: string,
    readonly char: string,
  ) {}
}

function named(kind: 'ident' | 'function' | 'at', name: string): CssToken {
  return new Token(kind, name, '', '', '', '') as CssToken;
}

function valued(kind: 'hash' | 'string' | 'url', value: string): CssToken {
  return new Token(kind, '', value, '', '', '') as CssToken;
}

function numberToken(text: string, unit: string): CssToken {
  return new Token('number', '', '', text, unit, '') as CssToken;
}

function charToken(kind: 'punct' | 'delim', char: string): CssToken {
  return new Token(kind, '', '', '', '', char) as CssToken;
}

// Tokens are never changed once made, so white space, punctuation and
// malformed tokens share one object each (a large sheet holds hundreds of
// thousands of them).
const WS = new Token('ws', '', '', '', '', '') as CssToken;
const BAD = new Token('bad', '', '', '', '', '') as CssToken;
const PUNCT_BY_CODE: (CssToken | undefined)[] = [];
for (const char of ';:,{}()[]') {
  PUNCT_BY_CODE[char.charCodeAt(0)] = charToken('punct', char);
}
const MAX_HEX_DIGITS = 6;
const MAX_CODE_POINT = 0x10ffff;
const REPLACEMENT = 0xfffd;
const SURROGATE_FIRST = 0xd800;
const SURROGATE_LAST = 0xdfff;
const FIRST_NON_ASCII = 0x80;

const NL = 0x0a;
const CR = 0x0d;
const FF = 0x0c;
const TAB = 0x09;
const SPACE = 0x20;
const BACKSLASH = 0x5c;
const CODE_A = 0x41;
const CODE_Z = 0x5a;
const CODE_F = 0x46;
const CODE_LOWER_A = 0x61;
const CODE_LOWER_F = 0x66;
const CODE_LOWER_Z = 0x7a;
const CODE_0 = 0x30;
const CODE_9 = 0x39;
const CODE_UNDERSCORE = 0x5f;
const CODE_HYPHEN = 0x2d;
const CODE_PLUS = 0x2b;
const CODE_DOT = 0x2e;
const CODE_PERCENT = 0x25;
const CODE_LOWER_E = 0x65;
const CODE_E = 0x45;
const CODE_OPEN = 0x28;
const CODE_CLOSE = 0x29;
const CODE_QUOTE = 0x22;
const CODE_APOSTROPHE = 0x27;
const CODE_HASH = 0x23;
const CODE_AT = 0x40;
const CODE_SLASH = 0x2f;
const CODE_STAR = 0x2a;
// Past the end of the text, charCodeAt answers NaN, which no test below accepts.

function isNewline(code: number): boolean {
  return code === NL || code === CR || code === FF;
}

function isSpace(code: number): boolean {
  return code === SPACE || code === TAB || code === NL || code === CR || code === FF;
}

function isDigit(code: number): boolean {
  return code >= CODE_0 && code <= CODE_9;
}

function isHex(code: number): boolean {
  return (code >= CODE_0 && code <= CODE_9) || (code >= CODE_LOWER_A && code <= CODE_LOWER_F) || (code >= CODE_A && code <= CODE_F);
}

function isNameStart(code: number): boolean {
  return (code >= CODE_LOWER_A && code <= CODE_LOWER_Z) || (code >= CODE_A && code <= CODE_Z) || code === CODE_UNDERSCORE || code >= FIRST_NON_ASCII;
}

function isNameChar(code: number): boolean {
  return isNameStart(code) || (code >= CODE_0 && code <= CODE_9) || code === CODE_HYPHEN;
}

// A backslash followed by anything but a line break (or the end).
function isValidEscape(first: number, second: number): boolean {
  return first === BACKSLASH && second === second && !isNewline(second);
}

// Reads tokens one at a time, so a sheet is parsed as it is read, with no
// array of its tokens in between. Runs of white space and comments come out
// as one `ws` token.
export class CssLexer {
  // Where the last token starts and ends in the text, and whether that text
  // is already the token's rebuilt form: no escape, no comment, no character
  // the rebuild would escape, white space of a single blank, a string in
  // double quotes.
  start = 0;
  end = 0;
  raw = true;
  private pos = 0;
  private readonly length: number;

  constructor(private readonly text: string) {
    this.length = text.length;
  }

  private code(offset = 0): number {
    return this.text.charCodeAt(this.pos + offset);
  }

  private startsName(offset = 0): boolean {
    const a = this.code(offset);
    const b = this.code(offset + 1);
    if (a === CODE_HYPHEN) {
      return isNameStart(b) || b === CODE_HYPHEN || isValidEscape(b, this.code(offset + 2));
    }
    return isNameStart(a) || isValidEscape(a, b);
  }

  private startsNumber(): boolean {
    const a = this.code();
    const b = this.code(1);
    if (a === CODE_PLUS || a === CODE_HYPHEN) {
      return isDigit(b) || (b === CODE_DOT && isDigit(this.code(2)));
    }
    return isDigit(a) || (a === CODE_DOT && isDigit(b));
  }

  // After the backslash: hex digits (with one optional white space) or the
  // next character itself.
  private escape(): string {
    this.raw = false;
    const start = this.pos;
    while (this.pos - start < MAX_HEX_DIGITS && isHex(this.code())) {
      this.pos += 1;
    }
    if (this.pos === start) {
      if (this.pos >= this.length) {
        return String.fromCodePoint(REPLACEMENT);
      }
      const code = this.text.codePointAt(this.pos) as number;
      this.pos += code > 0xffff ? 2 : 1;
      return String.fromCodePoint(code);
    }
    const code = parseInt(this.text.slice(start, this.pos), 16);
    const next = this.code();
    if (next === CR && this.code(1) === NL) {
      this.pos += 2;
    } else if (isSpace(next)) {
      this.pos += 1;
    }
    const invalid = code === 0 || (code >= SURROGATE_FIRST && code <= SURROGATE_LAST) || code > MAX_CODE_POINT;
    return String.fromCodePoint(invalid ? REPLACEMENT : code);
  }

  private name(): string {
    const text = this.text;
    let out = '';
    for (;;) {
      const start = this.pos;
      for (let c = text.charCodeAt(this.pos); isNameChar(c); c = text.charCodeAt(this.pos)) {
        if (c >= FIRST_NON_ASCII) {
          this.raw = false;
        }
        this.pos += 1;
      }
      // Most names hold no escape: one slice of the text.
      out = out === '' ? text.slice(start, this.pos) : out + text.slice(start, this.pos);
      if (isValidEscape(this.code(), this.code(1))) {
        this.pos += 1;
        out += this.escape();
      } else {
        return out;
      }
    }
  }

  private string(quote: number): CssToken {
    const text = this.text;
    let value = '';
    if (quote !== CODE_QUOTE) {
      this.raw = false;
    }
    for (;;) {
      const start = this.pos;
      let c = text.charCodeAt(this.pos);
      while (this.pos < this.length && c !== quote && c !== BACKSLASH && !isNewline(c)) {
        if (c < SPACE || c === 0x7f) {
          this.raw = false;
        }
        this.pos += 1;
        c = text.charCodeAt(this.pos);
      }
      value += text.slice(start, this.pos);
      if (this.pos >= this.length) {
        this.raw = false;
        return valued('string', value);
      }
      if (c === quote) {
        this.pos += 1;
        return valued('string', value);
      }
      if (isNewline(c)) {
        return BAD;
      }
      this.pos += 1;
      this.raw = false;
      const next = this.code();
      if (next !== next) {
        continue;
      }
      if (isNewline(next)) {
        this.pos += next === CR && this.code(1) === NL ? 2 : 1;
        continue;
      }
      value += this.escape();
    }
  }

  // Skips the rest of a malformed URL up to its ")".
  private badUrl(): CssToken {
    for (;;) {
      if (this.pos >= this.length) {
        return BAD;
      }
      const c = this.code();
      this.pos += 1;
      if (c === CODE_CLOSE) {
        return BAD;
      }
      if (isValidEscape(c, this.code())) {
        this.escape();
      }
    }
  }

  private skipSpace(): void {
    while (isSpace(this.code())) {
      this.pos += 1;
    }
  }

  private url(): CssToken {
    const text = this.text;
    let value = '';
    this.skipSpace();
    for (;;) {
      const start = this.pos;
      let c = text.charCodeAt(this.pos);
      while (this.pos < this.length && c !== CODE_CLOSE && c !== BACKSLASH && !isSpace(c) && !isUrlStop(c)) {
        this.pos += 1;
        c = text.charCodeAt(this.pos);
      }
      value += text.slice(start, this.pos);
      if (this.pos >= this.length) {
        return valued('url', value);
      }
      if (c === CODE_CLOSE) {
        this.pos += 1;
        return valued('url', value);
      }
      if (isSpace(c)) {
        this.skipSpace();
        if (this.pos >= this.length) {
          return valued('url', value);
        }
        if (this.code() === CODE_CLOSE) {
          this.pos += 1;
          return valued('url', value);
        }
        return this.badUrl();
      }
      if (c !== BACKSLASH || !isValidEscape(c, this.code(1))) {
        return this.badUrl();
      }
      this.pos += 1;
      value += this.escape();
    }
  }

  private numeric(): CssToken {
    const text = this.text;
    const start = this.pos;
    let c = this.code();
    if (c === CODE_PLUS || c === CODE_HYPHEN) {
      this.pos += 1;
    }
    while (isDigit(this.code())) {
      this.pos += 1;
    }
    if (this.code() === CODE_DOT && isDigit(this.code(1))) {
      this.pos += 1;
      while (isDigit(this.code())) {
        this.pos += 1;
      }
    }
    c = this.code();
    if (c === CODE_LOWER_E || c === CODE_E) {
      const after = this.code(1);
      const sign = after === CODE_PLUS || after === CODE_HYPHEN ? 1 : 0;
      if (isDigit(this.code(1 + sign))) {
        this.pos += 1 + sign;
        while (isDigit(this.code())) {
          this.pos += 1;
        }
      }
    }
    const number = text.slice(start, this.pos);
    if (this.code() === CODE_PERCENT) {
      this.pos += 1;
      return numberToken(number, '%');
    }
    if (this.startsName()) {
      return numberToken(number, this.name());
    }
    return numberToken(number, '');
  }

  private nameLike(): CssToken {
    const name = this.name();
    if (this.code() !== CODE_OPEN) {
      return named('ident', name);
    }
    this.pos += 1;
    if (name.length === 3 && name.toLowerCase() === 'url') {
      let look = 0;
      while (isSpace(this.code(look))) {
        look += 1;
      }
      const next = this.code(look);
      if (next !== CODE_QUOTE && next !== CODE_APOSTROPHE) {
        return this.url();
      }
    }
    return named('function', name);
  }

  // The next token, or null at the end of the text.
  next(): CssToken | null {
    this.start = this.pos;
    this.raw = true;
    const token = this.read();
    this.end = this.pos;
    if (token !== null && (token.kind === 'url' || token.kind === 'bad')) {
      this.raw = false;
    }
    return token;
  }

  private read(): CssToken | null {
    const text = this.text;
    if (this.pos >= this.length) {
      return null;
    }
    const c = text.charCodeAt(this.pos);
    if (isSpace(c) || (c === CODE_SLASH && this.code(1) === CODE_STAR)) {
      for (;;) {
        const d = this.code();
        if (isSpace(d)) {
          this.pos += 1;
        } else if (d === CODE_SLASH && this.code(1) === CODE_STAR) {
          const end = text.indexOf('*/', this.pos + 2);
          this.pos = end < 0 ? this.length : end + 2;
        } else {
          this.raw = c === SPACE && this.pos === this.start + 1;
          return WS;
        }
      }
    }
    if (c === CODE_QUOTE || c === CODE_APOSTROPHE) {
      this.pos += 1;
      return this.string(c);
    }
    if (c === CODE_HASH && (isNameChar(this.code(1)) || isValidEscape(this.code(1), this.code(2)))) {
      this.pos += 1;
      return valued('hash', this.name());
    }
    if (c === CODE_AT && this.startsName(1)) {
      this.pos += 1;
      return named('at', this.name());
    }
    if (this.startsNumber()) {
      return this.numeric();
    }
    if (this.startsName()) {
      return this.nameLike();
    }
    const punct = c < PUNCT_BY_CODE.length ? PUNCT_BY_CODE[c] : undefined;
    if (punct !== undefined) {
      this.pos += 1;
      return punct;
    }
    if (c === BACKSLASH) {
      this.pos += 1;
      return BAD;
    }
    const code = text.codePointAt(this.pos) as number;
    this.pos += code > 0xffff ? 2 : 1;
    return charToken('delim', String.fromCodePoint(code));
  }
}

// Characters that make an unquoted URL malformed: quotes, "(" and the
// non-printable ones.
function isUrlStop(code: number): boolean {
  return code === CODE_QUOTE || code === CODE_APOSTROPHE || code === CODE_OPEN || code <= 0x08 || code === 0x0b || (code >= 0x0e && code <= 0x1f) || code === 0x7f;
}
