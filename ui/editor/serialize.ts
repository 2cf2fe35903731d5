// Writing the editor's blocks back to markdown.

import { DEFAULT_HIGHLIGHT, MARK_DELIMITERS, type HighlightColour, type MarkKind } from './inline';
import type { WriteBlock } from './block_types';
import { FENCE_OPEN } from './blocks';

const ZWSP = /\u200b/g;
const LINE_FEED_RUN = /\n{3,}/g;
const TABLE_ESCAPES = /[\\|\n]/g;

// A run written with its delimiters; a highlight that is not yellow carries
// its colour name and ":" after the opening "==".
export function writeRun(kind: MarkKind, text: string, colour: HighlightColour = DEFAULT_HIGHLIGHT): string {
  const delim = MARK_DELIMITERS[kind];
  const prefix = kind === 'highlight' && colour !== DEFAULT_HIGHLIGHT ? `${colour}:` : '';
  return `${delim}${prefix}${text}${delim}`;
}

// "\" → "\\", "|" → "\|", line break → "<br>".
export function escapeTableCell(text: string): string {
  return text.replace(TABLE_ESCAPES, (c) => (c === '\\' ? '\\\\' : c === '|' ? '\\|' : '<br>'));
}

function tableLine(cells: readonly string[]): string {
  return `| ${cells.map(escapeTableCell).join(' | ')} |`;
}

export function blockToMarkdown(block: WriteBlock): string {
  switch (block.type) {
    case 'heading':
      return `${'#'.repeat(block.level)} ${block.text}`;
    case 'paragraph':
      return FENCE_OPEN.test(block.text.trim()) ? `\\${block.text}` : block.text;
    case 'quote':
      return block.lines.map((line) => `> ${line}`).join('\n');
    case 'divider':
      return '---';
    case 'picture':
      return `![${block.alt}](${block.src})`;
    case 'code':
      return `\`\`\`${block.language}\n${block.code}\n\`\`\``;
    case 'bulletList':
      return block.items.map((item) => `${'\t'.repeat(item.indent)}- ${item.text}`).join('\n');
    case 'taskList':
      return block.items.map((item) => `${'\t'.repeat(item.indent)}- [${item.checked ? 'x' : ' '}] ${item.text}`).join('\n');
    case 'numberedList':
      return block.items.map((text, i) => `${block.start + i}. ${text}`).join('\n');
    case 'table': {
      const width = block.header.length;
      const lines = [tableLine(block.header), tableLine(Array.from({ length: width }, () => '---'))];
      for (const row of block.rows) {
        lines.push(tableLine(row));
      }
      return lines.join('\n');
    }
    case 'special':
      return [`::: ${block.kind}`, ...(block.lines.length === 0 ? [''] : block.lines), ':::'].join('\n');
    case 'raw':
      return block.text.trim();
  }
}

// Blocks joined by line feeds; three or more line feeds in a row become two,
// and the editor's caret holders (U+200B) are removed.
export function blocksToMarkdown(blocks: readonly WriteBlock[]): string {
  const parts: string[] = [];
  for (const block of blocks) {
    parts.push(blockToMarkdown(block));
  }
  return parts.join('\n').replace(ZWSP, '').replace(LINE_FEED_RUN, '\n\n');
}
