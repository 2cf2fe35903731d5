import { execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { CleanupRequest } from '../../bridge/mcp';
import { claudeCodeSnippet, codexSnippet, heartbeatRunning, keptSelections, silentError } from '../../settings/mcp/mcp_logic';

describe('whether the app was seen', () => {
  it.each([
    [25_000, true],
    [25_001, false],
    [0, true],
  ])('a heartbeat %i ms old means running: %s', (age, running) => {
    expect(heartbeatRunning(1_000_000 - age, 1_000_000)).toBe(running);
  });

  it('never saw a heartbeat', () => {
    expect(heartbeatRunning(null, 1_000_000)).toBe(false);
  });
});

// A deadline for one interpreter start, which a loaded machine stretches to
// seconds.
const PYTHON_START_MS = 60_000;

describe('client snippets', () => {
  const dir = mkdtempSync(join(tmpdir(), 'snippet-'));
  afterAll(() => rmSync(dir, { recursive: true, force: true }));
  // A `claude` that prints each argument on a line of its own, and a
  // command substitution that would leave a mark if it ran.
  const stub = join(dir, 'claude');
  writeFileSync(stub, '#!/bin/sh\nfor a in "$@"; do printf "%s\\n" "$a"; done\n');
  chmodSync(stub, 0o755);
  const mark = join(dir, 'ran');

  function runUnderSh(line: string): string[] {
    const out = execFileSync('sh', ['-c', line], { env: { PATH: `${dir}:/usr/bin:/bin`, HOME: dir }, encoding: 'utf8' });
    return out.split('\n').slice(0, -1);
  }

  const paths = [
    ['plain', '/home/ana/.local/share/corvane/corvane.db'],
    ['a dollar and a command substitution', `/tmp/$(touch ${mark})/$HOME/corvane.db`],
    ['a single quote', "/home/o'neil/corvane.db"],
    ['a double quote and a backslash', '/home/x/"quoted" \\ back`tick`/corvane.db'],
  ];

  // Each case's snippet, read back by Python's TOML reader: all of them in
  // one run, as the interpreter's start is most of the time a reading takes.
  function codexInfo(path: string) {
    return { command: `/opt/${path}`, serverScript: path, databasePath: path };
  }
  const withoutScript = [
    ['empty', ''],
    ['the command itself', '/opt/c/corvane-mcp'],
  ];
  function scriptlessInfo(serverScript: string) {
    return { command: '/opt/c/corvane-mcp', serverScript, databasePath: '/d/corvane.db' };
  }
  const read = new Map<string, unknown>();
  beforeAll(() => {
    const texts = [...paths.map(([, path]) => codexSnippet(codexInfo(path))), ...withoutScript.map(([, script]) => codexSnippet(scriptlessInfo(script)))];
    const script = 'import sys, tomllib, json; print(json.dumps([tomllib.loads(t) for t in json.loads(sys.stdin.read())]))';
    const parsed = JSON.parse(execFileSync('python3', ['-c', script], { input: JSON.stringify(texts), encoding: 'utf8' })) as unknown[];
    texts.forEach((text, i) => read.set(text, parsed[i]));
  }, PYTHON_START_MS);
  const readToml = (text: string) => read.get(text);

  it.each(paths)('passes a %s path through sh unchanged', (_, path) => {
    const info = { command: '/opt/corvane/corvane-mcp', serverScript: '/opt/corvane/server.js', databasePath: path };
    expect(runUnderSh(claudeCodeSnippet(info))).toEqual([
      'mcp',
      'add',
      'corvane',
      '--scope',
      'user',
      '-e',
      `CORVANE_DB_PATH=${path}`,
      '--',
      '/opt/corvane/corvane-mcp',
      '/opt/corvane/server.js',
    ]);
    expect(() => execFileSync('test', ['-e', mark])).toThrow();
  });

  it.each(paths)('writes TOML that reads back a %s path', (_, path) => {
    const info = codexInfo(path);
    expect(readToml(codexSnippet(info))).toEqual({
      mcp_servers: { corvane: { command: `/opt/${path}`, args: [path], env: { CORVANE_DB_PATH: path } } },
    });
  });

  it('keeps the plain forms of the snippets for plain paths', () => {
    const info = { command: '/opt/c/corvane-mcp', serverScript: '/opt/c/server.js', databasePath: '/d/corvane.db' };
    expect(claudeCodeSnippet(info)).toBe(
      'claude mcp add corvane --scope user -e CORVANE_DB_PATH="/d/corvane.db" -- "/opt/c/corvane-mcp" "/opt/c/server.js"',
    );
    expect(codexSnippet(info)).toBe(
      "[mcp_servers.corvane]\ncommand = '/opt/c/corvane-mcp'\nargs = ['/opt/c/server.js']\nenv = { CORVANE_DB_PATH = '/d/corvane.db' }",
    );
  });

  it.each(withoutScript)('leaves the script out when it is %s', (_, serverScript) => {
    const info = scriptlessInfo(serverScript);
    expect(runUnderSh(claudeCodeSnippet(info)).slice(-2)).toEqual(['--', '/opt/c/corvane-mcp']);
    expect(readToml(codexSnippet(info))).toEqual({
      mcp_servers: { corvane: { command: '/opt/c/corvane-mcp', args: [], env: { CORVANE_DB_PATH: '/d/corvane.db' } } },
    });
  });
});

describe('silent errors', () => {
  it.each([
    ['Cancelled.', false, true],
    ['Allow edits: Cancelled.', false, true],
    ['Cancelled.', true, true],
    ['Allow edits: Cancelled.', true, false],
    ['disk full', false, false],
  ])('%j (exact %s) is silent: %s', (text, exact, silent) => {
    expect(silentError(text, exact)).toBe(silent);
  });
});

describe('ticks after a reload', () => {
  function request(id: string, items: [string, string | null][]): CleanupRequest {
    return {
      id,
      client: '',
      scope_id: 'workspace',
      expires_at: 0,
      reason: '',
      items: items.map(([itemId, problem]) => ({ id: itemId, object: null, title_at_request: itemId, problem })),
    };
  }

  it('drops ticks of blocked, vanished items and of requests gone', () => {
    const before = new Map([
      ['r1', new Set(['a', 'b', 'c'])],
      ['r2', new Set(['x'])],
    ]);
    const after = keptSelections(before, [request('r1', [['a', null], ['b', 'changed since the AI looked at it']])]);
    expect(after).toEqual(new Map([['r1', new Set(['a'])]]));
  });
});
