// A note as a Markdown file, and a Markdown file as a new object. Tasks and
// issues carry their type, status, due date and priority in a short front
// matter that this program writes and reads back.
import type { TypeSchema } from '../../common/type_schema';

const FRONT_MATTER_FENCE = '---';
const FRONT_MATTER_MARK = 'corvane: 1';
// The closing fence is looked for on the third to the seventh line.
const FRONT_MATTER_FIRST_CLOSE = 2;
const FRONT_MATTER_LAST_CLOSE = 6;
const FIELD_SEPARATOR = ': ';
const FIELD_KEYS = ['status', 'due', 'priority'] as const;
const FRONT_MATTER_TYPES: ReadonlySet<string> = new Set(['task', 'issue']);
const MARKDOWN_EXTENSION = /\.(md|mdx|markdown)$/i;
const BYTE_ORDER_MARK = '\uFEFF';

type FieldKey = (typeof FIELD_KEYS)[number];

export interface MarkdownSource {
  type: string;
  title: string;
  // The props as stored: JSON text.
  props: string;
}

export interface MarkdownImport {
  type: string;
  title: string;
  body: string;
  // Read from the front matter of a task or issue.
  fields: Partial<Record<FieldKey, string>>;
}

function propsRecord(text: string): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(text);
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

// The whole file for an object whose content reads as `markdown`.
export function markdownFile(object: MarkdownSource, markdown: string): string {
  const lines: string[] = [];
  if (FRONT_MATTER_TYPES.has(object.type)) {
    const props = propsRecord(object.props);
    lines.push(FRONT_MATTER_FENCE, FRONT_MATTER_MARK, `type${FIELD_SEPARATOR}${JSON.stringify(object.type)}`);
    for (const key of FIELD_KEYS) {
      const value = props[key];
      if (typeof value === 'string') {
        lines.push(`${key}${FIELD_SEPARATOR}${JSON.stringify(value)}`);
      }
    }
    lines.push(FRONT_MATTER_FENCE, '');
  }
  lines.push(`# ${object.title === '' ? 'Untitled' : object.title}`, '', markdown);
  return `${lines.join('\n')}\n`;
}

// The string values of the front matter's lines; other values are skipped.
function frontMatterValues(lines: readonly string[]): Map<string, string> {
  const values = new Map<string, string>();
  for (const line of lines) {
    const at = line.indexOf(FIELD_SEPARATOR);
    if (at < 0) {
      continue;
    }
    try {
      const value: unknown = JSON.parse(line.slice(at + FIELD_SEPARATOR.length));
      if (typeof value === 'string') {
        values.set(line.slice(0, at), value);
      }
    } catch {
      // Not a JSON value: not one of ours.
    }
  }
  return values;
}

export function readMarkdownFile(text: string, fileName: string): MarkdownImport {
  const normal = (text.startsWith(BYTE_ORDER_MARK) ? text.slice(1) : text).replace(/\r\n/g, '\n');
  let lines = normal.split('\n');
  let type = 'note';
  const fields: MarkdownImport['fields'] = {};
  if (lines[0] === FRONT_MATTER_FENCE && lines[1] === FRONT_MATTER_MARK) {
    const close = lines.indexOf(FRONT_MATTER_FENCE, FRONT_MATTER_FIRST_CLOSE);
    if (close >= FRONT_MATTER_FIRST_CLOSE && close <= FRONT_MATTER_LAST_CLOSE) {
      const values = frontMatterValues(lines.slice(FRONT_MATTER_FIRST_CLOSE, close));
      const declared = values.get('type');
      if (declared !== undefined && FRONT_MATTER_TYPES.has(declared)) {
        type = declared;
        for (const key of FIELD_KEYS) {
          const value = values.get(key);
          if (value !== undefined) {
            fields[key] = value;
          }
        }
      }
      lines = lines.slice(close + 1);
      while (lines.length > 0 && lines[0] === '') {
        lines.shift();
      }
    }
  }
  const fallback = fileName.replace(MARKDOWN_EXTENSION, '');
  if (lines.length > 0 && lines[0].startsWith('# ')) {
    return { type, title: lines[0].slice(2).trim(), body: lines.slice(1).join('\n').replace(/^\n+/, ''), fields };
  }
  return { type, title: fallback, body: lines.join('\n'), fields };
}

// The props of an imported task or issue as its type's schema admits them:
// a field with options takes the option that equals the value in any letter
// case, a text field takes the value, and anything else is left out. The due
// date goes in as written.
export function importedProps(read: MarkdownImport, schema: TypeSchema | null): Record<string, string> {
  const props: Record<string, string> = {};
  if (!FRONT_MATTER_TYPES.has(read.type)) {
    return props;
  }
  for (const key of ['status', 'priority'] as const) {
    const value = read.fields[key]?.trim() ?? '';
    const field = schema?.fields[key];
    if (value === '' || field === undefined) {
      continue;
    }
    if (field.options !== undefined) {
      const wanted = value.toLowerCase();
      const option = field.options.find((candidate) => candidate.toLowerCase() === wanted);
      if (option !== undefined) {
        props[key] = option;
      }
    } else if (field.type === 'text') {
      props[key] = value;
    }
  }
  if (read.fields.due !== undefined) {
    props.due = read.fields.due;
  }
  return props;
}
