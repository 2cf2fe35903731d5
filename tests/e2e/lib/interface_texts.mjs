// The interface's English texts, read from the page's own sources: the keys of the built-in
// catalogues (ui/i18n: English plural forms, Polish keyed by the English text) and every text the
// code hands the lookup literally (t('…')). A layout check with the interface in Polish looks for
// these among the visible texts: one that shows is an English text the Polish interface kept.
// Left out: the texts never translated (NEVER_TRANSLATED in ui/i18n/entries.ts), texts whose Polish
// entry is the text itself (the same in both languages), and the built-in plugins' names.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { repoRoot } from './harness.mjs';

const ui = path.join(repoRoot, 'ui');

// The object literal a catalogue file exports (`export const name: Catalogue = { … };`), without
// the spread members that only gather other files' catalogues.
function catalogueOf(file) {
  const source = readFileSync(file, 'utf8');
  const start = source.search(/export const \w+: Catalogue = \{/);
  if (start < 0) {
    throw new Error(`${file}: no exported catalogue`);
  }
  const open = source.indexOf('{', start);
  const close = source.lastIndexOf('};');
  const body = source
    .slice(open, close + 1)
    .split('\n')
    .filter((line) => !/^\s*\.\.\.\w+,\s*$/.test(line))
    .join('\n');
  // The literal holds only texts, plural objects and comments.
  return new Function(`return (${body});`)();
}

function neverTranslated() {
  const source = readFileSync(path.join(ui, 'i18n/entries.ts'), 'utf8');
  const list = source.match(/NEVER_TRANSLATED[^=]*= new Set\(\[([\s\S]*?)\]\)/);
  if (list === null) {
    throw new Error('ui/i18n/entries.ts: no NEVER_TRANSLATED list');
  }
  return new Set([...list[1].matchAll(/'((?:[^'\\]|\\.)*)'/g)].map((m) => m[1].replace(/\\(.)/g, '$1')));
}

function sourceFiles(dir, out = []) {
  for (const name of readdirSync(dir)) {
    if (name === 'node_modules' || name === 'test' || name === 'i18n' || name === 'dist' || name.startsWith('.')) {
      continue;
    }
    const file = path.join(dir, name);
    if (statSync(file).isDirectory()) {
      sourceFiles(file, out);
    } else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name)) {
      out.push(file);
    }
  }
  return out;
}

const unquote = (text, quote) => text.replace(new RegExp(`\\\\(${quote === '"' ? '"' : "'"})`, 'g'), '$1').replace(/\\n/g, '\n');

// Texts the code looks up literally: t('…'), t("…") and the plugin lookups' texts
// (translate(namespace, '…'), pluginText(host, id, '…')).
function lookedUp() {
  const out = new Set();
  const calls = [/\bt\(\s*(['"])((?:(?!\1)[^\\\n]|\\.)+)\1/g, /\b(?:translate|pluginText)\([^'"()]*?,\s*(['"])((?:(?!\1)[^\\\n]|\\.)+)\1/g];
  for (const file of sourceFiles(ui)) {
    const source = readFileSync(file, 'utf8');
    for (const call of calls) {
      for (const m of source.matchAll(call)) {
        out.add(unquote(m[2], m[1]));
      }
    }
  }
  return out;
}

function pluginNames() {
  const dir = path.join(ui, 'builtins/definitions');
  const out = new Set();
  for (const name of readdirSync(dir)) {
    const first = readFileSync(path.join(dir, name), 'utf8').match(/^ {4}name: '([^']+)'/m);
    if (first !== null) {
      out.add(first[1]);
    }
  }
  return out;
}

// {texts: English texts without placeholders, templates: texts with "{word}" placeholders}.
// A visible text counts as English when it equals one of `texts` or matches a template with
// each placeholder standing for some text.
export function englishInterfaceTexts() {
  const pl = {};
  for (const file of [path.join(ui, 'i18n/pl.ts'), ...readdirSync(path.join(ui, 'i18n/pl')).map((name) => path.join(ui, 'i18n/pl', name))]) {
    Object.assign(pl, catalogueOf(file));
  }
  const en = catalogueOf(path.join(ui, 'i18n/en.ts'));
  const candidates = new Set([...Object.keys(pl), ...Object.keys(en), ...lookedUp()]);
  for (const entry of Object.values(en)) {
    if (entry !== null && typeof entry === 'object') {
      for (const form of Object.values(entry)) candidates.add(form);
    }
  }
  const never = neverTranslated();
  const names = pluginNames();
  const texts = [];
  const templates = [];
  for (const text of candidates) {
    const trimmed = text.trim();
    // A text the same in Polish, one without a letter, a single letter or a plugin's name.
    if (never.has(trimmed) || pl[text] === text || names.has(trimmed) || !/[A-Za-z]{2}/.test(trimmed.replace(/\{\w+\}/g, ''))) {
      continue;
    }
    if (!/\{\w+\}/.test(trimmed)) {
      texts.push(trimmed);
    } else if (trimmed.replace(/\{\w+\}/g, '').replace(/[^A-Za-z]/g, '').length >= 5) {
      // A template whose own words are fewer ("{a} and {b}") would match any text.
      templates.push(trimmed);
    }
  }
  return { texts: [...new Set(texts)].sort(), templates: [...new Set(templates)].sort(), never: [...never] };
}
