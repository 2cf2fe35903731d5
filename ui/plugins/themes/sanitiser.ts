// The theme style-sheet sanitiser: a pure module (no DOM). It parses a
// theme's sheet into rules and declarations and rebuilds it from what a
// theme may do — colours, backgrounds, layout effects, its own images and
// fonts — dropping whatever could load outside content or write text on
// screen. Asset references become `url("theme-asset:{n}")` placeholders,
// numbered in order of first use, for the applier to inline.
import { CssLexer, type CssToken } from './css_tokens';

export const MAX_SHEET_BYTES = 524_288;
export const MAX_NESTING = 24;
export const MAX_ASSETS = 24;
export const MAX_NOTES = 20;
export const ASSET_EXTENSIONS: ReadonlySet<string> = new Set(['png', 'jpg', 'jpeg', 'webp', 'gif', 'woff2']);
export const ALLOWED_AT_RULES: ReadonlySet<string> = new Set([
  'media',
  'supports',
  'container',
  'keyframes',
  '-webkit-keyframes',
  'font-face',
  'property',
]);
const FORBIDDEN_FUNCTIONS: ReadonlySet<string> = new Set([
  'image-set',
  '-webkit-image-set',
  'cross-fade',
  '-webkit-cross-fade',
  'element',
  '-moz-element',
  'paint',
  'src',
  'image',
  '-webkit-image',
]);
// Functions that put text of their own making into `content`; `var` and
// `env` could carry a string from elsewhere.
const TEXT_FUNCTIONS: ReadonlySet<string> = new Set(['attr', 'counter', 'counters', 'var', 'env']);
// Properties whose strings end up on screen as text.
const TEXT_PROPERTIES: ReadonlySet<string> = new Set(['content', 'quotes', 'list-style', 'list-style-type']);

export const ASSET_PLACEHOLDER = 'theme-asset:';
export const TOO_LARGE = 'that stylesheet is too large (over 512 KB)';
export const NOTE_TOO_DEEP = 'nesting is too deep';
export const NOTE_BAD_SELECTOR = 'a rule with a malformed selector was dropped';
export const NOTE_IMPORTANT = '!important was removed';
export const NOTE_TEXT = 'content with text was dropped: a theme may not write words on screen';

export interface SanitisedSheet {
  css: string;
  // Package paths in placeholder order: `theme-asset:{i}` is assets[i].
  assets: string[];
  notes: string[];
}

export type SanitiseResult = { ok: true; sheet: SanitisedSheet } | { ok: false; error: string };

// ASCII-only lower-casing, as CSS compares names.
function lowerAscii(text: string): string {
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code >= 0x41 && code <= 0x5a) {
      return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
    }
  }
  return text;
}

function hexEscape(c: string): string {
  return `\\${(c.codePointAt(0) as number).toString(16)} `;
}

function isPlainNameChar(c: string): boolean {
  return /^[A-Za-z_-]$/.test(c) || (c.codePointAt(0) as number) >= 0x80;
}

