// Guessing a code block's language from its text, for blocks the author
// left without one. The rules are tried in order and the first that matches
// wins; every pattern is anchored or free of nested repetition, so a long
// block is checked in linear time.

import { withoutZeroWidth } from './actions';

export const CODE_LANGUAGES = [
  'text', 'bash', 'cpp', 'css', 'go', 'html', 'java', 'javascript', 'json',
  'mermaid', 'php', 'python', 'rust', 'sql', 'typescript', 'yaml',
] as const;

const SQL_COMMENT = /^(?:--[^\n]*(?:\n|$)|\/\*[\s\S]*?\*\/)\s*/;
const SQL_START = [
  /^select\b[\s\S]*?\bfrom\b/i,
  /^insert\s+into\b/i,
  /^update\b[^;]*?\bset\b/i,
  /^delete\s+from\b/i,
  /^(?:create|alter|drop)\s+(?:table|view|index)\b/i,
  /^with\s+\w+\s+as\s*\(/i,
];

const HTML_VOID = /^<(?:br|hr|img|input|meta|link)\b[^<>]*\/?>$/i;
const HTML_ELEMENT = /^<([a-zA-Z][\w-]*)\b[^<>]*>[\s\S]*<\/([a-zA-Z][\w-]*)\s*>$/;

type Rule = { language: string; test: (code: string) => boolean };

const has = (pattern: RegExp) => (code: string) => pattern.test(code);

function sqlStatement(code: string): boolean {
  let rest = code;
  for (let found = SQL_COMMENT.exec(rest); found !== null && found[0] !== ''; found = SQL_COMMENT.exec(rest)) {
    rest = rest.slice(found[0].length);
  }
  return SQL_START.some((pattern) => pattern.test(rest));
}

function jsonValue(code: string): boolean {
  if (!code.startsWith('{') && !code.startsWith('[')) {
    return false;
  }
  try {
    JSON.parse(code);
    return true;
  } catch {
    return false;
  }
}

function htmlMarkup(code: string): boolean {
  if (/^<!doctype\s+html/i.test(code) || HTML_VOID.test(code)) {
    return true;
  }
  const element = HTML_ELEMENT.exec(code);
  return element !== null && element[1]?.toLowerCase() === element[2]?.toLowerCase();
}

const YAML_LINE = /^(?:- )?\s*(?:[\w.-]+|"[^"]*"|'[^']*'):(?:\s+(.*))?$|^-(?:\s.*)?$|^(?:---|\.\.\.)$/;
const YAML_SCALAR = /^(?:true|false|null|-?\d+(?:\.\d+)?)$/;

function yamlDocument(code: string): boolean {
  let lines = 0;
  let scalar = false;
  for (const raw of code.split('\n')) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#')) {
      continue;
    }
    const found = YAML_LINE.exec(line);
    if (found === null) {
      return false;
    }
    lines++;
    scalar ||= YAML_SCALAR.test((found[1] ?? '').trim());
  }
  return lines > 1 || scalar;
}

const RULES: Rule[] = [
  { language: 'sql', test: sqlStatement },
  { language: 'json', test: jsonValue },
  { language: 'php', test: has(/^<\?php\b/) },
  { language: 'html', test: htmlMarkup },
  { language: 'bash', test: has(/^#![^\n]*\b(?:bash|sh|zsh)\b/m) },
  { language: 'python', test: has(/^#![^\n]*\bpython|^\s*def \w+\([^\n]*\)[^\n]*:\s*$|^\s*from [\w.]+ import \w|\bprint\(/m) },
  { language: 'go', test: has(/^package main\s*$|^func (?:\([^)\n]*\) )?\w+\(/m) },
  { language: 'rust', test: has(/\bfn \w+(?:<[^>\n]*>)?\([^)\n]*\)\s*(?:->|\{)|\blet mut\b/) },
  { language: 'cpp', test: has(/^\s*#include\b|\bstd::\w/m) },
  { language: 'java', test: has(/\bpublic (?:(?:abstract|final) )?class \w|\bpublic (?:static )?void \w|\bSystem\.out\.println\(/) },
  { language: 'php', test: has(/^\s*\$\w+\s*=[^\n]*;\s*$/m) },
  {
    language: 'typescript',
    test: has(/^\s*(?:export )?interface \w+|^\s*(?:export )?type \w+(?:<[^>\n]*>)?\s*=|\b(?:const|let|var) \w+\s*:\s*[\w[\]<>|]+\s*=|\)\s*:\s*[\w[\]<>|]+\s*(?:\{|=>)/m),
  },
  {
    language: 'javascript',
    test: has(/\bfunction\b|^\s*(?:const|let|var) \w+\s*=|\bconsole\.(?:log|warn|error)\(|=>/m),
  },
  { language: 'css', test: has(/^[^{}\n]+\{\s*[\w-]+\s*:\s*[^;{}\n]+;?[^{}]{0,2000}\}/m) },
  {
    language: 'bash',
    test: has(
      /^\s*\$ \S|^\s*sudo \S|^\s*(?:echo|printf) ["']|^\s*(?:cd|ls|mkdir|rm|cp|mv|grep|curl|chmod) (?:-|\/|~|\.)\S*|^\s*export \w+=|^\s*for [^\n]*; ?do\b|^\s*if [^\n]*; ?then\b/m,
    ),
  },
  { language: 'yaml', test: yamlDocument },
];

// The language of a block: `current` when set, else the detected one or "".
export function detectLanguage(code: string, current: string): string {
  if (current !== '') {
    return current;
  }
  const text = withoutZeroWidth(code).trim();
  if (text === '') {
    return '';
  }
  return RULES.find((rule) => rule.test(text))?.language ?? '';
}
