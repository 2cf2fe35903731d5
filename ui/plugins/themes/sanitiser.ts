// The theme style-sheet sanitiser: a pure module (no DOM). It parses a
// theme's sheet into rules and declarations and rebuilds it from what a
// theme may do — colours, backgrounds, layout effects, its own images and
// fonts — dropping whatever could load outside content or write text on
// screen. Asset references become `url("theme-asset:{n}")` placeholders,
// numbered in order of first use, for the applier to inline.
import { tokenize, type CssToken } from './css_tokens';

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
const UPPER_ASCII = /[A-Z]/;

function lowerAscii(text: string): string {
  return UPPER_ASCII.test(text) ? text.replace(/[A-Z]/g, (c) => c.toLowerCase()) : text;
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

function trimWs(tokens: CssToken[]): CssToken[] {
  let start = 0;
  let end = tokens.length;
  while (start < end && tokens[start]?.kind === 'ws') {
    start += 1;
  }
  while (end > start && tokens[end - 1]?.kind === 'ws') {
    end -= 1;
  }
  return tokens.slice(start, end);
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

class Sanitiser {
  readonly assets: string[] = [];
  readonly notes: string[] = [];
  private readonly tokens: CssToken[];
  private pos = 0;

  constructor(tokens: CssToken[]) {
    this.tokens = tokens;
  }

  note(text: string): void {
    if (this.notes.length < MAX_NOTES) {
      this.notes.push(text);
    }
  }

  // Items of one block up to its "}" (consumed) or the end; `depth` is the
  // nesting of the rules found in it.
  block(depth: number): string[] {
    const out: string[] = [];
    for (;;) {
      const token = this.tokens[this.pos];
      if (token === undefined) {
        return out;
      }
      if (token.kind === 'ws' || (token.kind === 'punct' && token.char === ';')) {
        this.pos += 1;
        continue;
      }
      if (token.kind === 'punct' && token.char === '}') {
        this.pos += 1;
        if (depth > 1) {
          return out;
        }
        continue;
      }
      const item = this.item();
      const end = this.tokens[this.pos];
      if (end?.kind === 'punct' && end.char === '{') {
        this.pos += 1;
        const rule = this.rule(item, depth);
        if (rule !== null) {
          out.push(rule);
        }
        continue;
      }
      if (end?.kind === 'punct' && end.char === ';') {
        this.pos += 1;
      }
      const declaration = this.declaration(item);
      if (declaration !== null) {
        out.push(declaration);
      }
    }
  }

  // Tokens up to a "{", ";" or "}" outside brackets, parentheses and functions.
  private item(): CssToken[] {
    const item: CssToken[] = [];
    let open = 0;
    for (;;) {
      const token = this.tokens[this.pos];
      if (token === undefined) {
        return item;
      }
      if (token.kind === 'punct') {
        if (open === 0 && (token.char === '{' || token.char === ';' || token.char === '}')) {
          return item;
        }
        if (token.char === '(' || token.char === '[') {
          open += 1;
        } else if ((token.char === ')' || token.char === ']') && open > 0) {
          open -= 1;
        }
      } else if (token.kind === 'function') {
        open += 1;
      }
      item.push(token);
      this.pos += 1;
    }
  }

  // Passes over a block whose contents are dropped, without parsing it.
  private skipBlock(): void {
    let open = 1;
    while (open > 0 && this.pos < this.tokens.length) {
      const token = this.tokens[this.pos] as CssToken;
      if (token.kind === 'punct' && token.char === '{') {
        open += 1;
      } else if (token.kind === 'punct' && token.char === '}') {
        open -= 1;
      }
      this.pos += 1;
    }
  }

  private rule(item: CssToken[], depth: number): string | null {
    if (depth > MAX_NESTING) {
      this.skipBlock();
      this.note(NOTE_TOO_DEEP);
      return null;
    }
    const prelude = trimWs(item);
    const first = prelude[0];
    if (first?.kind === 'at') {
      const name = lowerAscii(first.name);
      if (!ALLOWED_AT_RULES.has(name)) {
        this.skipBlock();
        this.note(`@${name} is not allowed`);
        return null;
      }
      const rest = trimWs(prelude.slice(1));
      if (!this.cleanPrelude(rest)) {
        this.skipBlock();
        this.note(NOTE_BAD_SELECTOR);
        return null;
      }
      const body = this.block(depth + 1);
      return `@${escapeName(name)} ${rest.map(tokenText).join('')}{\n${body.join('\n')}\n}`;
    }
    if (!this.cleanPrelude(prelude)) {
      this.skipBlock();
      this.note(NOTE_BAD_SELECTOR);
      return null;
    }
    const body = this.block(depth + 1);
    return `${selectorText(prelude)}{\n${body.join('\n')}\n}`;
  }

  // Preludes load nothing: no malformed token, no URL, no function that loads.
  private cleanPrelude(tokens: CssToken[]): boolean {
    return tokens.every(
      (token) => token.kind !== 'bad' && token.kind !== 'url' && !(token.kind === 'function' && loadsSomething(token.name)),
    );
  }

  private declaration(item: CssToken[]): string | null {
    const tokens = trimWs(item);
    const first = tokens[0];
    if (first === undefined) {
      return null;
    }
    if (first.kind === 'at') {
      this.note(`@${lowerAscii(first.name)} is not allowed`);
      return null;
    }
    let colon = 1;
    while (tokens[colon]?.kind === 'ws') {
      colon += 1;
    }
    const separator = tokens[colon];
    if (first.kind !== 'ident' || separator?.kind !== 'punct' || separator.char !== ':') {
      return null;
    }
    const property = lowerAscii(first.name);
    let value = trimWs(tokens.slice(colon + 1));
    const important = importantStart(value);
    if (important >= 0) {
      value = trimWs(value.slice(0, important));
      this.note(NOTE_IMPORTANT);
    }
    if (TEXT_PROPERTIES.has(property) && writesText(value)) {
      this.note(NOTE_TEXT);
      return null;
    }
    const text = this.valueText(value);
    if (text === null) {
      this.note(`${property} was dropped: it loads something a theme may not load`);
      return null;
    }
    return `${escapeName(first.name)}:${text};`;
  }

  // The value rebuilt with its assets numbered, or null when it holds a
  // malformed token, a forbidden function or a URL that is not an asset.
  private valueText(value: CssToken[]): string | null {
    const fresh: string[] = [];
    const number = (path: string): number | null => {
      const known = this.assets.indexOf(path);
      if (known >= 0) {
        return known;
      }
      const pending = fresh.indexOf(path);
      if (pending >= 0) {
        return this.assets.length + pending;
      }
      if (this.assets.length + fresh.length >= MAX_ASSETS) {
        return null;
      }
      fresh.push(path);
      return this.assets.length + fresh.length - 1;
    };
    let out = '';
    for (let i = 0; i < value.length; i += 1) {
      const token = value[i] as CssToken;
      if (token.kind === 'bad') {
        return null;
      }
      let raw: string | null = null;
      if (token.kind === 'url') {
        raw = token.value;
      } else if (token.kind === 'function' && lowerAscii(token.name) === 'url') {
        const argument = urlArgument(value, i + 1);
        if (argument === null) {
          return null;
        }
        raw = argument.value;
        i = argument.end;
      } else if (token.kind === 'function' && FORBIDDEN_FUNCTIONS.has(lowerAscii(token.name))) {
        return null;
      }
      if (raw === null) {
        out += tokenText(token);
        continue;
      }
      const path = assetPath(raw);
      const index = path === null ? null : number(path);
      if (index === null) {
        return null;
      }
      out += `url(${quoteString(ASSET_PLACEHOLDER + index)})`;
    }
    this.assets.push(...fresh);
    return out;
  }
}

function loadsSomething(name: string): boolean {
  const lower = lowerAscii(name);
  return lower === 'url' || FORBIDDEN_FUNCTIONS.has(lower);
}

// The string of `url("…")` whose argument starts at `start`, and the index
// of its ")"; null unless the argument is one string with optional space.
function urlArgument(tokens: CssToken[], start: number): { value: string; end: number } | null {
  let i = start;
  while (tokens[i]?.kind === 'ws') {
    i += 1;
  }
  const string = tokens[i];
  if (string?.kind !== 'string') {
    return null;
  }
  i += 1;
  while (tokens[i]?.kind === 'ws') {
    i += 1;
  }
  const close = tokens[i];
  if (close === undefined) {
    return { value: string.value, end: i - 1 };
  }
  return close.kind === 'punct' && close.char === ')' ? { value: string.value, end: i } : null;
}

// Where a trailing "!important" starts, or -1.
function importantStart(value: CssToken[]): number {
  const last = value[value.length - 1];
  if (last?.kind !== 'ident' || lowerAscii(last.name) !== 'important') {
    return -1;
  }
  let i = value.length - 2;
  while (value[i]?.kind === 'ws') {
    i -= 1;
  }
  const bang = value[i];
  return bang?.kind === 'delim' && bang.char === '!' ? i : -1;
}

function writesText(value: CssToken[]): boolean {
  return value.some(
    (token) =>
      (token.kind === 'string' && token.value !== '') ||
      (token.kind === 'function' && TEXT_FUNCTIONS.has(lowerAscii(token.name))),
  );
}

// A style rule's selector; ":root" is tripled so a theme's root variables
// outrank the interface's own.
function selectorText(tokens: CssToken[]): string {
  let out = '';
  for (let i = 0; i < tokens.length; i += 1) {
    const token = tokens[i] as CssToken;
    const next = tokens[i + 1];
    if (token.kind === 'punct' && token.char === ':' && next?.kind === 'ident' && lowerAscii(next.name) === 'root') {
      out += ':root:root:root';
      i += 1;
      continue;
    }
    out += tokenText(token);
  }
  return out;
}

function utf8Length(text: string): number {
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

export function sanitiseStylesheet(text: string): SanitiseResult {
  if (utf8Length(text) > MAX_SHEET_BYTES) {
    return { ok: false, error: TOO_LARGE };
  }
  const sanitiser = new Sanitiser(tokenize(text));
  const items = sanitiser.block(1);
  return { ok: true, sheet: { css: items.join('\n'), assets: sanitiser.assets, notes: sanitiser.notes } };
}
