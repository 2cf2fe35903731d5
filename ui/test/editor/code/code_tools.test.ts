import { describe, expect, it } from 'vitest';

import { CODE_ACTIONS, formatActionById, registerCodeActions } from '../../../editor/code/actions';
import { detectLanguage } from '../../../editor/code/detect';
import { JSON_SIZE_LIMIT, formatJson } from '../../../editor/code/json_format';
import { scanCode, HIGHLIGHT_LIMIT, type TokenKind } from '../../../editor/code/scan';
import { formatActions } from '../../../editor/menus/format_actions';

describe('language detection', () => {
  it.each([
    ['SELECT id, name\nFROM users;', 'sql'],
    ['-- recent\nselect * from t', 'sql'],
    ['with recent as (select 1)', 'sql'],
    ['{"a": [1, 2]}', 'json'],
    ['{not json}', ''],
    ['<?php echo 1;', 'php'],
    ['<!DOCTYPE html>\n<html></html>', 'html'],
    ['<div class="a">x</div>', 'html'],
    ['<br>', 'html'],
    ['#!/bin/bash\necho hi', 'bash'],
    ['def f():\n    return 1', 'python'],
    ['package main\n\nfunc main() {}', 'go'],
    ['fn main() {\n}', 'rust'],
    ['#include <stdio.h>', 'cpp'],
    ['public class A {}', 'java'],
    ['$x = 1;', 'php'],
    ['interface A {}', 'typescript'],
    ['const a: number = 1', 'typescript'],
    ['const a = 1', 'javascript'],
    ['a { color: red; }', 'css'],
    ['sudo apt install x', 'bash'],
    ['ls -la /tmp', 'bash'],
    ['name: corvane\nversion: 2', 'yaml'],
    ['enabled: true', 'yaml'],
    ['The weather was fine and we walked home.', ''],
    ['Note: this is prose', ''],
    ['\u200b', ''],
  ])('%j → %j', (code, language) => {
    expect(detectLanguage(code, '')).toBe(language);
  });

  it('keeps a chosen language', () => {
    expect(detectLanguage('SELECT 1 FROM t', 'text')).toBe('text');
  });

  it('stays fast on long adversarial text', () => {
    const long = 'a{b:c\n'.repeat(20_000) + 'x'.repeat(50_000);
    const started = performance.now();
    detectLanguage(long, '');
    expect(performance.now() - started).toBeLessThan(2_000);
  });
});

function run(id: string, code: string): { code: string } | { error: string } {
  const action = formatActionById(id);
  if (action === undefined) {
    throw new Error(`no action ${id}`);
  }
  return action.run(code);
}

describe('format actions', () => {
  it.each([
    ['json-pretty', '{"a":1,"b":[true,null,{}],"c":[],"d":{"e":"x\\"y"}}', '{\n  "a": 1,\n  "b": [\n    true,\n    null,\n    {}\n  ],\n  "c": [],\n  "d": {\n    "e": "x\\"y"\n  }\n}'],
    ['json-minify', '{\n  "a": [ 1.5e3, -0.25 ],\n  "b": "\\u00e9 x"\n}', '{"a":[1.5e3,-0.25],"b":"\\u00e9 x"}'],
    ['json-minify', '  7  ', '7'],
    ['sort-lines', 'b\na\nC', 'a\nb\nC'],
    ['dedupe-lines', 'a\nb\na\nb\nc', 'a\nb\nc'],
    ['trim-trailing', 'a  \nb\t\n c ', 'a\nb\n c'],
    ['join-lines', '  a \n\n b\n c  ', 'a b c'],
    ['tabs-to-spaces', '\tx\nab\ty', '    x\nab  y'],
    ['spaces-to-tabs', '      x\n \t y\nz', '\t  x\n\t y\nz'],
    ['upper-case', 'Straße', 'STRASSE'],
    ['lower-case', 'ABC\u200b', 'abc'],
  ])('%s', (id, code, expected) => {
    expect(run(id, code)).toEqual({ code: expected });
  });

  it('pretty print matches the standard writer on plain input', () => {
    const value = { list: [1, 2, { deep: ['x', false] }], empty: {}, text: 'a\nb' };
    expect(run('json-pretty', JSON.stringify(value))).toEqual({ code: JSON.stringify(value, null, 2) });
  });

  it.each([
    ['json-pretty', '{"a": 1, "b": {"a": 2}, "a": 3}', 'The key “a” appears twice; formatting would drop one.'],
    ['json-pretty', '{"\\u0061": 1, "a": 2}', 'The key “a” appears twice; formatting would drop one.'],
    ['json-pretty', `{"${'k'.repeat(45)}": 1, "${'k'.repeat(45)}": 2}`, `The key “${'k'.repeat(40)}…” appears twice; formatting would drop one.`],
    ['json-minify', '[12345678901234567890]', 'The number 12345678901234567890 cannot be kept exactly; formatting would change it.'],
    ['json-minify', '[9007199254740993]', 'The number 9007199254740993 cannot be kept exactly; formatting would change it.'],
    ['json-minify', '[1e400]', 'The number 1e400 cannot be kept exactly; formatting would change it.'],
    ['json-minify', '[0.12345678901234567890123]', 'The number 0.12345678901234567890123 cannot be kept exactly; formatting would change it.'],
    ['json-minify', '{"a": 1,}', 'This is not valid JSON, so nothing was changed.'],
    ['json-minify', '[1] [2]', 'This is not valid JSON, so nothing was changed.'],
    ['json-minify', '["tab\there"]', 'This is not valid JSON, so nothing was changed.'],
    ['json-minify', '[01]', 'This is not valid JSON, so nothing was changed.'],
    ['json-minify', '', 'This is not valid JSON, so nothing was changed.'],
    ['sort-lines', 'b\n```\na', 'The result would end the code block early, so nothing was changed.'],
    ['join-lines', '  ```a\n b', 'The result would end the code block early, so nothing was changed.'],
  ])('%s refuses %j', (id, code, message) => {
    expect(run(id, code)).toEqual({ error: message });
  });

  it('keeps exact numbers whose written form differs', () => {
    expect(run('json-minify', '[1.0, 100, 1e2, -0, 9007199254740991]')).toEqual({ code: '[1.0,100,1e2,-0,9007199254740991]' });
  });

  it('counts the size limit in UTF-8 bytes', () => {
    const fits = '"' + 'x'.repeat(JSON_SIZE_LIMIT - 2) + '"';
    expect('code' in formatJson(fits, false)).toBe(true);
    expect(formatJson(fits + ' ', false)).toEqual({ error: 'This JSON is too large to format here.' });
    const accented = '"' + 'é'.repeat(JSON_SIZE_LIMIT / 2) + '"';
    expect(accented.length).toBeLessThan(JSON_SIZE_LIMIT);
    expect(formatJson(accented, false)).toEqual({ error: 'This JSON is too large to format here.' });
  });

  it('formats deep nesting without recursion', () => {
    const deep = '['.repeat(100_000) + ']'.repeat(100_000);
    expect(run('json-minify', deep)).toEqual({ code: deep });
  });

  it('registers every action once for the slash menu', () => {
    registerCodeActions();
    registerCodeActions();
    expect(formatActions().map((a) => a.id)).toEqual(CODE_ACTIONS.map((a) => a.id));
    expect(formatActions().filter((a) => a.jsonOnly).map((a) => a.id)).toEqual(['json-pretty', 'json-minify']);
  });
});

