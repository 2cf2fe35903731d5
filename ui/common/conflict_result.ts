// The text a conflict review ends with: per hunk, the current lines, the
// saved lines, or both.
import type { Hunk } from './line_diff';

export type Choice = 'current' | 'saved' | 'both';

// The merged text, lines joined by line feeds; null while a hunk has no
// choice. "both" keeps the current lines, then an empty line when both parts
// have lines, then the saved lines.
function append(out: string[], lines: readonly string[]): void {
  for (const line of lines) {
    out.push(line);
  }
}

export function buildResult(current: readonly string[], hunks: readonly Hunk[], choices: readonly (Choice | undefined)[]): string | null {
  const out: string[] = [];
  let at = 0;
  for (let i = 0; i < hunks.length; i++) {
    const hunk = hunks[i];
    const choice = choices[i];
    if (choice === undefined) {
      return null;
    }
    for (; at < hunk.s; at++) {
      out.push(current[at]);
    }
    const mine = current.slice(hunk.s, hunk.e);
    if (choice === 'current') {
      append(out, mine);
    } else if (choice === 'saved') {
      append(out, hunk.ins);
    } else {
      append(out, mine);
      if (mine.length > 0 && hunk.ins.length > 0) {
        out.push('');
      }
      append(out, hunk.ins);
    }
    at = hunk.e;
  }
  for (; at < current.length; at++) {
    out.push(current[at]);
  }
  return out.join('\n');
}
