// The typewriter's object types, fonts and prose profile, and the install
// that merges its types into the workspace's stored schemas.
import { parseTypeSchema, serializeTypeSchema, type FieldDefinition } from '../../common/type_schema';

export const TYPEWRITER_ID = 'corvane.typewriter';
const PREFIX = `${TYPEWRITER_ID}.`;

export const MANUSCRIPT_TYPE = `${PREFIX}manuscript`;
export const PART_TYPE = `${PREFIX}part`;
export const CHAPTER_TYPE = `${PREFIX}chapter`;
export const SCENE_TYPE = `${PREFIX}scene`;
export const CHARACTER_TYPE = `${PREFIX}character`;
export const LOCATION_TYPE = `${PREFIX}location`;
export const PLOTLINE_TYPE = `${PREFIX}plotline`;
export const BEAT_TYPE = `${PREFIX}beat`;
export const MEMO_TYPE = `${PREFIX}memo`;

// Props every manuscript member shares.
export const MANUSCRIPT_KEY = 'tw.manuscriptId';
export const ORDER_KEY = 'order';
export const FONT_KEY = 'font';

export const UNTITLED_MANUSCRIPT = 'Untitled manuscript';

export type FontGroup = 'serif' | 'sans' | 'mono';

export interface FontOption {
  value: string;
  label: string;
  group: FontGroup;
  stack: string;
}

// The theme's three fonts first, then the named fonts.
export const FONT_OPTIONS: readonly FontOption[] = [
  { value: 'serif', label: 'Serif', group: 'serif', stack: 'var(--corvane-font-serif)' },
  { value: 'sans', label: 'Sans', group: 'sans', stack: 'var(--corvane-font-sans)' },
  { value: 'mono', label: 'Monospace', group: 'mono', stack: 'var(--corvane-font-mono)' },
  { value: 'georgia', label: 'Georgia', group: 'serif', stack: "Georgia, 'Times New Roman', serif" },
  { value: 'times', label: 'Times New Roman', group: 'serif', stack: "'Times New Roman', Times, serif" },
  { value: 'palatino', label: 'Palatino', group: 'serif', stack: "'Palatino Linotype', Palatino, 'Book Antiqua', Georgia, serif" },
  { value: 'garamond', label: 'Garamond', group: 'serif', stack: "'EB Garamond', Garamond, 'Palatino Linotype', 'Times New Roman', serif" },
  { value: 'iowan', label: 'Iowan Old Style', group: 'serif', stack: "'Iowan Old Style', 'Palatino Linotype', Georgia, serif" },
  { value: 'arial', label: 'Arial', group: 'sans', stack: 'Arial, Helvetica, sans-serif' },
  { value: 'helvetica', label: 'Helvetica', group: 'sans', stack: "'Helvetica Neue', Helvetica, Arial, sans-serif" },
  { value: 'verdana', label: 'Verdana', group: 'sans', stack: 'Verdana, Geneva, sans-serif' },
  { value: 'system', label: 'System UI', group: 'sans', stack: "system-ui, -apple-system, 'Segoe UI', Roboto, sans-serif" },
  { value: 'courier', label: 'Courier New', group: 'mono', stack: "'Courier New', Courier, monospace" },
  { value: 'courier-prime', label: 'Courier Prime', group: 'mono', stack: "'Courier Prime', 'Courier New', monospace" },
];

export const FONT_GROUPS: readonly { group: FontGroup; label: string }[] = [
  { group: 'serif', label: 'Serif' },
  { group: 'sans', label: 'Sans' },
  { group: 'mono', label: 'Monospace' },
];

const FONT_VALUES = FONT_OPTIONS.map((font) => font.value);

export const PROSE_TYPES: readonly string[] = [PART_TYPE, CHAPTER_TYPE, SCENE_TYPE];

// What the note editor does differently for parts, chapters and scenes.
export const PROSE_PROFILE = {
  dashList: false,
  focusMode: true,
  pageBreaks: true,
  fontProp: FONT_KEY,
  fontMap: Object.fromEntries(FONT_OPTIONS.map((font) => [font.value, font.stack])),
};

