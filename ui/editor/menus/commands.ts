// The slash menu's commands: the core writing commands, the format actions
// of the code block at the caret and the commands of active plugins; which
// of them a filter keeps, and the text edit each core pick makes.

import { replaceStretch, type Edit } from '../surface/edits';
import type { FormatAction } from './format_actions';

export const CORE_PLUGIN = 'core';
export const EDITOR_EXTENSIONS = 'corvane.editor-extensions';
export const QUERIES = 'corvane.queries';
export const ROW_LIMIT = 40;
export const FORMAT_DESCRIPTION = 'Format this code block';
const CODE_FORMAT_PREFIX = 'code-format:';
const JSON_LANGUAGE = 'json';
const ZWSP = '\u200b';
const FENCE = '```';

export type CommandKind = 'core' | 'code-format' | 'plugin-block' | 'plugin';

export interface MenuCommand {
  kind: CommandKind;
  id: string;
  pluginId: string;
  // As registered, and through the translations.
  name: string;
  label: string;
  description: string;
  descriptionLabel: string;
  core?: CoreCommand;
  action?: FormatAction;
  // The fenced block's language of a block-inserting plugin command.
  language?: string;
  command?: Record<string, unknown>;
}

export interface CoreCommand {
  id: string;
  name: string;
  description: string;
  text: string;
  // Caret offset inside the text; the end when missing.
  caret?: number;
  // A line is added after the block when nothing follows it.
  lineAfter?: boolean;
  // Offered only while this plugin is active.
  needs?: string;
  image?: boolean;
}

const MERMAID_SAMPLE = ['flowchart LR', '  A[Start] --> B{Decision}', '  B -->|Yes| C[Do it]', '  B -->|No| D[Skip it]'].join('\n');
const QUERY_SAMPLE = [
  '# A live list. Edit the lines below; the note keeps itself up to date.',
  '# Open “How this block works” in Help for every line it understands.',
  'type: task',
  'status: open',
  'due: <= +7d',
].join('\n');
const TABLE = '|  |  |\n| --- | --- |\n|  |  |';

function fenced(language: string, body: string): string {
  return `${FENCE}${language}\n${body}\n${FENCE}`;
}

export const CORE_COMMANDS: readonly CoreCommand[] = [
  { id: 'heading-1', name: 'Heading 1', description: 'Insert a level 1 heading', text: '# ' },
  { id: 'heading-2', name: 'Heading 2', description: 'Insert a level 2 heading', text: '## ' },
  { id: 'heading-3', name: 'Heading 3', description: 'Insert a level 3 heading', text: '### ' },
  { id: 'bullet-list', name: 'Bullet list', description: 'Start a bulleted list', text: '- ' },
  { id: 'numbered-list', name: 'Numbered list', description: 'Start a numbered list', text: '1. ' },
  { id: 'task-list', name: 'Task list', description: 'Start a checklist', text: '- [ ] ' },
  { id: 'quote', name: 'Quote', description: 'Insert a block quote', text: '> ', lineAfter: true },
  { id: 'code-block', name: 'Code block', description: 'Insert a fenced code block', text: `${FENCE}\n\n${FENCE}`, caret: 4, lineAfter: true },
  {
    id: 'compare',
    name: 'Code comparison',
    description: 'Compare two code snippets side by side',
    text: fenced('compare', 'const before = true;\n=====\nconst after = true;'),
    needs: EDITOR_EXTENSIONS,
  },
  { id: 'divider', name: 'Divider', description: 'Insert a horizontal divider', text: '---', lineAfter: true },
  { id: 'table', name: 'Markdown table', description: 'A small table inside the note', text: TABLE, caret: 2, lineAfter: true },
  { id: 'link', name: 'Link', description: 'Link to a web page', text: '[](https://)', caret: 1 },
  { id: 'image', name: 'Image', description: 'Insert a picture from a file', text: '', image: true },
  {
    id: 'mermaid',
    name: 'Mermaid diagram',
    description: 'A diagram drawn from text (flowchart, sequence, Gantt…)',
    text: fenced('mermaid', MERMAID_SAMPLE),
    needs: EDITOR_EXTENSIONS,
  },
  {
    id: 'query',
    name: 'Live list of matching items',
    description: 'A block that answers itself — no manual updating',
    text: fenced('corvane', QUERY_SAMPLE),
    lineAfter: true,
    needs: QUERIES,
  },
];

// A plugin command the slash menu may offer (see `slashCommands`).
export interface PluginSource {
  pluginId: string;
  id: string;
  name: string;
  description: string;
  language: string | null;
  command: Record<string, unknown>;
}

export interface OfferContext {
  active: ReadonlySet<string>;
  // The language of the code block holding the caret ('' when it has
  // none); null outside code blocks.
  codeLanguage: string | null;
  actions: readonly FormatAction[];
  plugins: readonly PluginSource[];
  translate(text: string): string;
  pluginText(pluginId: string, text: string): string;
}

