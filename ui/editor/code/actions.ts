// The code blocks' format actions: JSON pretty printing and minifying and
// line-wise text changes. Each refuses, with a translated reason, rather than
// produce code that would be wrong.

import { t } from '../../i18n/texts';
import { registerFormatAction, type FormatAction, type FormatResult } from '../menus/format_actions';
import { formatJson } from './json_format';

export const ZERO_WIDTH_SPACE = '\u200b';
export const ENDS_BLOCK = 'The result would end the code block early, so nothing was changed.';
const TAB_WIDTH = 4;
const FENCE_LINE = /^```/m;

export function withoutZeroWidth(code: string): string {
  return code.split(ZERO_WIDTH_SPACE).join('');
}

function lineWise(change: (lines: string[]) => string[]): (code: string) => string {
  return (code) => change(code.split('\n')).join('\n');
}

// Expands tabs to blanks up to the next multiple of the tab width.
function expandTabs(line: string): string {
  let out = '';
  for (const c of line) {
    out += c === '\t' ? ' '.repeat(TAB_WIDTH - (out.length % TAB_WIDTH)) : c;
  }
  return out;
}

function leadingToTabs(line: string): string {
  const lead = /^[ \t]*/.exec(line)?.[0] ?? '';
  const width = expandTabs(lead).length;
  return '\t'.repeat(Math.floor(width / TAB_WIDTH)) + ' '.repeat(width % TAB_WIDTH) + line.slice(lead.length);
}

type Change = (code: string) => FormatResult | string;

const CHANGES: { id: string; label: string; jsonOnly: boolean; change: Change }[] = [
  { id: 'json-pretty', label: 'Pretty print JSON', jsonOnly: true, change: (code) => formatJson(code, true) },
  { id: 'json-minify', label: 'Minify JSON', jsonOnly: true, change: (code) => formatJson(code, false) },
  { id: 'sort-lines', label: 'Sort lines', jsonOnly: false, change: lineWise((lines) => [...lines].sort((a, b) => a.localeCompare(b))) },
  { id: 'dedupe-lines', label: 'Remove duplicate lines', jsonOnly: false, change: lineWise((lines) => [...new Set(lines)]) },
  { id: 'trim-trailing', label: 'Trim trailing whitespace', jsonOnly: false, change: lineWise((lines) => lines.map((line) => line.trimEnd())) },
  {
    id: 'join-lines',
    label: 'Join lines',
    jsonOnly: false,
    change: (code) =>
      code
        .split('\n')
        .map((line) => line.trim())
        .filter((line) => line !== '')
        .join(' '),
  },
  { id: 'tabs-to-spaces', label: 'Tabs to spaces', jsonOnly: false, change: lineWise((lines) => lines.map(expandTabs)) },
  { id: 'spaces-to-tabs', label: 'Leading spaces to tabs', jsonOnly: false, change: lineWise((lines) => lines.map(leadingToTabs)) },
  { id: 'upper-case', label: 'UPPER CASE', jsonOnly: false, change: (code) => code.toUpperCase() },
  { id: 'lower-case', label: 'lower case', jsonOnly: false, change: (code) => code.toLowerCase() },
];

export const CODE_ACTIONS: readonly FormatAction[] = CHANGES.map(({ id, label, jsonOnly, change }) => ({
  id,
  label,
  jsonOnly,
  run(code: string): FormatResult {
    const result = change(withoutZeroWidth(code));
    const next = typeof result === 'string' ? { code: result } : result;
    if ('code' in next && FENCE_LINE.test(next.code)) {
      return { error: t(ENDS_BLOCK) };
    }
    return next;
  },
}));

export function formatActionById(id: string): FormatAction | undefined {
  return CODE_ACTIONS.find((action) => action.id === id);
}

let registered = false;

// Offers the actions to the slash menu and the code menu; safe to call more than once.
export function registerCodeActions(): void {
  if (registered) {
    return;
  }
  registered = true;
  for (const action of CODE_ACTIONS) {
    registerFormatAction(action);
  }
}
