// Every text the page passes to the lookup by its literal English has a Polish entry, so a
// user who chose Polish meets no English except the texts that stay as written on purpose.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';
import { NEVER_TRANSLATED } from '../../i18n/entries';
import { pl } from '../../i18n/pl';

const ROOT = join(__dirname, '..', '..');
const SKIP = new Set(['node_modules', 'test', 'dist', 'public', 'i18n']);

function sources(dir: string, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (SKIP.has(name)) continue;
    if (statSync(path).isDirectory()) sources(path, out);
    else if (/\.tsx?$/.test(name)) out.push(path);
  }
  return out;
}

// `t('…')`, `ctx.t("…")`, `this.t('…')`: the first argument when it is a plain string literal.
const CALL = /(?<![A-Za-z0-9_$])(?:t|tr)\(\s*(['"])((?:\\.|(?!\1).)*)\1/g;

function literal(raw: string): string {
  return raw.replace(/\\(['"\\])/g, '$1').replace(/\\n/g, '\n');
}

describe('Polish catalogue', () => {
  it('has an entry for every text the page looks up', () => {
    const missing: string[] = [];
    for (const file of sources(ROOT)) {
      for (const match of readFileSync(file, 'utf8').matchAll(CALL)) {
        const text = literal(match[2]);
        if (!Object.hasOwn(pl, text) && !NEVER_TRANSLATED.has(text)) missing.push(`${relative(ROOT, file)}: ${text}`);
      }
    }
    expect([...new Set(missing)]).toEqual([]);
  });
});