export interface TypeModel {
  name: string;
  icon: string;
  color: string;
  fields: Record<string, FieldDefinition>;
  behaviour: { container?: true; treeHidden?: true };
}

const text: FieldDefinition = { type: 'text' };
const select = (options: readonly string[]): FieldDefinition => ({ type: 'select', options: [...options] });
const CONTAINER = { container: true } as const;
const HIDDEN = { treeHidden: true } as const;

export const TYPE_MODELS: readonly TypeModel[] = [
  {
    name: MANUSCRIPT_TYPE,
    icon: 'book-text',
    color: '#7c4a3f',
    fields: { logline: text, wordTarget: { type: 'number' }, deadline: { type: 'date' }, font: select(FONT_VALUES) },
    behaviour: CONTAINER,
  },
  { name: PART_TYPE, icon: 'book-copy', color: '#8a6d3b', fields: { synopsis: text }, behaviour: CONTAINER },
  { name: CHAPTER_TYPE, icon: 'book-marked', color: '#5c6f8a', fields: { synopsis: text }, behaviour: CONTAINER },
  {
    name: SCENE_TYPE,
    icon: 'pen-line',
    color: '#7c4a3f',
    fields: {
      synopsis: text,
      status: select(['idea', 'draft', 'revised', 'final']),
      order: { type: 'number' },
      wordTarget: { type: 'number' },
      font: select(FONT_VALUES),
    },
    behaviour: {},
  },
  {
    name: CHARACTER_TYPE,
    icon: 'user',
    color: '#4a6fa5',
    fields: { fullName: text, aliases: text, oneLine: text, colour: select(['red', 'green', 'blue', 'violet', 'amber']), related: text },
    behaviour: HIDDEN,
  },
  { name: LOCATION_TYPE, icon: 'map-pin', color: '#3d9970', fields: { oneLine: text }, behaviour: HIDDEN },
  { name: PLOTLINE_TYPE, icon: 'spline', color: '#7b6d8d', fields: { kind: select(['main', 'subplot', 'arc']) }, behaviour: HIDDEN },
  { name: BEAT_TYPE, icon: 'git-branch', color: '#6d7f8d', fields: { note: text, colour: select(['red', 'amber', 'green', 'blue', 'violet']) }, behaviour: HIDDEN },
  { name: MEMO_TYPE, icon: 'sticky-note', color: '#8d7b4a', fields: { oneLine: text }, behaviour: HIDDEN },
];

// The schema text after merging `model` into the stored one: the model's
// fields replace same-named ones, other fields and every other member (the
// properties panel's arrangement lists among them) stay, and the model's
// behaviour replaces the stored one.
export function mergedSchema(model: TypeModel, stored: string | null | undefined): string {
  const schema = parseTypeSchema(stored);
  return serializeTypeSchema({
    ...schema,
    fields: { ...schema.fields, ...model.fields },
    rest: { ...schema.rest, behaviour: { ...model.behaviour } },
  });
}

export interface TypesData {
  types: {
    list(): Promise<{ name: string; schema: string }[]>;
    upsert(name: string, schema: string, icon?: string, color?: string): Promise<unknown>;
  };
}

// Installs every type; answers the names in table order. A failed write
// stops the install with its error.
export async function installTypes(data: TypesData): Promise<string[]> {
  const stored = await data.types.list();
  for (const model of TYPE_MODELS) {
    const existing = stored.find((type) => type.name === model.name);
    await data.types.upsert(model.name, mergedSchema(model, existing?.schema), model.icon, model.color);
  }
  return TYPE_MODELS.map((model) => model.name);
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Props text as an object; anything else reads as no props.
export function readProps(text: string | null | undefined): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(text ?? '');
    return isRecord(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

// An `order` prop; missing or not finite counts as 0.
export function orderOf(props: Record<string, unknown>): number {
  const value = props[ORDER_KEY];
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

export function fontStack(value: unknown): string | null {
  return FONT_OPTIONS.find((font) => font.value === value)?.stack ?? null;
}
