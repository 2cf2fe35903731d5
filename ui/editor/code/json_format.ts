// JSON pretty printing and minifying that never loses anything: a single
// pass over the text that checks the grammar, sees repeated keys and keeps
// each number's and string's own text, writing the result as it goes. No
// recursion, so deeply nested input cannot exhaust the stack.

import { t } from '../../i18n/texts';

export type JsonResult = { code: string } | { error: string };

export const JSON_SIZE_LIMIT = 4 * 1024 * 1024;
const SHOWN_LIMIT = 40;
const INDENT = '  ';

// Refusal texts, keyed for translation.
export const TOO_LARGE = 'This JSON is too large to format here.';
export const NOT_JSON = 'This is not valid JSON, so nothing was changed.';
export const REPEATED_KEY = 'The key “{key}” appears twice; formatting would drop one.';
export const INEXACT_NUMBER = 'The number {number} cannot be kept exactly; formatting would change it.';

// Length of `text` once encoded as UTF-8.
export function utf8Length(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) {
      bytes += 1;
    } else if (unit < 0x800) {
      bytes += 2;
    } else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        i++;
        continue;
      }
      bytes += 3;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

export function shortened(text: string): string {
  const chars = Array.from(text);
  return chars.length > SHOWN_LIMIT ? chars.slice(0, SHOWN_LIMIT).join('') + '…' : text;
}

// The significant digits of a decimal number's text, without leading or
// trailing zeros ("0.0120e3" → "12").
function significantDigits(text: string): string {
  const mantissa = text.replace(/^-/, '').split(/[eE]/)[0] ?? '';
  return mantissa.replace('.', '').replace(/^0+/, '').replace(/0+$/, '');
}

// Whether reading `raw` as a double and writing it back keeps its value.
export function numberKeptExactly(raw: string): boolean {
  const value = Number(raw);
  if (!Number.isFinite(value)) {
    return false;
  }
  if (!/[.eE]/.test(raw) && !Number.isSafeInteger(value)) {
    return false;
  }
  return significantDigits(raw) === significantDigits(String(Math.abs(value)).replace(/e.*$/, ''));
}

type Container = { object: boolean; keys: Set<string> | null };

const LITERALS = ['true', 'false', 'null'];

const WHITE = new Set([' ', '\t', '\n', '\r']);
const NUMBER = /-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?/y;
const STRING_BODY = /[^"\\\u0000-\u001f]*/y;
const ESCAPE = /\\(?:["\\/bfnrt]|u[0-9a-fA-F]{4})/y;

class Scanner {
  at = 0;
  constructor(readonly text: string) {}

  skipWhite(): void {
    while (this.at < this.text.length && WHITE.has(this.text[this.at] ?? '')) {
      this.at++;
    }
  }

  // A string token including its quotes, or null when malformed.
  string(): string | null {
    const start = this.at;
    if (this.text[this.at] !== '"') {
      return null;
    }
    this.at++;
    for (;;) {
      STRING_BODY.lastIndex = this.at;
      STRING_BODY.exec(this.text);
      this.at = STRING_BODY.lastIndex;
      const c = this.text[this.at];
      if (c === '"') {
        this.at++;
        return this.text.slice(start, this.at);
      }
      if (c !== '\\') {
        return null;
      }
      ESCAPE.lastIndex = this.at;
      if (ESCAPE.exec(this.text) === null) {
        return null;
      }
      this.at = ESCAPE.lastIndex;
    }
  }

  number(): string | null {
    NUMBER.lastIndex = this.at;
    const found = NUMBER.exec(this.text);
    if (found === null) {
      return null;
    }
    this.at = NUMBER.lastIndex;
    return found[0];
  }

  word(word: string): boolean {
    if (this.text.startsWith(word, this.at)) {
      this.at += word.length;
      return true;
    }
    return false;
  }
}

// Rewrites `code` as JSON with a two-blank indent (`pretty`) or without any
// white space, or answers the translated reason it refuses.
export function formatJson(code: string, pretty: boolean): JsonResult {
  if (utf8Length(code) > JSON_SIZE_LIMIT) {
    return { error: t(TOO_LARGE) };
  }
  const s = new Scanner(code);
  const out: string[] = [];
  const stack: Container[] = [];
  const newline = (): void => {
    if (pretty) {
      out.push('\n' + INDENT.repeat(stack.length));
    }
  };
  const invalid = { error: t(NOT_JSON) };
  for (;;) {
    // Expecting a value.
    s.skipWhite();
    const c = s.text[s.at];
    if (c === '{' || c === '[') {
      s.at++;
      const object = c === '{';
      s.skipWhite();
      if (s.text[s.at] === (object ? '}' : ']')) {
        s.at++;
        out.push(object ? '{}' : '[]');
      } else {
        out.push(c);
        stack.push({ object, keys: object ? new Set() : null });
        newline();
        if (object) {
          const refused = key(s, stack[stack.length - 1] as Container, out, pretty);
          if (refused !== null) {
            return refused;
          }
        }
        continue;
      }
    } else if (c === '"') {
      const str = s.string();
      if (str === null) {
        return invalid;
      }
      out.push(str);
    } else if (c === '-' || (c !== undefined && c >= '0' && c <= '9')) {
      const raw = s.number();
      if (raw === null) {
        return invalid;
      }
      if (!numberKeptExactly(raw)) {
        return { error: t(INEXACT_NUMBER, { number: shortened(raw) }) };
      }
      out.push(raw);
    } else {
      const literal = LITERALS.find((word) => s.word(word));
      if (literal === undefined) {
        return invalid;
      }
      out.push(literal);
    }
    // After a value: close containers or move to the next member.
    for (;;) {
      s.skipWhite();
      const top = stack[stack.length - 1];
      if (top === undefined) {
        return s.at === s.text.length ? { code: out.join('') } : invalid;
      }
      const next = s.text[s.at];
      if (next === ',') {
        s.at++;
        out.push(',');
        newline();
        if (top.object) {
          const refused = key(s, top, out, pretty);
          if (refused !== null) {
            return refused;
          }
        }
        break;
      }
      if (next !== (top.object ? '}' : ']')) {
        return invalid;
      }
      s.at++;
      stack.pop();
      newline();
      out.push(next);
    }
  }
}

// Reads an object key and its colon, refusing a key seen before in the same object.
function key(s: Scanner, top: Container, out: string[], pretty: boolean): JsonResult | null {
  s.skipWhite();
  const raw = s.string();
  if (raw === null) {
    return { error: t(NOT_JSON) };
  }
  const name = JSON.parse(raw) as string;
  if (top.keys?.has(name) === true) {
    return { error: t(REPEATED_KEY, { key: shortened(name) }) };
  }
  top.keys?.add(name);
  s.skipWhite();
  if (s.text[s.at] !== ':') {
    return { error: t(NOT_JSON) };
  }
  s.at++;
  out.push(raw, pretty ? ': ' : ':');
  return null;
}
