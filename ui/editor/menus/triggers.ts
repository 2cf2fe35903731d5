// When typing opens the slash or link menu. Both rules stop at a line feed,
// so they read only the caret's line, however long the note is.

export type MenuMode = 'command' | 'link';

export interface Trigger {
  mode: MenuMode;
  // The typed range the pick replaces (offsets in the markdown).
  from: number;
  to: number;
  filter: string;
}

const LINK_OPEN = '[[';
const LINK_CLOSE = ']]';
const BLANK = /\s/;

function lineBefore(text: string, caret: number): { start: number; line: string } {
  const start = text.lastIndexOf('\n', caret - 1) + 1;
  return { start, line: text.slice(start, caret) };
}

// "[[" before the caret with nothing after it that ends or restarts a link.
// An automatic "]]" right after the caret belongs to the range.
export function linkTrigger(text: string, caret: number): Trigger | null {
  const { start, line } = lineBefore(text, caret);
  const open = line.lastIndexOf(LINK_OPEN);
  if (open < 0) {
    return null;
  }
  const filter = line.slice(open + LINK_OPEN.length);
  if (filter.includes(']') || filter.includes('[')) {
    return null;
  }
  const to = text.startsWith(LINK_CLOSE, caret) ? caret + LINK_CLOSE.length : caret;
  return { mode: 'link', from: start + open, to, filter };
}

// "/" opening the command menu. A slash word before the caret filters by its
// rest; a slash followed by a few single-blank-separated words counts when
// some command name begins with those words.
export function slashTrigger(text: string, caret: number, names: readonly string[]): Trigger | null {
  const { start, line } = lineBefore(text, caret);
  let wordStart = line.length;
  while (wordStart > 0 && !BLANK.test(line[wordStart - 1])) {
    wordStart -= 1;
  }
  if (line[wordStart] === '/') {
    return { mode: 'command', from: start + wordStart, to: caret, filter: line.slice(wordStart + 1) };
  }
  const slash = line.lastIndexOf('/');
  if (slash < 0 || (slash > 0 && !BLANK.test(line[slash - 1]))) {
    return null;
  }
  const words = line.slice(slash + 1);
  if (!BLANK.test(words) || BLANK.test(words[0]) || /\s\s/.test(words)) {
    return null;
  }
  const wanted = words.toLowerCase();
  if (!names.some((name) => name.toLowerCase().startsWith(wanted))) {
    return null;
  }
  return { mode: 'command', from: start + slash, to: caret, filter: words };
}

// The link trigger first, then the slash trigger.
export function menuTrigger(text: string, caret: number, names: readonly string[]): Trigger | null {
  return linkTrigger(text, caret) ?? slashTrigger(text, caret, names);
}
