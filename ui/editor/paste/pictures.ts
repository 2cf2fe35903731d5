// Where a pasted picture goes once the media store has kept it: inline in a
// list item, after a code block, special block or table, and elsewhere on a
// line of its own at the caret.

import type { BlockKind } from '../surface/edits';
import type { Edit } from '../surface/MarkdownEditor';

export interface PictureSpot {
  text: string;
  from: number;
  to: number;
  block: BlockKind;
  blockEnd: number;
}

const LIST_ITEMS: ReadonlySet<BlockKind> = new Set(['bullet', 'task', 'numbered']);
const AFTER_BLOCK: ReadonlySet<BlockKind> = new Set(['code', 'special', 'table']);

export function pictureEdit(spot: PictureSpot, line: string): Edit {
  const { text, from, to } = spot;
  if (LIST_ITEMS.has(spot.block)) {
    return { text: text.slice(0, from) + line + text.slice(to), caret: from + line.length };
  }
  if (AFTER_BLOCK.has(spot.block)) {
    const at = spot.blockEnd;
    const after = at < text.length && text[at] !== '\n' ? '\n' : '';
    return { text: text.slice(0, at) + '\n' + line + after + text.slice(at), caret: at + 1 + line.length };
  }
  const before = from > 0 && text[from - 1] !== '\n' ? '\n' : '';
  const after = to < text.length && text[to] !== '\n' ? '\n' : '';
  return { text: text.slice(0, from) + before + line + after + text.slice(to), caret: from + before.length + line.length };
}

// The first picture file on the clipboard.
export function clipboardPicture(data: DataTransfer): File | null {
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind === 'file' && item.type.startsWith('image/')) {
      const file = item.getAsFile();
      if (file !== null) {
        return file;
      }
    }
  }
  return Array.from(data.files ?? []).find((file) => file.type.startsWith('image/')) ?? null;
}
