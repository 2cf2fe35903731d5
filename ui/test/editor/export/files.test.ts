import { describe, expect, it } from 'vitest';

import { parseTypeSchema } from '../../../common/type_schema';
import { exportFileName, markdownFileName } from '../../../editor/export/file_names';
import { importedProps, markdownFile, readMarkdownFile } from '../../../editor/export/markdown_file';

describe('the markdown file', () => {
  it.each([
    {
      name: 'a task done with no due date carries its type and status only',
      object: { type: 'task', title: 'Ship', props: '{"status":"done","priority":3,"owner":"me"}' },
      markdown: '- [ ] step',
      file: '---\ncorvane: 1\ntype: "task"\nstatus: "done"\n---\n\n# Ship\n\n- [ ] step\n',
    },
    {
      name: 'an issue carries status, due and priority in that order, as JSON strings',
      object: { type: 'issue', title: 'Bug', props: '{"priority":"high","due":"2026-01-02","status":"open \\"x\\""}' },
      markdown: 'Body',
      file: '---\ncorvane: 1\ntype: "issue"\nstatus: "open \\"x\\""\ndue: "2026-01-02"\npriority: "high"\n---\n\n# Bug\n\nBody\n',
    },
    {
      name: 'a note has no front matter, and no title reads Untitled',
      object: { type: 'note', title: '', props: '{"status":"done"}' },
      markdown: 'Text',
      file: '# Untitled\n\nText\n',
    },
    {
      name: 'props that are not JSON leave the front matter with the type',
      object: { type: 'task', title: 'T', props: 'nope' },
      markdown: '',
      file: '---\ncorvane: 1\ntype: "task"\n---\n\n# T\n\n\n',
    },
  ])('$name', ({ object, markdown, file }) => {
    expect(markdownFile(object, markdown)).toBe(file);
  });

  it('reads back what it writes', () => {
    const file = markdownFile({ type: 'task', title: 'Ship it', props: '{"status":"done","due":"2026-03-01"}' }, 'Line 1\n\nLine 2');
    expect(readMarkdownFile(file, 'x.md')).toEqual({
      type: 'task',
      title: 'Ship it',
      body: 'Line 1\n\nLine 2\n',
      fields: { status: 'done', due: '2026-03-01' },
    });
  });
});

describe('importing a markdown file', () => {
  it.each([
    {
      name: 'a front matter of another version is a note that keeps those lines',
      text: '---\ncorvane: 2\ntype: "task"\n---\nBody',
      fileName: 'plan.md',
      expected: { type: 'note', title: 'plan', body: '---\ncorvane: 2\ntype: "task"\n---\nBody', fields: {} },
    },
    {
      name: 'no heading: the file name without its extension is the title',
      text: 'Just text\n# Not first',
      fileName: 'Meeting notes.MARKDOWN',
      expected: { type: 'note', title: 'Meeting notes', body: 'Just text\n# Not first', fields: {} },
    },
    {
      name: 'a heading is the title, trimmed; leading line feeds of the body go',
      text: '\uFEFF# \tQuarter plan  \r\n\r\n\r\nFirst\r\nSecond',
      fileName: 'a.mdx',
      expected: { type: 'note', title: 'Quarter plan', body: 'First\nSecond', fields: {} },
    },
    {
      name: 'a front matter of ours: type and fields, empty lines after it skipped',
      text: '---\ncorvane: 1\ntype: "issue"\nstatus: "Open"\npriority: "HIGH"\nowner: "me"\n---\n\n\n# Crash\nBody',
      fileName: 'b.md',
      expected: { type: 'issue', title: 'Crash', body: 'Body', fields: { status: 'Open', priority: 'HIGH' } },
    },
    {
      name: 'a note type in the front matter takes no fields but the front matter goes',
      text: '---\ncorvane: 1\ntype: "note"\nstatus: "done"\n---\n# N',
      fileName: 'c.md',
      expected: { type: 'note', title: 'N', body: '', fields: {} },
    },
    {
      name: 'values that are not JSON strings are skipped',
      text: '---\ncorvane: 1\ntype: "task"\nstatus: done\ndue: 5\n---\n# T',
      fileName: 'd.md',
      expected: { type: 'task', title: 'T', body: '', fields: {} },
    },
    {
      name: 'a closing line past the seventh is no front matter',
      text: '---\ncorvane: 1\ntype: "task"\na: "1"\nb: "2"\nc: "3"\nd: "4"\n---\n# T',
      fileName: 'e.txt',
      expected: { type: 'note', title: 'e.txt', body: '---\ncorvane: 1\ntype: "task"\na: "1"\nb: "2"\nc: "3"\nd: "4"\n---\n# T', fields: {} },
    },
  ])('$name', ({ text, fileName, expected }) => {
    expect(readMarkdownFile(text, fileName)).toEqual(expected);
  });

  const schema = parseTypeSchema(
    JSON.stringify({
      fields: {
        status: { type: 'select', options: ['todo', 'in progress', 'done'] },
        priority: { type: 'select', options: ['low', 'medium', 'high'] },
      },
    }),
  );

  it.each([
    { name: 'an option in other capitals is the schema’s spelling', fields: { priority: 'HIGH', status: 'Done' }, props: { priority: 'high', status: 'done' } },
    { name: 'a value no option equals is dropped', fields: { priority: 'urgent' }, props: {} },
    { name: 'a blank value is dropped; the due date goes in as written', fields: { status: '  ', due: 'next week' }, props: { due: 'next week' } },
  ])('$name', ({ fields, props }) => {
    expect(importedProps({ type: 'task', title: 'T', body: '', fields }, schema)).toEqual(props);
  });

  it('a text field takes the value; another kind of field or no field drops it', () => {
    const text = parseTypeSchema('{"fields":{"status":{"type":"text"},"priority":{"type":"number"}}}');
    expect(importedProps({ type: 'issue', title: '', body: '', fields: { status: ' Blocked ', priority: '3' } }, text)).toEqual({ status: 'Blocked' });
    expect(importedProps({ type: 'issue', title: '', body: '', fields: { status: 'x' } }, null)).toEqual({});
  });
});

describe('file names', () => {
  it.each([
    ['A\\b/c:d*e?f"g<h>i|j', 'A_b_c_d_e_f_g_h_i_j.md', 'A\\b_c_d_e_f_g_h_i_j.corvane.json'],
    ['', 'untitled.md', 'untitled.corvane.json'],
    ['Plan 2026 — ł', 'Plan 2026 — ł.md', 'Plan 2026 — ł.corvane.json'],
  ])('%j', (title, markdown, exported) => {
    expect(markdownFileName(title)).toBe(markdown);
    expect(exportFileName(title)).toBe(exported);
  });
});
