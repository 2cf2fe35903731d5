// The comparison of two snippets written in one `compare` block, separated
// by a line "=====": a line diff by longest common subsequence, with each
// run of differences given as changed pairs first, then what was removed,
// then what was added.

export type EntryKind = 'same' | 'added' | 'removed' | 'changed';

export interface DiffEntry {
  kind: EntryKind;
  // The earlier side's line, when this entry has one.
  left?: string;
  // The later side's line, when this entry has one.
  right?: string;
}

export interface Comparison {
  entries: DiffEntry[];
  // Whether the source had the separator line.
  separated: boolean;
  // False when the snippets were too long for line marks: each pane then
  // lists its own lines as unchanged.
  marked: boolean;
  earlier: string[];
  later: string[];
}

export const SEPARATOR = '=====';
export const MAX_DIFF_LINES = 2_000;

export function splitSnippets(source: string): { earlier: string[]; later: string[]; separated: boolean } {
  const lines = source === '' ? [] : source.split(/\r?\n/);
  const at = lines.findIndex((line) => line.trim() === SEPARATOR);
  if (at < 0) {
    return { earlier: lines, later: [], separated: false };
  }
  return { earlier: lines.slice(0, at), later: lines.slice(at + 1), separated: true };
}

// The raw walk: same, added and removed entries in order.
function walk(a: string[], b: string[]): DiffEntry[] {
  const n = a.length;
  const m = b.length;
  const width = m + 1;
  // table[i * width + j]: the common subsequence length of a[i..] and b[j..].
  const table = new Uint16Array((n + 1) * width);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      table[i * width + j] = a[i] === b[j] ? table[(i + 1) * width + j + 1] + 1 : Math.max(table[(i + 1) * width + j], table[i * width + j + 1]);
    }
  }
  const out: DiffEntry[] = [];
  let i = 0;
  let j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] === b[j]) {
      out.push({ kind: 'same', left: a[i], right: b[j] });
      i++;
      j++;
    } else if (j < m && (i >= n || table[i * width + j + 1] >= table[(i + 1) * width + j])) {
      out.push({ kind: 'added', right: b[j] });
      j++;
    } else {
      out.push({ kind: 'removed', left: a[i] });
      i++;
    }
  }
  return out;
}

// Each run of differences as changed pairs, then removed, then added lines.
function pairRuns(raw: DiffEntry[]): DiffEntry[] {
  const out: DiffEntry[] = [];
  let removed: string[] = [];
  let added: string[] = [];
  const flush = () => {
    const pairs = Math.min(removed.length, added.length);
    for (let k = 0; k < pairs; k++) {
      out.push({ kind: 'changed', left: removed[k], right: added[k] });
    }
    removed.slice(pairs).forEach((left) => out.push({ kind: 'removed', left }));
    added.slice(pairs).forEach((right) => out.push({ kind: 'added', right }));
    removed = [];
    added = [];
  };
  for (const entry of raw) {
    if (entry.kind === 'removed') {
      removed.push(entry.left!);
    } else if (entry.kind === 'added') {
      added.push(entry.right!);
    } else {
      flush();
      out.push(entry);
    }
  }
  flush();
  return out;
}

export function compareSnippets(source: string): Comparison {
  const { earlier, later, separated } = splitSnippets(source);
  if (earlier.length + later.length > MAX_DIFF_LINES) {
    return { entries: [], separated, marked: false, earlier, later };
  }
  return { entries: pairRuns(walk(earlier, later)), separated, marked: true, earlier, later };
}