// Every command the menu offers right now, in menu order.
export function offeredCommands(ctx: OfferContext): MenuCommand[] {
  const rows: MenuCommand[] = [];
  for (const core of CORE_COMMANDS) {
    if (core.needs !== undefined && !ctx.active.has(core.needs)) {
      continue;
    }
    rows.push({
      kind: 'core',
      id: core.id,
      pluginId: CORE_PLUGIN,
      name: core.name,
      label: ctx.translate(core.name),
      description: core.description,
      descriptionLabel: ctx.translate(core.description),
      core,
    });
  }
  if (ctx.codeLanguage !== null) {
    for (const action of ctx.actions) {
      if (action.jsonOnly && ctx.codeLanguage !== JSON_LANGUAGE) {
        continue;
      }
      rows.push({
        kind: 'code-format',
        id: CODE_FORMAT_PREFIX + action.id,
        pluginId: CORE_PLUGIN,
        name: action.label,
        label: ctx.translate(action.label),
        description: FORMAT_DESCRIPTION,
        descriptionLabel: ctx.translate(FORMAT_DESCRIPTION),
        action,
      });
    }
  }
  for (const source of ctx.plugins) {
    rows.push({
      kind: source.language === null ? 'plugin' : 'plugin-block',
      id: source.id,
      pluginId: source.pluginId,
      name: source.name,
      label: ctx.pluginText(source.pluginId, source.name),
      description: source.description,
      descriptionLabel: source.description === '' ? '' : ctx.pluginText(source.pluginId, source.description),
      language: source.language ?? undefined,
      command: source.command,
    });
  }
  return rows;
}

// The rows a filter keeps: all when it is empty, else those naming it in
// their name, translated name, id, plugin id or description; at most 40.
export function filterCommands(commands: readonly MenuCommand[], filter: string): MenuCommand[] {
  const wanted = filter.trim().toLowerCase();
  const kept =
    wanted === ''
      ? commands
      : commands.filter((c) =>
          [c.name, c.label, c.id, c.pluginId, c.description, c.descriptionLabel].some((field) => field.toLowerCase().includes(wanted)),
        );
  return kept.slice(0, ROW_LIMIT);
}

// The names the multi-word slash rule matches against.
export function commandNames(commands: readonly MenuCommand[]): string[] {
  return commands.flatMap((c) => (c.label === c.name ? [c.name] : [c.name, c.label]));
}

function onlyBlankAfter(text: string, at: number): boolean {
  return text.slice(at).trim() === '';
}

// The text after a core pick: the typed range replaced by the command's
// text, the caret at its offset or end. Blocks that need a line after them
// get a line feed and a zero-width space when nothing follows.
export function coreEdit(core: CoreCommand, text: string, from: number, to: number): Edit {
  const after = core.lineAfter === true && onlyBlankAfter(text, to) ? `\n${ZWSP}` : '';
  return replaceStretch(text, from, to, core.text + after, from + (core.caret ?? core.text.length));
}

// A wiki-link target cannot hold "]", "|" or a line break, and an empty one
// names nothing; such titles are linked by id, which resolves as well.
const UNSAFE_TARGET = /[\]|\r\n]/;

export function linkEdit(object: { id: string; title: string }, text: string, from: number, to: number): Edit {
  const title = object.title.trim();
  const target = title === '' || UNSAFE_TARGET.test(object.title) ? object.id : object.title;
  const link = `[[${target}]]`;
  return replaceStretch(text, from, to, link, from + link.length);
}

// The text after a block-inserting plugin command answered `block` (a whole
// fenced block): on its own lines, with a line after it.
export function blockEdit(block: string, text: string, from: number, to: number): Edit {
  const before = from === 0 || text[from - 1] === '\n' ? '' : '\n';
  const after = onlyBlankAfter(text, to) ? `\n${ZWSP}` : '\n';
  return replaceStretch(text, from, to, before + block + after, from + before.length + block.length);
}

// The fenced block holding `at`: the offsets of its code (between the fence
// lines), or null outside a block.
export function codeBlockAt(text: string, at: number): { start: number; end: number } | null {
  let open: number | null = null;
  let lineStart = 0;
  while (lineStart <= text.length) {
    const lineEnd = text.indexOf('\n', lineStart);
    const end = lineEnd < 0 ? text.length : lineEnd;
    if (text.startsWith(FENCE, lineStart)) {
      if (open === null) {
        open = end + 1;
      } else {
        if (at >= open && at <= lineStart) {
          return { start: open, end: Math.max(open, lineStart - 1) };
        }
        open = null;
      }
    }
    if (lineEnd < 0) {
      break;
    }
    lineStart = lineEnd + 1;
  }
  return open !== null && at >= open ? { start: open, end: text.length } : null;
}

// Runs a format action on the block holding `from` in the text that no
// longer holds the typed range.
export function formatEdit(action: FormatAction, text: string, from: number): Edit | { error: string } {
  const block = codeBlockAt(text, from);
  if (block === null) {
    return { text, caret: from };
  }
  const result = action.run(text.slice(block.start, block.end).replaceAll(ZWSP, ''));
  if ('error' in result) {
    return result;
  }
  const code = result.code === '' ? ZWSP : result.code;
  return { text: text.slice(0, block.start) + code + text.slice(block.end), caret: block.start + code.length };
}

function record(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

type Translate = (text: string, values?: Record<string, string | number>) => string;

// What a plugin command's answer says, for the notice after it ran.
export function pluginSummary(name: string, result: unknown, t: Translate): string {
  if (typeof result === 'string') {
    return t('{name}: {text}', { name, text: result });
  }
  const data = record(result);
  if (data === null) {
    return t('{name}: completed.', { name });
  }
  if (typeof data.title === 'string' && typeof data.type === 'string') {
    return t('{name}: {type} “{title}” is ready.', { name, type: data.type.replaceAll('_', ' '), title: data.title });
  }
  if (typeof data.packId === 'string') {
    return t('{name}: work pack “{packId}” is ready.', { name, packId: data.packId });
  }
  if (typeof data.modelCount === 'number') {
    return t('{name}: {count} work models are available.', { name, count: data.modelCount });
  }
  if (Array.isArray(data.automations)) {
    return t('{name}: {count} automation rules loaded.', { name, count: data.automations.length });
  }
  if (data.rootId !== undefined) {
    return t('{name}: workspace content is ready.', { name });
  }
  return t('{name}: completed.', { name });
}
