// The AI cleanup screen's rules apart from its rendering: whether the app was
// seen, the client configuration snippets, texts of problems and log events,
// which errors stay silent and which ticks survive a reload.
import type { CleanupRequest, McpInfo } from '../../bridge/mcp';

// A heartbeat at most this old means the app is open for AI.
export const HEARTBEAT_FRESH_MS = 25_000;
export const EXCERPT_CHARS = 280;
export const CANCELLED = 'Cancelled.';

export function heartbeatRunning(heartbeatAt: number | null | undefined, now: number): boolean {
  return typeof heartbeatAt === 'number' && now - heartbeatAt <= HEARTBEAT_FRESH_MS;
}

type SnippetInfo = Pick<McpInfo, 'command' | 'serverScript' | 'databasePath'>;

// The script a client hands the command, or null when the command runs alone.
function scriptOf(info: SnippetInfo): string | null {
  return info.serverScript === '' || info.serverScript === info.command ? null : info.serverScript;
}

// One word for a POSIX shell: double-quoted when nothing in it is expanded
// there, otherwise single-quoted with each ' written '\''.
export function shellWord(text: string): string {
  if (!/[$`\\"!]/.test(text)) {
    return `"${text}"`;
  }
  return `'${text.replaceAll("'", `'\\''`)}'`;
}

// A TOML string: a literal string when the text allows one, else a basic
// string with escapes.
export function tomlString(text: string): string {
  // eslint-disable-next-line no-control-regex
  if (!/['\u0000-\u001f\u007f]/.test(text)) {
    return `'${text}'`;
  }
  let out = '"';
  for (const ch of text) {
    const code = ch.codePointAt(0) ?? 0;
    if (ch === '"' || ch === '\\') {
      out += `\\${ch}`;
    } else if (ch === '\n') {
      out += '\\n';
    } else if (ch === '\t') {
      out += '\\t';
    } else if (ch === '\r') {
      out += '\\r';
    } else if (code < 0x20 || code === 0x7f) {
      out += `\\u${code.toString(16).padStart(4, '0')}`;
    } else {
      out += ch;
    }
  }
  return `${out}"`;
}

export function claudeCodeSnippet(info: SnippetInfo): string {
  const script = scriptOf(info);
  const run = script === null ? shellWord(info.command) : `${shellWord(info.command)} ${shellWord(script)}`;
  return `claude mcp add corvane --scope user -e CORVANE_DB_PATH=${shellWord(info.databasePath)} -- ${run}`;
}

export function codexSnippet(info: SnippetInfo): string {
  const script = scriptOf(info);
  return [
    '[mcp_servers.corvane]',
    `command = ${tomlString(info.command)}`,
    script === null ? 'args = []' : `args = [${tomlString(script)}]`,
    `env = { CORVANE_DB_PATH = ${tomlString(info.databasePath)} }`,
  ].join('\n');
}

const PROBLEMS: Readonly<Record<string, string>> = {
  'no longer exists': 'No longer exists.',
  'not a note': 'Only notes can be cleaned up.',
  'already trashed or archived': 'Already in the Trash or archived.',
  protected: 'Protected from AI.',
  'contains other items': 'Contains other items.',
  'outside the scopes you allowed': 'Outside the places you allowed.',
  'changed since the AI looked at it': 'Changed since the AI looked at it.',
};

// The English text of a problem code; unknown codes as they are.
export function problemText(code: string): string {
  return PROBLEMS[code] ?? code;
}

const EVENTS: Readonly<Record<string, string>> = {
  applied: 'Moved to Trash',
  rejected: 'Rejected',
  expired: 'Expired',
  conflict: 'Stopped: notes changed',
  undone: 'Undone',
  write_failed: 'Queued MCP edit failed',
};

export function eventLabel(event: string): string {
  return EVENTS[event] ?? event;
}

// Settings and scopes stay silent on any error naming the declined native
// confirmation; the apply only on exactly that text.
export function silentError(text: string, exact: boolean): boolean {
  return exact ? text === CANCELLED : text.includes(CANCELLED);
}

// The ticks of `request` that may still be sent: items still listed and not
// blocked.
export function keptTicks(ticked: ReadonlySet<string>, request: CleanupRequest): Set<string> {
  const open = new Set(request.items.filter((item) => item.problem === null).map((item) => item.id));
  return new Set([...ticked].filter((id) => open.has(id)));
}

// Ticks per request after a reload: requests gone are dropped.
export function keptSelections(
  selections: ReadonlyMap<string, ReadonlySet<string>>,
  requests: readonly CleanupRequest[],
): Map<string, Set<string>> {
  const next = new Map<string, Set<string>>();
  for (const request of requests) {
    const ticked = selections.get(request.id);
    if (ticked !== undefined) {
      next.set(request.id, keptTicks(ticked, request));
    }
  }
  return next;
}