const PLAIN_NAME = /^(?!-?\d)[A-Za-z0-9_-]+$/;
const PLAIN_HASH = /^[A-Za-z0-9_-]*$/;
const PLAIN_STRING = /^[^"\\\u0000-\u001f\u007f]*$/;

export function escapeName(name: string): string {
  if (PLAIN_NAME.test(name)) {
    return name;
  }
  let out = '';
  let index = 0;
  for (const c of name) {
    const digitAllowed = !(index === 0 || (index === 1 && name.startsWith('-')));
    if (isPlainNameChar(c) || (digitAllowed && /^[0-9]$/.test(c))) {
      out += c;
    } else {
      out += hexEscape(c);
    }
    index += 1;
  }
  return out;
}

function escapeHash(value: string): string {
  if (PLAIN_HASH.test(value)) {
    return value;
  }
  let out = '';
  for (const c of value) {
    out += /^[A-Za-z0-9_-]$/.test(c) ? c : hexEscape(c);
  }
  return out;
}

export function quoteString(value: string): string {
  if (PLAIN_STRING.test(value)) {
    return `"${value}"`;
  }
  let out = '"';
  for (const c of value) {
    const code = c.codePointAt(0) as number;
    if (c === '"' || c === '\\') {
      out += `\\${c}`;
    } else if (code < 0x20 || code === 0x7f) {
      out += hexEscape(c);
    } else {
      out += c;
    }
  }
  return `${out}"`;
}

// One token as text. A URL token is always written as `url("…")`.
function tokenText(token: CssToken): string {
  switch (token.kind) {
    case 'ws':
      return ' ';
    case 'ident':
      return escapeName(token.name);
    case 'function':
      return `${escapeName(token.name)}(`;
    case 'at':
      return `@${escapeName(token.name)}`;
    case 'hash':
      return `#${escapeHash(token.value)}`;
    case 'string':
      return quoteString(token.value);
    case 'url':
      return `url(${quoteString(token.value)})`;
    case 'number':
      return token.text + (token.unit === '%' ? '%' : escapeName(token.unit));
    case 'punct':
    case 'delim':
      return token.char;
    case 'bad':
      return '';
  }
}

// The path an asset reference names, cleaned, or null when a theme may not load it.
export function assetPath(raw: string): string | null {
  let path = raw.trim();
  if (path.startsWith('./')) {
    path = path.slice(2);
  }
  if (path === '' || path.startsWith('/') || /[\\:?#\u0000-\u001f\u007f]/.test(path)) {
    return null;
  }
  if (path.split('/').some((segment) => segment === '' || segment === '.' || segment === '..')) {
    return null;
  }
  const dot = path.lastIndexOf('.');
  const extension = dot < 0 ? '' : lowerAscii(path.slice(dot + 1));
  return ASSET_EXTENSIONS.has(extension) ? path : null;
}

function loadsSomething(name: string): boolean {
  const lower = lowerAscii(name);
  return lower === 'url' || FORBIDDEN_FUNCTIONS.has(lower);
}

function isPunct(token: CssToken | null | undefined, char: string): boolean {
  return token != null && token.kind === 'punct' && token.char === char;
}

// Parses the sheet as the lexer reads it. The tokens of one item (a
// declaration or a rule's prelude) are held in reused arrays with where each
// sits in the text, so a stretch of tokens the rebuild would write as they
// stand is copied from the text in one slice. Everything kept is written as
// pieces into one array, joined once at the end.
class Sanitiser {
  readonly assets: string[] = [];
  readonly notes: string[] = [];
  readonly out: string[] = [];
  private readonly lexer: CssLexer;
  // The token being looked at, or null at the end.
  private current: CssToken | null;
  private readonly tokens: CssToken[] = [];
  private readonly starts: number[] = [];
  private readonly ends: number[] = [];
  private readonly raws: boolean[] = [];
  private count = 0;
  // Assets a value names for the first time, kept once the value is.
  private readonly fresh: string[] = [];

  constructor(
    private readonly text: string,
    private readonly onAsset: AssetListener | undefined,
  ) {
    this.lexer = new CssLexer(text);
    this.current = this.lexer.next();
  }

  private advance(): void {
    this.current = this.lexer.next();
  }

  note(text: string): void {
    if (this.notes.length < MAX_NOTES) {
      this.notes.push(text);
    }
  }

  // Writes the items of one block, a line break between two, up to its "}"
  // (consumed) or the end; `depth` is the nesting of the rules found in it.
  block(depth: number): void {
    let first = true;
    for (;;) {
      const token = this.current;
      if (token === null) {
        return;
      }
      if (token.kind === 'ws' || isPunct(token, ';')) {
        this.advance();
        continue;
      }
      if (isPunct(token, '}')) {
        this.advance();
        if (depth > 1) {
          return;
        }
        continue;
      }
      this.item();
      const end = this.current;
      if (isPunct(end, '{')) {
        this.advance();
        if (this.rule(depth, first)) {
          first = false;
        }
        continue;
      }
      if (isPunct(end, ';')) {
        this.advance();
      }
      if (this.declaration(first)) {
        first = false;
      }
    }
  }

  // Reads the tokens up to a "{", ";" or "}" outside brackets, parentheses
  // and functions into the item arrays.
  private item(): void {
    const lexer = this.lexer;
    let count = 0;
    let open = 0;
    for (;;) {
      const token = this.current;
      if (token === null) {
        break;
      }
      if (token.kind === 'punct') {
        const char = token.char;
        if (open === 0 && (char === '{' || char === ';' || char === '}')) {
          break;
        }
        if (char === '(' || char === '[') {
          open += 1;
        } else if ((char === ')' || char === ']') && open > 0) {
          open -= 1;
        }
      } else if (token.kind === 'function') {
        open += 1;
      }
      this.tokens[count] = token;
      this.starts[count] = lexer.start;
      this.ends[count] = lexer.end;
      this.raws[count] = lexer.raw;
      count += 1;
      this.advance();
    }
    this.count = count;
  }

  // Passes over a block whose contents are dropped, without parsing it.
  private skipBlock(): void {
    let open = 1;
    while (open > 0 && this.current !== null) {
      const token = this.current;
      if (token.kind === 'punct' && token.char === '{') {
        open += 1;
      } else if (token.kind === 'punct' && token.char === '}') {
        open -= 1;
      }
      this.advance();
    }
  }

  // The first and past-the-last index of [from, to) without white space at either end.
  private trimStart(from: number, to: number): number {
    while (from < to && (this.tokens[from] as CssToken).kind === 'ws') {
      from += 1;
    }
    return from;
  }

  private trimEnd(from: number, to: number): number {
    while (to > from && (this.tokens[to - 1] as CssToken).kind === 'ws') {
      to -= 1;
    }
    return to;
  }

  // Writes the item's tokens [from, to); `selector` triples ":root".
  private rebuild(from: number, to: number, selector: boolean): void {
    const tokens = this.tokens;
    const raws = this.raws;
    const out = this.out;
    // The first of the tokens not written yet that the text holds as they stand.
    let run = -1;
    for (let i = from; i < to; i += 1) {
      const token = tokens[i] as CssToken;
      if (selector && token.kind === 'punct' && token.char === ':' && i + 1 < to) {
        const next = tokens[i + 1] as CssToken;
        if (next.kind === 'ident' && lowerAscii(next.name) === 'root') {
          if (run >= 0) {
            out.push(this.text.slice(this.starts[run], this.ends[i - 1]));
            run = -1;
          }
          out.push(':root:root:root');
          i += 1;
          continue;
        }
      }
      if (raws[i] === true) {
        if (run < 0) {
          run = i;
        }
        continue;
      }
      if (run >= 0) {
        out.push(this.text.slice(this.starts[run], this.ends[i - 1]));
        run = -1;
      }
      out.push(tokenText(token));
    }
    if (run >= 0) {
      out.push(this.text.slice(this.starts[run], this.ends[to - 1]));
    }
  }

  // Writes the rule whose prelude the item arrays hold, after a line break
  // unless it is the first of its block; false when it is dropped.
  private rule(depth: number, firstItem: boolean): boolean {
    if (depth > MAX_NESTING) {
      this.skipBlock();
      this.note(NOTE_TOO_DEEP);
      return false;
    }
    const from = this.trimStart(0, this.count);
    const to = this.trimEnd(from, this.count);
    const first = this.tokens[from];
    // The prelude is written before the body is read: reading reuses the item arrays.
    if (from < to && first?.kind === 'at') {
      const name = lowerAscii(first.name);
      if (!ALLOWED_AT_RULES.has(name)) {
        this.skipBlock();
        this.note(`@${name} is not allowed`);
        return false;
      }
      const restFrom = this.trimStart(from + 1, to);
      if (!this.cleanPrelude(restFrom, to)) {
        this.skipBlock();
        this.note(NOTE_BAD_SELECTOR);
        return false;
      }
      this.out.push(firstItem ? '@' : '\n@', escapeName(name), ' ');
      this.rebuild(restFrom, to, false);
    } else {
      if (!this.cleanPrelude(from, to)) {
        this.skipBlock();
        this.note(NOTE_BAD_SELECTOR);
        return false;
      }
      if (!firstItem) {
        this.out.push('\n');
      }
      this.rebuild(from, to, true);
    }
    this.out.push('{\n');
    this.block(depth + 1);
    this.out.push('\n}');
    return true;
  }

  // Preludes load nothing: no malformed token, no URL, no function that loads.
  private cleanPrelude(from: number, to: number): boolean {
    for (let i = from; i < to; i += 1) {
      const token = this.tokens[i] as CssToken;
      if (token.kind === 'bad' || token.kind === 'url' || (token.kind === 'function' && loadsSomething(token.name))) {
        return false;
      }
    }
    return true;
  }

  // Writes the declaration the item arrays hold, after a line break unless it
  // is the first of its block; false when it is dropped.
  private declaration(firstItem: boolean): boolean {
    const tokens = this.tokens;
    const from = this.trimStart(0, this.count);
    const to = this.trimEnd(from, this.count);
    if (from === to) {
      return false;
    }
    const first = tokens[from] as CssToken;
    if (first.kind === 'at') {
      this.note(`@${lowerAscii(first.name)} is not allowed`);
      return false;
    }
    let colon = from + 1;
    while (colon < to && (tokens[colon] as CssToken).kind === 'ws') {
      colon += 1;
    }
    if (first.kind !== 'ident' || colon >= to || !isPunct(tokens[colon], ':')) {
      return false;
    }
    const property = lowerAscii(first.name);
    const valueFrom = this.trimStart(colon + 1, to);
    let valueTo = to;
    const important = this.importantStart(valueFrom, valueTo);
    if (important >= 0) {
      valueTo = this.trimEnd(valueFrom, important);
      this.note(NOTE_IMPORTANT);
    }
    if (TEXT_PROPERTIES.has(property) && this.writesText(valueFrom, valueTo)) {
      this.note(NOTE_TEXT);
      return false;
    }
    const out = this.out;
    const mark = out.length;
    // A name the text holds as it stands needs no escaping.
    const name = this.raws[from] === true ? first.name : escapeName(first.name);
    out.push(firstItem ? name : `\n${name}`, ':');
    if (!this.valueText(valueFrom, valueTo)) {
      out.length = mark;
      this.note(`${property} was dropped: it loads something a theme may not load`);
      return false;
    }
    out.push(';');
    return true;
  }

  // Where a trailing "!important" of [from, to) starts, or -1.
  private importantStart(from: number, to: number): number {
    const last = to > from ? (this.tokens[to - 1] as CssToken) : undefined;
    if (last?.kind !== 'ident' || lowerAscii(last.name) !== 'important') {
      return -1;
    }
    let i = to - 2;
    while (i >= from && (this.tokens[i] as CssToken).kind === 'ws') {
      i -= 1;
    }
    const bang = i >= from ? (this.tokens[i] as CssToken) : undefined;
    return bang?.kind === 'delim' && bang.char === '!' ? i : -1;
  }

  private writesText(from: number, to: number): boolean {
    for (let i = from; i < to; i += 1) {
      const token = this.tokens[i] as CssToken;
      if ((token.kind === 'string' && token.value !== '') || (token.kind === 'function' && TEXT_FUNCTIONS.has(lowerAscii(token.name)))) {
        return true;
      }
    }
    return false;
  }

  // The number of an asset path, counting those the value being rebuilt
  // names first; null past the limit.
  private assetNumber(path: string): number | null {
    const known = this.assets.indexOf(path);
    if (known >= 0) {
      return known;
    }
    const fresh = this.fresh;
    const pending = fresh.indexOf(path);
    if (pending >= 0) {
      return this.assets.length + pending;
    }
    if (this.assets.length + fresh.length >= MAX_ASSETS) {
      return null;
    }
    fresh.push(path);
    return this.assets.length + fresh.length - 1;
  }

  // Writes the value [from, to) with its assets numbered; false (with part of
  // it written) when it holds a malformed token, a forbidden function or a URL
  // that is not an asset.
  private valueText(from: number, to: number): boolean {
    const tokens = this.tokens;
    const raws = this.raws;
    this.fresh.length = 0;
    const out = this.out;
    let run = -1;
    for (let i = from; i < to; i += 1) {
      const token = tokens[i] as CssToken;
      let raw: string | null = null;
      let last = i;
      if (token.kind === 'bad') {
        return false;
      } else if (token.kind === 'url') {
        raw = token.value;
      } else if (token.kind === 'function') {
        const name = lowerAscii(token.name);
        if (name === 'url') {
          const argument = this.urlArgument(i + 1, to);
          if (argument === null) {
            return false;
          }
          raw = argument.value;
          last = argument.end;
        } else if (FORBIDDEN_FUNCTIONS.has(name)) {
          return false;
        }
      }
      if (raw === null && raws[i] === true) {
        if (run < 0) {
          run = i;
        }
        continue;
      }
      if (run >= 0) {
        out.push(this.text.slice(this.starts[run], this.ends[i - 1]));
        run = -1;
      }
      if (raw === null) {
        out.push(tokenText(token));
        continue;
      }
      const path = assetPath(raw);
      const index = path === null ? null : this.assetNumber(path);
      if (index === null) {
        return false;
      }
      out.push(`url(${quoteString(ASSET_PLACEHOLDER + index)})`);
      i = last;
    }
    if (run >= 0) {
      out.push(this.text.slice(this.starts[run], this.ends[to - 1]));
    }
    for (const path of this.fresh) {
      this.assets.push(path);
      this.onAsset?.(path, this.assets.length - 1);
    }
    return true;
  }

  // The string of `url("…")` whose argument starts at `start`, and the index
  // of its ")"; null unless the argument is one string with optional space.
  private urlArgument(start: number, to: number): { value: string; end: number } | null {
    const tokens = this.tokens;
    let i = start;
    while (i < to && (tokens[i] as CssToken).kind === 'ws') {
      i += 1;
    }
    const string = i < to ? (tokens[i] as CssToken) : undefined;
    if (string?.kind !== 'string') {
      return null;
    }
    i += 1;
    while (i < to && (tokens[i] as CssToken).kind === 'ws') {
      i += 1;
    }
    if (i >= to) {
      return { value: string.value, end: i - 1 };
    }
    return isPunct(tokens[i], ')') ? { value: string.value, end: i } : null;
  }
}

const ASCII_ONLY = /^[\u0000-\u007f]*$/;

// The sheet's size in UTF-8 bytes; an ASCII sheet is as long as its text.
function utf8Length(text: string): number {
  if (ASCII_ONLY.test(text)) {
    return text.length;
  }
  let bytes = 0;
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code < 0x80) {
      bytes += 1;
    } else if (code < 0x800) {
      bytes += 2;
    } else if (code >= 0xd800 && code <= 0xdbff) {
      bytes += 4;
      i += 1;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

// Told of each asset as soon as it has its number, while the rest of the
// sheet is still being read, so a caller can start loading it at once.
export type AssetListener = (path: string, index: number) => void;

export function sanitiseStylesheet(text: string, onAsset?: AssetListener): SanitiseResult {
  if (utf8Length(text) > MAX_SHEET_BYTES) {
    return { ok: false, error: TOO_LARGE };
  }
  const sanitiser = new Sanitiser(text, onAsset);
  sanitiser.block(1);
  return { ok: true, sheet: { css: sanitiser.out.join(''), assets: sanitiser.assets, notes: sanitiser.notes } };
}
