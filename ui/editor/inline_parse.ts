import {
  HIGHLIGHT_COLOURS,
  type HighlightColour,
  type InlineRun,
  type ParseInlineOptions,
} from './inline';

const PICTURE = /!\[([^\]]*)\]\(([^)]*)\)/y;
const WIKI_LINK = /\[\[([^\]|]+)(?:\|([^\]]*))?\]\]/y;
const FOOTNOTE_REF = /\[\^([^\]\s]+)\]/y;
const LINK = /\[([^[\]]+)\]\(((?:https?:\/\/|mailto:)[^\s()]*)\)/y;
const BARE_URL = /https?:\/\/[^\s<>"'()[\]]+/g;
const URL_TRAILING_PUNCTUATION = /[.,;:!?]+$/;
const URL_HAS_HOST = /^https?:\/\/./;

type Paired = 'bold' | 'underline' | 'strike' | 'highlight' | 'italic';

// Tried in this order at a position; the first whose closing delimiter exists wins.
const PAIRED: readonly { kind: Paired; delim: string }[] = [
  { kind: 'bold', delim: '**' },
  { kind: 'underline', delim: '__' },
  { kind: 'strike', delim: '~~' },
  { kind: 'highlight', delim: '==' },
  { kind: 'italic', delim: '*' },
];

function highlightColour(inner: string): HighlightColour | null {
  const colon = inner.indexOf(':');
  if (colon < 0) {
    return null;
  }
  const name = inner.slice(0, colon);
  return (HIGHLIGHT_COLOURS as readonly string[]).includes(name) ? (name as HighlightColour) : null;
}

function matchAt(re: RegExp, text: string, at: number): RegExpExecArray | null {
  re.lastIndex = at;
  return re.exec(text);
}

// Splits a plain stretch into text and bare-address runs.
function pushText(runs: InlineRun[], text: string, from: number, to: number, bareUrls: boolean): void {
  if (from >= to) {
    return;
  }
  const piece = text.slice(from, to);
  if (bareUrls) {
    let last = 0;
    BARE_URL.lastIndex = 0;
    for (let m = BARE_URL.exec(piece); m; m = BARE_URL.exec(piece)) {
      const href = m[0].replace(URL_TRAILING_PUNCTUATION, '');
      if (!URL_HAS_HOST.test(href)) {
        continue;
      }
      if (m.index > last) {
        runs.push({ kind: 'text', from: from + last, to: from + m.index, open: 0, close: 0, text: piece.slice(last, m.index) });
      }
      runs.push({ kind: 'url', from: from + m.index, to: from + m.index + href.length, open: 0, close: 0, text: href, href });
      last = m.index + href.length;
      BARE_URL.lastIndex = last;
    }
    if (last < piece.length) {
      runs.push({ kind: 'text', from: from + last, to, open: 0, close: 0, text: piece.slice(last) });
    }
    return;
  }
  runs.push({ kind: 'text', from, to, open: 0, close: 0, text: piece });
}

// Parses one line (or table cell) of inline markdown into runs that cover the
// whole text in order. Linear apart from the closing-delimiter searches, which
// remember when a delimiter no longer occurs, so a line full of unmatched
// openers stays cheap.
export function parseInline(text: string, options: ParseInlineOptions = {}): InlineRun[] {
  const bareUrls = options.bareUrls === true;
  const runs: InlineRun[] = [];
  // Position from which on a delimiter no longer occurs (text.length + 1 = unknown).
  const exhausted = new Map<string, number>();
  const findClose = (delim: string, from: number): number => {
    const gone = exhausted.get(delim);
    if (gone !== undefined && from >= gone) {
      return -1;
    }
    const k = text.indexOf(delim, from);
    if (k < 0) {
      exhausted.set(delim, Math.min(gone ?? from, from));
    }
    return k;
  };
  let plainFrom = 0;
  let i = 0;
  const n = text.length;
  while (i < n) {
    const c = text.charCodeAt(i);
    let run: InlineRun | null = null;
    if (c === 0x60 /* ` */) {
      const k = findClose('`', i + 1);
      if (k > i + 1) {
        run = { kind: 'code', from: i, to: k + 1, open: 1, close: 1, text: text.slice(i + 1, k) };
      }
    } else if (c === 0x2a /* * */ || c === 0x5f /* _ */ || c === 0x7e /* ~ */ || c === 0x3d /* = */) {
      for (const { kind, delim } of PAIRED) {
        if (!text.startsWith(delim, i)) {
          continue;
        }
        const k = findClose(delim, i + delim.length + 1);
        if (k < 0) {
          continue;
        }
        const inner = text.slice(i + delim.length, k);
        if (kind === 'highlight') {
          const colour = highlightColour(inner);
          const prefix = colour === null ? 0 : colour.length + 1;
          run = {
            kind,
            colour: colour ?? 'yellow',
            from: i,
            to: k + delim.length,
            open: delim.length + prefix,
            close: delim.length,
            text: inner.slice(prefix),
          };
        } else {
          run = { kind, from: i, to: k + delim.length, open: delim.length, close: delim.length, text: inner };
        }
        break;
      }
    } else if ((c === 0x21 /* ! */ || c === 0x5b) /* [ */ && findClose(']', i + 1) < 0) {
      // Every bracketed run needs a "]"; without one the patterns below would
      // scan to the end of the line at each opener.
    } else if (c === 0x21 /* ! */) {
      const m = findClose(')', i + 1) < 0 ? null : matchAt(PICTURE, text, i);
      if (m) {
        run = { kind: 'picture', from: i, to: i + m[0].length, open: 0, close: 0, text: m[1], alt: m[1], src: m[2] };
      }
    } else if (c === 0x5b /* [ */) {
      let m = matchAt(WIKI_LINK, text, i);
      if (m) {
        const label = m[2] ?? null;
        run = { kind: 'wikilink', from: i, to: i + m[0].length, open: 0, close: 0, text: label ?? m[1], target: m[1], label };
      } else if ((m = matchAt(FOOTNOTE_REF, text, i))) {
        run = { kind: 'footnoteRef', from: i, to: i + m[0].length, open: 0, close: 0, text: m[1], label: m[1] };
      } else if (findClose(')', i + 1) >= 0 && (m = matchAt(LINK, text, i))) {
        run = { kind: 'link', from: i, to: i + m[0].length, open: 0, close: 0, text: m[1], href: m[2] };
      }
    }
    if (run === null) {
      i += 1;
      continue;
    }
    pushText(runs, text, plainFrom, i, bareUrls);
    runs.push(run);
    i = run.to;
    plainFrom = i;
  }
  pushText(runs, text, plainFrom, n, bareUrls);
  return runs;
}
