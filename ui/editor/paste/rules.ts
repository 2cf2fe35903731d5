// Which markdown a paste of text puts into the note, and where. Pictures are
// handled apart (they wait for the media store); everything here is decided
// at once from the clipboard's plain text and formatted page.

import type { BlockKind } from '../surface/edits';
import type { Edit } from '../surface/MarkdownEditor';
import { htmlToMarkdown } from './html';
import {
  fenced,
  isAddress,
  labelFences,
  looksLikeCode,
  looksLikeMarkdown,
  markdownLink,
  normaliseLists,
  replaceBullets,
  tsvTable,
} from './text_rules';

export interface TextPaste {
  plain: string;
  html: string;
  text: string;
  from: number;
  to: number;
  block: BlockKind;
  dashList: boolean;
}

function splice(text: string, from: number, to: number, insert: string): Edit {
  return { text: text.slice(0, from) + insert + text.slice(to), caret: from + insert.length };
}

// The text of the page's first link, if it has one.
function firstLinkText(html: string): string {
  if (html === '') {
    return '';
  }
  const doc = new DOMParser().parseFromString(html, 'text/html');
  return doc.querySelector('a[href]')?.textContent ?? '';
}

function linkEdit(p: TextPaste, address: string): Edit {
  const selected = p.text.slice(p.from, p.to);
  const shown = selected.trim() !== '' ? selected : firstLinkText(p.html) || address;
  return splice(p.text, p.from, p.to, markdownLink(shown, address));
}

// Markdown for a paste outside code, tables and special blocks, or null
// for single-line text that goes in as typed.
function markdownFor(p: TextPaste): string | null {
  const page = p.html === '' ? null : htmlToMarkdown(p.html);
  if (page !== null) {
    return page;
  }
  const plain = replaceBullets(p.plain);
  const table = tsvTable(plain);
  if (table !== null) {
    return table;
  }
  if (looksLikeMarkdown(plain, p.dashList)) {
    return p.dashList ? normaliseLists(plain) : plain;
  }
  if (looksLikeCode(plain)) {
    return fenced(plain);
  }
  return plain.includes('\n') ? plain : null;
}

const BLOCK_START = /^(?:#{1,3} |```|\||> |-{3}|[-*+] |\d+[.)] |\t*- )/;

// The edit a text paste makes, or null to let the editor insert the plain
// text as typed.
export function textPasteEdit(p: TextPaste): Edit | null {
  const plain = p.plain.replace(/\r\n?/g, '\n');
  if (plain === '' && p.html === '') {
    return null;
  }
  const paste = { ...p, plain };
  const trimmed = plain.trim();
  if (p.block === 'code') {
    return splice(p.text, p.from, p.to, plain);
  }
  if (p.block === 'table' || p.block === 'special') {
    return isAddress(trimmed) ? linkEdit(paste, trimmed) : splice(p.text, p.from, p.to, plain.replace(/\s*\n\s*/g, ' '));
  }
  if (isAddress(trimmed)) {
    return linkEdit(paste, trimmed);
  }
  const found = markdownFor(paste);
  if (found === null) {
    return null;
  }
  const markdown = labelFences(found);
  if (p.block === 'quote' && !markdown.includes('\n\n')) {
    return splice(p.text, p.from, p.to, markdown.split('\n').join('\n> '));
  }
  if (!markdown.includes('\n') && !BLOCK_START.test(markdown)) {
    return splice(p.text, p.from, p.to, markdown);
  }
  const before = p.from > 0 && p.text[p.from - 1] !== '\n' ? '\n' : '';
  const after = p.to < p.text.length && p.text[p.to] !== '\n' ? '\n' : '';
  const edit = splice(p.text, p.from, p.to, before + markdown + after);
  return { text: edit.text, caret: p.from + before.length + markdown.length };
}

// The edit of a paste decided after its event, when the editor can no longer
// insert the plain text itself: the rules' edit, else the plain text as typed.
export function settledPasteEdit(p: TextPaste): Edit | null {
  const edit = textPasteEdit(p);
  if (edit !== null) {
    return edit;
  }
  const plain = p.plain.replace(/\r\n?/g, '\n');
  return plain === '' ? null : splice(p.text, p.from, p.to, plain);
}