function tokens(code: string, language: string): [TokenKind, string][] {
  return scanCode(code, language).map((r) => [r.kind, code.slice(r.start, r.end)]);
}

describe('highlight scanner', () => {
  it.each<[string, string, [TokenKind, string][]]>([
    ['sql', "SELECT a FROM t -- why\nWHERE b = 'x' /* c */", [['keyword', 'SELECT'], ['keyword', 'FROM'], ['comment', '-- why'], ['keyword', 'WHERE'], ['literal', "'x'"], ['comment', '/* c */']]],
    ['bash', 'echo "hi" # greet\nfi', [['keyword', 'echo'], ['literal', '"hi"'], ['comment', '# greet'], ['keyword', 'fi']]],
    ['cpp', 'int x = 0x1F; // n\n/* a\nb */', [['keyword', 'int'], ['literal', '0x1F'], ['comment', '// n'], ['comment', '/* a\nb */']]],
    ['css', 'a { color: red; }', [['keyword', 'color']]],
    ['go', 'func f() { return `raw\nx` }', [['keyword', 'func'], ['keyword', 'return'], ['literal', '`raw\nx`']]],
    ['html', '<p class="a">x</p><!-- c -->', [['keyword', 'p'], ['literal', '"a"'], ['keyword', 'p'], ['comment', '<!-- c -->']]],
    ['java', 'public static void m() {}', [['keyword', 'public'], ['keyword', 'static'], ['keyword', 'void']]],
    ['javascript', "const a = 'b'; // c", [['keyword', 'const'], ['literal', "'b'"], ['comment', '// c']]],
    ['json', '{"a": true, "b": 1.5e2}', [['literal', '"a"'], ['keyword', 'true'], ['literal', '"b"'], ['literal', '1.5e2']]],
    ['php', '$x = 1; # one', [['literal', '1'], ['comment', '# one']]],
    ['python', 'def f(x2):\n    return None # n', [['keyword', 'def'], ['keyword', 'return'], ['keyword', 'None'], ['comment', '# n']]],
    ['rust', 'let mut n = 3;', [['keyword', 'let'], ['keyword', 'mut'], ['literal', '3']]],
    ['typescript', 'type A = string | never', [['keyword', 'type'], ['keyword', 'string'], ['keyword', 'never']]],
    ['yaml', 'name: x # c\n- key: null', [['keyword', 'name'], ['comment', '# c'], ['keyword', 'key'], ['keyword', 'null']]],
  ])('%s', (language, code, expected) => {
    expect(tokens(code, language)).toEqual(expected);
  });

  it('leaves unknown languages and long blocks alone', () => {
    expect(scanCode('select 1', 'mermaid')).toEqual([]);
    expect(scanCode('select '.repeat(HIGHLIGHT_LIMIT), 'sql')).toEqual([]);
  });

  it('closes unterminated strings and comments at their line or the end', () => {
    expect(tokens('"open\nint', 'cpp')).toEqual([['literal', '"open'], ['keyword', 'int']]);
    expect(tokens('/* open', 'css')).toEqual([['comment', '/* open']]);
  });
});
