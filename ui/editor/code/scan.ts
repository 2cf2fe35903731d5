// Splitting a code block's text into comment, literal and keyword ranges
// for colouring. One left-to-right pass per block; each token is found with a
// sticky pattern that cannot backtrack past its own start, so the pass is
// linear in the length of the code.

export type TokenKind = 'comment' | 'literal' | 'keyword';
export interface TokenRange {
  kind: TokenKind;
  start: number;
  end: number;
}

// Blocks longer than this are left uncoloured.
export const HIGHLIGHT_LIMIT = 50_000;

type CommentStyle = 'markup' | 'dash' | 'hash' | 'slash';

interface Grammar {
  comments: CommentStyle[];
  words: ReadonlySet<string>;
  anyCase?: boolean;
  // Names before ":" are keywords (css, yaml); tag names are keywords (html).
  names?: boolean;
  tags?: boolean;
}

const words = (list: string): ReadonlySet<string> => new Set(list.split(' '));
const SLASH: CommentStyle[] = ['slash'];

const GRAMMARS: Record<string, Grammar> = {
  bash: { comments: ['hash'], words: words('if then else elif fi for in do done case esac function export source echo printf cd sudo') },
  cpp: { comments: SLASH, words: words('class struct return if else for while int void auto const namespace using include') },
  css: { comments: SLASH, words: words(''), names: true },
  go: { comments: SLASH, words: words('package import func type struct var const return if else for range go defer') },
  html: { comments: ['markup'], words: words(''), tags: true },
  java: { comments: SLASH, words: words('package import class interface public private static void return new final') },
  javascript: {
    comments: SLASH,
    words: words('const let var function return if else for while async await import export from class new throw'),
  },
  json: { comments: [], words: words('true false null') },
  php: { comments: ['hash', 'slash'], words: words('function class public private return echo if else foreach new use namespace') },
  python: {
    comments: ['hash'],
    words: words('def class return if elif else for in while import from as with async await yield pass print True False None'),
  },
  rust: { comments: SLASH, words: words('fn let mut pub impl struct enum match use mod return if else for in') },
  sql: {
    comments: ['dash'],
    words: words(
      'select from where join on as with recursive insert into values update set delete create alter drop table view index group by order having limit union and or null not distinct asc desc',
    ),
    anyCase: true,
  },
  typescript: {
    comments: SLASH,
    words: words(
      'const let var function return if else async await import export from interface type class extends implements readonly string number boolean void unknown never',
    ),
  },
  yaml: { comments: ['hash'], words: words('true false null'), names: true },
};

export function highlighted(language: string): boolean {
  return Object.hasOwn(GRAMMARS, language);
}

const BLOCK_COMMENT = /\/\*[\s\S]*?(?:\*\/|$)/y;
const MARKUP_COMMENT = /<!--[\s\S]*?(?:-->|$)/y;
const LINE_REST = /[^\n]*/y;
const STRINGS: Record<string, RegExp> = {
  '"': /"(?:[^"\\\n]|\\.)*"?/y,
  "'": /'(?:[^'\\\n]|\\.)*'?/y,
  '`': /`(?:[^`\\]|\\[\s\S])*`?/y,
};
const NUMBER = /(?:0[xX][0-9a-fA-F]+|\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)\b/y;
const WORD = /[A-Za-z_$][\w$]*/y;
const TAG = /<\/?([A-Za-z][\w-]*)/y;
const NAME_BEFORE_COLON = /[A-Za-z_-][\w-]*(?=\s*:)/y;

function sticky(pattern: RegExp, text: string, at: number): number {
  pattern.lastIndex = at;
  return pattern.exec(text) === null ? at : pattern.lastIndex;
}

// The length of a comment starting at `at`, or 0.
function commentAt(text: string, at: number, styles: CommentStyle[], sql: boolean): number {
  const c = text[at];
  const next = text[at + 1];
  for (const style of styles) {
    if (style === 'hash' && c === '#') {
      return sticky(LINE_REST, text, at) - at;
    }
    if (style === 'dash' && c === '-' && next === '-') {
      return sticky(LINE_REST, text, at) - at;
    }
    if (style === 'markup' && c === '<' && text.startsWith('<!--', at)) {
      return sticky(MARKUP_COMMENT, text, at) - at;
    }
    if (style === 'slash' && c === '/' && next === '/') {
      return sticky(LINE_REST, text, at) - at;
    }
  }
  if ((sql || styles.includes('slash')) && c === '/' && next === '*') {
    return sticky(BLOCK_COMMENT, text, at) - at;
  }
  return 0;
}

// The coloured ranges of `code` in `language`, in text order; none for an
// unknown language or a block over the length limit.
export function scanCode(code: string, language: string): TokenRange[] {
  const grammar = GRAMMARS[language];
  if (grammar === undefined || code.length > HIGHLIGHT_LIMIT) {
    return [];
  }
  const ranges: TokenRange[] = [];
  const add = (kind: TokenKind, start: number, end: number): void => {
    ranges.push({ kind, start, end });
  };
  const sql = language === 'sql';
  let lineStart = true;
  let at = 0;
  while (at < code.length) {
    const c = code[at] ?? '';
    const comment = commentAt(code, at, grammar.comments, sql);
    if (comment > 0) {
      add('comment', at, at + comment);
      at += comment;
      continue;
    }
    const quoted = STRINGS[c];
    if (quoted !== undefined && !(grammar.tags === true && c === '`')) {
      const end = sticky(quoted, code, at);
      add('literal', at, end);
      at = end;
      lineStart = false;
      continue;
    }
    if (grammar.tags === true && c === '<') {
      TAG.lastIndex = at;
      const tag = TAG.exec(code);
      if (tag !== null) {
        const nameStart = TAG.lastIndex - (tag[1] ?? '').length;
        add('keyword', nameStart, TAG.lastIndex);
        at = TAG.lastIndex;
        continue;
      }
    }
    if (grammar.names === true && (lineStart || language === 'css')) {
      const end = sticky(NAME_BEFORE_COLON, code, at);
      if (end > at && !(language === 'css' && /[\w-]/.test(code[at - 1] ?? ''))) {
        add('keyword', at, end);
        at = end;
        lineStart = false;
        continue;
      }
    }
    if (c >= '0' && c <= '9' && !/[\w$]/.test(code[at - 1] ?? '')) {
      const end = sticky(NUMBER, code, at);
      if (end > at) {
        add('literal', at, end);
        at = end;
        lineStart = false;
        continue;
      }
    }
    if (/[A-Za-z_$]/.test(c)) {
      const end = sticky(WORD, code, at);
      const word = code.slice(at, end);
      if (grammar.words.has(grammar.anyCase === true ? word.toLowerCase() : word)) {
        add('keyword', at, end);
      }
      at = end;
      lineStart = false;
      continue;
    }
    if (c === '\n') {
      lineStart = true;
    } else if (!(c === ' ' || c === '\t' || (c === '-' && language === 'yaml'))) {
      lineStart = false;
    }
    at++;
  }
  return ranges;
}
