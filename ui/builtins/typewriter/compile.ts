// Compiling a manuscript: the outline walked depth first into headings,
// scene separators and text lines, footnotes renumbered across the whole
// manuscript; and the compiled note's markdown.
import { CHAPTER_TYPE, PART_TYPE, SCENE_TYPE } from './model';
import { childIds, type Outline } from './outline';
import { textLines } from './text';

export type HeadingLevel = 1 | 2 | 3;

export type CompiledItem = { kind: 'heading'; level: HeadingLevel; title: string } | { kind: 'separator' } | { kind: 'text'; line: string };

export interface Compiled {
  items: CompiledItem[];
  notes: string[];
}

const LEVELS: Readonly<Record<string, HeadingLevel>> = { [PART_TYPE]: 1, [CHAPTER_TYPE]: 2, [SCENE_TYPE]: 3 };
const DEFINITION = /^\[\^([^\]\s]+)\]:\s?(.*)$/;
const REFERENCE = /\[\^([^\]\s]+)\]/g;
export const SEPARATOR = '* * *';

// One text's lines with its footnote definitions taken out and its
// references numbered on from `notes` (a label reused within the text
// keeps its number); each first use adds its note.
export function renumberFootnotes(lines: readonly string[], notes: string[]): string[] {
  const definitions = new Map<string, string>();
  const body: string[] = [];
  for (const line of lines) {
    const match = DEFINITION.exec(line);
    if (match === null) {
      body.push(line);
    } else if (!definitions.has(match[1])) {
      definitions.set(match[1], match[2]);
    }
  }
  const numbers = new Map<string, number>();
  return body.map((line) =>
    line.replace(REFERENCE, (_whole, label: string) => {
      let n = numbers.get(label);
      if (n === undefined) {
        n = notes.length + 1;
        numbers.set(label, n);
        notes.push(`[^${n}]: ${definitions.get(label) ?? ''}`.trimEnd());
      }
      return `[^${n}]`;
    }),
  );
}

export function compileManuscript(outline: Outline, untitled: string): Compiled {
  const items: CompiledItem[] = [];
  const notes: string[] = [];
  let scenes = 0;
  const walk = (parent: string) => {
    for (const id of childIds(outline, parent)) {
      const { object } = outline.members.get(id)!;
      const level = LEVELS[object.type] ?? 3;
      const isScene = object.type === SCENE_TYPE;
      if (isScene && scenes++ > 0) {
        items.push({ kind: 'separator' });
      }
      items.push({ kind: 'heading', level, title: object.title.trim() === '' ? untitled : object.title });
      const lines = textLines(object.content);
      if (isScene || lines.some((line) => line.trim() !== '')) {
        for (const line of renumberFootnotes(lines, notes)) {
          if (line.trim() !== '') {
            items.push({ kind: 'text', line });
          }
        }
      }
      walk(id);
    }
  };
  walk(outline.manuscriptId);
  return { items, notes };
}

// The compiled note's markdown, under the manuscript's title.
export function compiledMarkdown(title: string, compiled: Compiled, notesHeading: string): string {
  const lines = [`# ${title}`, ''];
  for (const item of compiled.items) {
    if (item.kind === 'heading') {
      lines.push(`${'#'.repeat(item.level)} ${item.title}`, '');
    } else if (item.kind === 'separator') {
      lines.push('', SEPARATOR, '');
    } else {
      lines.push(item.line);
    }
  }
  if (compiled.notes.length > 0) {
    lines.push('', `## ${notesHeading}`, '', ...compiled.notes);
  }
  return lines.join('\n').trimEnd();
}

// The exported file's name: the title with every run of characters other
// than letters, digits, "_" and "-" made one "-".
export function exportFileName(title: string, extension: string): string {
  return `${title.replace(/[^\p{L}\p{N}_-]+/gu, '-')}${extension}`;
}
