// The outline's grouping and drop rules, compiling and counting from whole
// content, snapshots that must land, and the type install's merge.
import { inflateRawSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';

import { toLineDocument } from '../../../editor/content_format';
import { compiledMarkdown, compileManuscript, exportFileName, renumberFootnotes } from '../../../builtins/typewriter/compile';
import { newManuscript, setUpTypewriter } from '../../../builtins/typewriter/commands';
import { manuscriptDocx } from '../../../builtins/typewriter/docx';
import { mergedSchema, TYPE_MODELS, type TypesData } from '../../../builtins/typewriter/model';
import { buildOutline, dropPlace, outlineRows } from '../../../builtins/typewriter/outline';
import { saveSnapshot, snapshotsOf } from '../../../builtins/typewriter/snapshots';
import { contentWords } from '../../../builtins/typewriter/text';
import { stored } from '../memory_data';

const M = 'ms';
const PART = 'corvane.typewriter.part';
const CHAPTER = 'corvane.typewriter.chapter';
const SCENE = 'corvane.typewriter.scene';

function member(id: string, type: string, parent: string | null, order: number | null, text = '', extra: Record<string, unknown> = {}) {
  const props: Record<string, unknown> = { 'tw.manuscriptId': M, ...extra };
  if (order !== null) {
    props.order = order;
  }
  return stored(id, { type, parent_id: parent, props: JSON.stringify(props), content: text === '' ? '' : toLineDocument(text), title: id });
}

// Part p1 (chapters c1 at 100 and c2 at 200; c1 holds scenes s1, s2) and a
// chapter c3 straight under the manuscript.
const FIXTURE = [
  member('c2', CHAPTER, 'p1', 200),
  member('p1', PART, M, 100),
  member('s2', SCENE, 'c1', 200),
  member('c1', CHAPTER, 'p1', 100),
  member('s1', SCENE, 'c1', 100),
  member('c3', CHAPTER, M, 300),
  stored('elsewhere', { type: SCENE, props: JSON.stringify({ 'tw.manuscriptId': 'other' }) }),
];

describe('outline', () => {
  const outline = buildOutline(M, FIXTURE);

  it('groups members by parent in order, keeping other manuscripts out', () => {
    expect(outlineRows(outline).map((row) => `${row.level}:${row.id}`)).toEqual(['0:p1', '1:c1', '2:s1', '2:s2', '1:c2', '0:c3']);
    expect(outlineRows(outline, new Set(['c1'])).map((row) => row.id)).toEqual(['p1', 'c1', 'c2', 'c3']);
  });

  it('puts the children of a trashed or missing parent under the manuscript', () => {
    const trashed = FIXTURE.map((object) => (object.id === 'c1' ? { ...object, trashed_at: 9 } : object));
    expect(outlineRows(buildOutline(M, trashed)).map((row) => `${row.level}:${row.id}`)).toEqual(['0:p1', '1:c2', '0:s1', '0:s2', '0:c3']);
    const looped = [member('x', CHAPTER, 'y', 100), member('y', CHAPTER, 'x', 200)];
    expect(outlineRows(buildOutline(M, looped)).map((row) => row.id).sort()).toEqual(['x', 'y']);
  });

  it.each([
    ['a scene on the middle of a part is refused', 's1', 'p1', 0.5, null],
    ['a scene on the edge of a part is refused (the manuscript holds no scenes)', 's1', 'p1', 0.1, null],
    ['a scene on the middle of a chapter goes last inside it', 's1', 'c2', 0.5, { parentId: 'c2', order: 100 }],
    ['a scene on its own chapter goes last there', 's1', 'c1', 0.3, { parentId: 'c1', order: 300 }],
    ['between 100 and 200 lands at 150', 'c3', 'c2', 0.1, { parentId: 'p1', order: 150 }],
    ['before the first sibling: 50 less', 'c3', 'c1', 0.1, { parentId: 'p1', order: 50 }],
    ['after the last sibling: 50 more', 'c3', 'c2', 0.9, { parentId: 'p1', order: 250 }],
    ['a chapter on the middle of a chapter goes beside it', 'c3', 'c1', 0.5, { parentId: 'p1', order: 150 }],
    ['a part into its own chapter is refused', 'p1', 'c1', 0.9, null],
  ])('%s', (_name, dragged, target, fraction, expected) => {
    expect(dropPlace(outline, dragged, target, fraction)).toEqual(expected);
  });
});

describe('compiling and counting', () => {
  it('renumbers footnotes across texts, a label reused within one text keeping its number', () => {
    const notes: string[] = [];
    expect(renumberFootnotes(['One[^1] and again[^1].', '[^1]: First note.'], notes)).toEqual(['One[^1] and again[^1].']);
    expect(renumberFootnotes(['Two[^1] and [^x].', '[^1]: Second note.  '], notes)).toEqual(['Two[^2] and [^3].']);
    expect(notes).toEqual(['[^1]: First note.', '[^2]: Second note.', '[^3]:']);
  });

  it('walks parts, chapters and scenes into headings, separators and text', () => {
    const objects = [
      member('p', PART, M, 100, '\n  \n'),
      member('c', CHAPTER, 'p', 100, 'Chapter lead.'),
      member('s1', SCENE, 'c', 100, 'First line.\n\n- Dash line[^1]\n[^1]: A note.'),
      member('s2', SCENE, 'c', 200, 'Second[^1].\n[^1]: Another.'),
    ];
    objects[3].title = '';
    const compiled = compileManuscript(buildOutline(M, objects), 'Untitled');
    expect(compiled.items).toEqual([
      { kind: 'heading', level: 1, title: 'p' },
      { kind: 'heading', level: 2, title: 'c' },
      { kind: 'text', line: 'Chapter lead.' },
      { kind: 'heading', level: 3, title: 's1' },
      { kind: 'text', line: 'First line.' },
      { kind: 'text', line: '- Dash line[^1]' },
      { kind: 'separator' },
      { kind: 'heading', level: 3, title: 'Untitled' },
      { kind: 'text', line: 'Second[^2].' },
    ]);
    expect(compiledMarkdown('Book', compiled, 'Notes')).toBe(
      ['# Book', '', '# p', '', '## c', '', 'Chapter lead.', '### s1', '', 'First line.', '- Dash line[^1]', '', '* * *', '', '### Untitled', '', 'Second[^2].', '', '## Notes', '', '[^1]: A note.', '[^2]: Another.'].join('\n'),
    );
  });

  it('compiles and counts a 6,000-character paragraph and a 2,500-line chapter whole', () => {
    const paragraph = Array.from({ length: 1001 }, () => 'word1').join(' ');
    expect(paragraph.length).toBeGreaterThan(5999);
    const chapter = Array.from({ length: 2500 }, (_, i) => (i % 2 === 0 ? `Line ${i} here.` : '')).join('\n');
    const objects = [member('c', CHAPTER, M, 100, `${chapter}\nLast line.`), member('s', SCENE, 'c', 100, paragraph)];
    const compiled = compileManuscript(buildOutline(M, objects), 'Untitled');
    const texts = compiled.items.filter((item) => item.kind === 'text');
    expect(texts).toHaveLength(1250 + 1 + 1);
    expect(texts.at(-2)).toEqual({ kind: 'text', line: 'Last line.' });
    expect(texts.at(-1)).toEqual({ kind: 'text', line: paragraph });
    expect(contentWords(objects[0].content)).toBe(1250 * 3 + 2);
    expect(contentWords(objects[1].content)).toBe(1001);
  });

  it.each([
    ['# Heading words', 2],
    ['> quoted text', 2],
    ['- a dash line', 3],
    ['12. numbered item', 2],
    ['#hashtag stays', 2],
    ['   ', 0],
  ])('counts %j as %i words', (line, words) => {
    expect(contentWords(toLineDocument(line))).toBe(words);
  });

  it('names the exported file from the title', () => {
    expect(exportFileName('Zażółć: the/draft  v2', '.docx')).toBe('Zażółć-the-draft-v2.docx');
  });
});

// The entries of a ZIP file, inflated.
function unzip(bytes: Buffer): Map<string, string> {
  const files = new Map<string, string>();
  const end = bytes.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  let at = bytes.readUInt32LE(end + 16);
  for (let i = 0; i < bytes.readUInt16LE(end + 10); i++) {
    const method = bytes.readUInt16LE(at + 10);
    const size = bytes.readUInt32LE(at + 20);
    const nameLength = bytes.readUInt16LE(at + 28);
    const name = bytes.toString('utf8', at + 46, at + 46 + nameLength);
    const local = bytes.readUInt32LE(at + 42);
    const start = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
    const raw = bytes.subarray(start, start + size);
    files.set(name, (method === 8 ? inflateRawSync(raw) : raw).toString('utf8'));
    at += 46 + nameLength + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
  }
  return files;
}

describe('Word export', () => {
  it('writes the title, headings, separators and indented text in manuscript format', async () => {
    const compiled = {
      items: [
        { kind: 'heading' as const, level: 1 as const, title: 'Act One' },
        { kind: 'heading' as const, level: 3 as const, title: 'Scene' },
        { kind: 'text' as const, line: 'It was a dark night.' },
        { kind: 'separator' as const },
      ],
      notes: ['[^1]: A note.'],
    };
    const files = unzip(Buffer.from(await manuscriptDocx('My Book', compiled, 'Notes'), 'base64'));
    const document = files.get('word/document.xml') ?? '';
    const styles = files.get('word/styles.xml') ?? '';
    for (const style of ['Title', 'Heading1', 'Heading2', 'Heading3']) {
      expect(styles).toContain(`w:styleId="${style}"`);
    }
    expect(styles).toMatch(/w:rFonts w:ascii="Times New Roman"/);
    expect(styles).toMatch(/<w:sz w:val="24"\/>/);
    expect(styles).toMatch(/w:line="480"/);
    expect(document).toMatch(/<w:pStyle w:val="Title"\/>.*My Book/s);
    expect(document).toMatch(/<w:ind w:firstLine="720"\/>.*It was a dark night\./s);
    expect(document).toMatch(/<w:jc w:val="center"\/>.*\* \* \*/s);
    expect(document).toMatch(/<w:pStyle w:val="Heading2"\/>.*Notes.*\[\^1\]: A note\./s);
  });
});

describe('snapshots', () => {
  const snapshot = { at: '2026-03-10T10:00:00.000Z', words: 3, lines: ['One two three'] };

  it('keeps the newest 20, oldest first', () => {
    const area = new Map<string, unknown>();
    const storage = { get: (key: string) => area.get(key) ?? null, set: (key: string, value: unknown) => void area.set(key, value) };
    for (let i = 0; i < 22; i++) {
      expect(saveSnapshot(storage, 's', { ...snapshot, words: i })).toBe(true);
    }
    expect(snapshotsOf(storage, 's').map((entry) => entry.words)).toEqual(Array.from({ length: 20 }, (_, i) => i + 2));
  });

  it('reports a write that full storage swallowed', () => {
    const full = { get: () => null, set: () => undefined };
    expect(saveSnapshot(full, 's', snapshot)).toBe(false);
    const throwing = {
      get: () => null,
      set: () => {
        throw new Error('QuotaExceededError');
      },
    };
    expect(saveSnapshot(throwing, 's', snapshot)).toBe(false);
  });
});

describe('installing the types', () => {
  it('replaces its own fields and behaviour and keeps every other member', () => {
    const manuscript = TYPE_MODELS[0];
    const storedSchema = JSON.stringify({
      fields: { logline: { type: 'number' }, mood: { type: 'text' } },
      uiPrimary: ['mood'],
      uiMore: ['logline'],
      uiHidden: ['font'],
      behaviour: { container: false, extra: true },
      colourHint: 'warm',
    });
    const merged = JSON.parse(mergedSchema(manuscript, storedSchema));
    expect(merged.fields.mood).toEqual({ type: 'text' });
    expect(merged.fields.logline).toEqual({ type: 'text' });
    expect(merged.fields.font.options).toContain('courier-prime');
    expect(merged).toMatchObject({ uiPrimary: ['mood'], uiMore: ['logline'], uiHidden: ['font'], behaviour: { container: true }, colourHint: 'warm' });
    expect(merged.behaviour.extra).toBeUndefined();
  });

  it('sets up every type and makes a manuscript with a trimmed or default title', async () => {
    const upserts: [string, string, string | undefined, string | undefined][] = [];
    const made: unknown[] = [];
    let failTypes = false;
    const data: TypesData & { objects: { create(draft: object): Promise<never> } } = {
      types: {
        list: async () => {
          if (failTypes) {
            throw new Error('types unavailable');
          }
          return [{ name: 'corvane.typewriter.scene', schema: '{"fields":{"pov":{"type":"text"}}}' }];
        },
        upsert: async (name, schema, icon, color) => void upserts.push([name, schema, icon, color]),
      },
      objects: { create: async (draft) => (made.push(draft), draft as never) },
    };
    expect(await setUpTypewriter(data)).toEqual({ pluginId: 'corvane.typewriter', typeCount: 9, types: TYPE_MODELS.map((model) => model.name) });
    expect(upserts.find(([name]) => name === 'corvane.typewriter.scene')?.slice(2)).toEqual(['pen-line', '#7c4a3f']);
    expect(JSON.parse(upserts.find(([name]) => name === 'corvane.typewriter.scene')![1]).fields.pov).toEqual({ type: 'text' });
    failTypes = true;
    await newManuscript(data as never, { title: '  Saga  ', parentId: 'folder' });
    await newManuscript(data as never, { title: '   ' });
    expect(made).toEqual([
      { type: 'corvane.typewriter.manuscript', title: 'Saga', props: '{}', parentId: 'folder' },
      { type: 'corvane.typewriter.manuscript', title: 'Untitled manuscript', props: '{}', parentId: undefined },
    ]);
  });
});
