// The line difference between the current text of a note and a saved version
// of it: Myers' shortest edit script, bounded so that it always finishes
// quickly enough to run on the page's thread.

// Above this many lines on either side there is no comparison.
export const DIFF_MAX_LINES = 20_000;
// The most edits (deleted plus inserted lines) a comparison may need.
export const DIFF_MAX_EDITS = 2_000;

// The current lines [s, e) are replaced by the saved lines `ins`.
export interface Hunk {
  s: number;
  e: number;
  ins: string[];
}

export interface Comparison {
  current: string[];
  saved: string[];
  hunks: Hunk[];
}

// One step of an edit script: the current line at `at` deleted, or the saved
// line `line` inserted before the current line at `at`.
type Edit = { kind: 'delete'; at: number } | { kind: 'insert'; at: number; line: number };

// Numbers every distinct line, so that the search compares integers.
function lineCodes(a: readonly string[], b: readonly string[]): [Int32Array, Int32Array] {
  const codes = new Map<string, number>();
  const encode = (lines: readonly string[]) => {
    const out = new Int32Array(lines.length);
    for (let i = 0; i < lines.length; i++) {
      let code = codes.get(lines[i]);
      if (code === undefined) {
        code = codes.size;
        codes.set(lines[i], code);
      }
      out[i] = code;
    }
    return out;
  };
  return [encode(a), encode(b)];
}

// The edits turning `a` into `b` in order, or null when more than `bound`
// are needed. Each round d keeps its frontier (the furthest x on each
// diagonal -d..d, 2d + 1 cells), which is all the walk back needs.
function editScript(a: Int32Array, b: Int32Array, bound: number): Edit[] | null {
  const n = a.length;
  const m = b.length;
  const frontiers: Int32Array[] = [];
  // Furthest x per diagonal k of the previous round, at index k + d.
  let previous = new Int32Array(1);
  for (let d = 0; d <= bound; d++) {
    const frontier = new Int32Array(2 * d + 1);
    for (let k = -d; k <= d; k += 2) {
      let x: number;
      if (d === 0) {
        x = 0;
      } else if (k === -d || (k !== d && previous[k - 1 + (d - 1)] < previous[k + 1 + (d - 1)])) {
        x = previous[k + 1 + (d - 1)];
      } else {
        x = previous[k - 1 + (d - 1)] + 1;
      }
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) {
        x++;
        y++;
      }
      frontier[k + d] = x;
      if (x >= n && y >= m) {
        frontiers.push(frontier);
        return walkBack(frontiers, n, m);
      }
    }
    frontiers.push(frontier);
    previous = frontier;
  }
  return null;
}

function walkBack(frontiers: Int32Array[], n: number, m: number): Edit[] {
  const edits: Edit[] = [];
  let x = n;
  let y = m;
  for (let d = frontiers.length - 1; d > 0; d--) {
    const before = frontiers[d - 1];
    const k = x - y;
    const down = k === -d || (k !== d && before[k - 1 + (d - 1)] < before[k + 1 + (d - 1)]);
    const previousK = down ? k + 1 : k - 1;
    const previousX = before[previousK + (d - 1)];
    const previousY = previousX - previousK;
    if (down) {
      edits.push({ kind: 'insert', at: previousX, line: previousY });
    } else {
      edits.push({ kind: 'delete', at: previousX });
    }
    x = previousX;
    y = previousY;
  }
  return edits.reverse();
}

// Edits become hunks: an edit joins the open hunk when it starts where that
// hunk ends, so a run of changed lines is one hunk.
function toHunks(edits: readonly Edit[], saved: readonly string[], shift: number): Hunk[] {
  const hunks: Hunk[] = [];
  let open: Hunk | null = null;
  for (const edit of edits) {
    const at = edit.at + shift;
    if (open === null || open.e !== at) {
      open = { s: at, e: at, ins: [] };
      hunks.push(open);
    }
    if (edit.kind === 'delete') {
      open.e = at + 1;
    } else {
      open.ins.push(saved[edit.line]);
    }
  }
  return hunks;
}

// The hunks turning `current` into `saved`, or null when there is no
// comparison: either side has more than DIFF_MAX_LINES lines, or the lines
// between the common start and end need more than DIFF_MAX_EDITS edits.
export function lineDifference(current: readonly string[], saved: readonly string[]): Comparison | null {
  if (current.length > DIFF_MAX_LINES || saved.length > DIFF_MAX_LINES) {
    return null;
  }
  let prefix = 0;
  while (prefix < current.length && prefix < saved.length && current[prefix] === saved[prefix]) {
    prefix++;
  }
  let suffix = 0;
  while (
    suffix < current.length - prefix &&
    suffix < saved.length - prefix &&
    current[current.length - 1 - suffix] === saved[saved.length - 1 - suffix]
  ) {
    suffix++;
  }
  const a = current.slice(prefix, current.length - suffix);
  const b = saved.slice(prefix, saved.length - suffix);
  const result = (hunks: Hunk[]): Comparison => ({ current: [...current], saved: [...saved], hunks });
  if (a.length === 0 || b.length === 0) {
    if (a.length === 0 && b.length === 0) {
      return result([]);
    }
    if (a.length + b.length > DIFF_MAX_EDITS) {
      return null;
    }
    return result([{ s: prefix, e: prefix + a.length, ins: b }]);
  }
  const [codesA, codesB] = lineCodes(a, b);
  const edits = editScript(codesA, codesB, Math.min(a.length + b.length, DIFF_MAX_EDITS));
  return edits === null ? null : result(toHunks(edits, b, prefix));
}
