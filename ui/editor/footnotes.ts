// Footnotes: a reference is "[^label]"; a definition is a line that begins
// with a reference and ":".

const REFERENCE = /\[\^([^\]\s]+)\]/g;
// A definition line; the blank after ":" may be gone when trailing white space
// was trimmed from an empty definition.
const DEFINITION = /^\[\^([^\]\s]+)\]:(?: |$)/;
const NUMERIC = /^\d+$/;

export interface FootnoteReference {
  label: string;
  from: number;
  to: number;
}

export interface FootnoteDefinition {
  label: string;
  line: number;
  // Offsets of the whole definition line in the text.
  from: number;
  to: number;
}

function forEachLine(text: string, visit: (line: string, index: number, from: number) => void): void {
  let from = 0;
  for (let index = 0; ; index++) {
    const lf = text.indexOf('\n', from);
    const to = lf < 0 ? text.length : lf;
    visit(text.slice(from, to), index, from);
    if (lf < 0) {
      return;
    }
    from = lf + 1;
  }
}

// References on the lines that are not definitions, in text order.
export function footnoteReferences(text: string): FootnoteReference[] {
  const found: FootnoteReference[] = [];
  forEachLine(text, (line, _index, from) => {
    if (DEFINITION.test(line)) {
      return;
    }
    REFERENCE.lastIndex = 0;
    for (let m = REFERENCE.exec(line); m; m = REFERENCE.exec(line)) {
      found.push({ label: m[1], from: from + m.index, to: from + m.index + m[0].length });
    }
  });
  return found;
}

export function footnoteDefinitions(text: string): FootnoteDefinition[] {
  const found: FootnoteDefinition[] = [];
  forEachLine(text, (line, index, from) => {
    const m = DEFINITION.exec(line);
    if (m) {
      found.push({ label: m[1], line: index, from, to: from + line.length });
    }
  });
  return found;
}

// One more than the largest purely numeric label written anywhere in the
// text (definition heads included, so a label whose reference was deleted is
// not handed out again); 1 when there is none.
export function nextFootnoteLabel(text: string): string {
  let max = 0;
  REFERENCE.lastIndex = 0;
  for (let m = REFERENCE.exec(text); m; m = REFERENCE.exec(text)) {
    if (NUMERIC.test(m[1])) {
      max = Math.max(max, Number(m[1]));
    }
  }
  return String(max + 1);
}

// Inserts a new reference at `position` and appends its definition head at
// the end (after one line feed when the last line is already a definition,
// else two); the caret goes to the end.
export function insertFootnote(text: string, position: number): { text: string; caret: number } {
  const label = nextFootnoteLabel(text);
  const at = Math.max(0, Math.min(text.length, position));
  const reference = `[^${label}]`;
  const body = (text.slice(0, at) + reference + text.slice(at)).trimEnd();
  const lastLine = body.slice(body.lastIndexOf('\n') + 1);
  const separator = DEFINITION.test(lastLine) ? '\n' : '\n\n';
  const result = `${body}${separator}${reference}: `;
  return { text: result, caret: result.length };
}
