import { describe, expect, it } from 'vitest';

import type { StoredObject } from '../../../bridge/core';
import { EMPTY_LINE_DOCUMENT, toLineDocument } from '../../../editor/content_format';
import { createExportActions, type ExportDeps } from '../../../editor/export/actions';

function stored(id: string, fields: Partial<StoredObject> = {}): StoredObject {
  return {
    id,
    type: 'note',
    title: id,
    content: toLineDocument('saved text'),
    props: '{}',
    created_at: 1,
    updated_at: 5,
    archived_at: null,
    trashed_at: null,
    parent_id: null,
    ...fields,
  } as StoredObject;
}

function rig(open: { id: string; title: string; markdown: string } | null = null) {
  const log: string[] = [];
  const downloads: { name: string; mime: string; text: string }[] = [];
  const objects = new Map<string, StoredObject>([['a', stored('a')]]);
  let next = 0;
  const deps: ExportDeps = {
    page: {
      id: open?.id ?? null,
      title: open?.title ?? '',
      markdown: open?.markdown ?? '',
      flush: async () => void log.push('flush'),
    },
    get: async (id) => (log.push(`get ${id}`), objects.get(id) ?? null),
    childrenOf: async (parentId) => [...objects.values()].filter((o) => o.parent_id === parentId),
    listTypes: async () => [{ name: 'task', schema: '{"fields":{"status":{"type":"select","options":["todo","done"]}}}' }],
    create: async (fields) => {
      const object = stored(`new${(next += 1)}`, { ...fields, updated_at: 10, parent_id: 'parentId' in fields ? fields.parentId : null });
      log.push(`create ${JSON.stringify(fields)}`);
      objects.set(object.id, object);
      return object;
    },
    update: async (id, content, expected) => {
      log.push(`update ${id} ${expected}`);
      const object = { ...objects.get(id)!, content, updated_at: 11 };
      objects.set(id, object);
      return object;
    },
    download: (name, mime, text) => void downloads.push({ name, mime, text }),
    print: async (title, markdown) => void log.push(`print ${title}: ${markdown}`),
    created: (object) => void log.push(`opened ${object.id}`),
    reload: async () => void log.push('reload'),
    busy: { run: (operation) => operation() },
    notices: { showNotice: (text) => void log.push(`notice ${text}`), showError: (e) => void log.push(`error ${e instanceof Error ? e.message : String(e)}`) },
    t: (text, values) => text.replace(/\{(\w+)\}/g, (_, key: string) => String(values?.[key])),
  };
  return { deps, log, downloads, objects, actions: createExportActions(deps) };
}

const file = (text: string, name: string) => ({ name, text: async () => text }) as File;

describe('export actions', () => {
  it('the open note downloads and prints what its page shows, after a flush', async () => {
    const r = rig({ id: 'a', title: ' Draft ', markdown: 'typed but not saved' });
    await r.actions.downloadMarkdown(stored('a'));
    expect(r.downloads).toEqual([{ name: 'Draft.md', mime: 'text/markdown', text: '# Draft\n\ntyped but not saved\n' }]);
    await r.actions.print(stored('a'));
    expect(r.log).toEqual([
      'flush',
      'get a',
      'notice Downloaded “Draft.md”.',
      'flush',
      'get a',
      'notice Opening the print dialog for “Draft” — choose “Save as PDF”.',
      'print Draft: typed but not saved',
    ]);
  });

  it('another object downloads its stored text', async () => {
    const r = rig({ id: 'other', title: 'X', markdown: 'not this' });
    await r.actions.downloadMarkdown(stored('a', { content: 'stale copy' }));
    expect(r.downloads[0].text).toBe('# a\n\nsaved text\n');
    expect(r.log).not.toContain('flush');
  });

  it('imports a task file: created with its schema’s status, then filled, opened and announced', async () => {
    const r = rig();
    await r.actions.importMarkdown(file('---\ncorvane: 1\ntype: "task"\nstatus: "DONE"\n---\n# Ship\nBody', 'ship.md'));
    expect(r.log).toEqual([
      `create ${JSON.stringify({ type: 'task', title: 'Ship', content: EMPTY_LINE_DOCUMENT, props: '{"status":"done"}' })}`,
      'update new1 10',
      'opened new1',
      'notice Imported “Ship”.',
    ]);
    expect(r.objects.get('new1')?.content).toBe(toLineDocument('Body'));
  });

  it('import here: the reading errors show in the page’s words, and a failure halfway still reloads', async () => {
    const r = rig();
    const folder = stored('f', { type: 'folder' });
    await r.actions.importHere(folder, file('{oops', 'x.json'));
    expect(r.log).toEqual(['reload', 'error That file is not valid JSON, so nothing was imported.']);

    r.log.length = 0;
    r.deps.create = async () => {
      throw new Error('invalid content JSON: x');
    };
    const again = createExportActions(r.deps);
    await again.importHere(folder, file('{"format":"corvane-core-export","objects":[{"type":"note"}]}', 'y.json'));
    expect(r.log).toEqual(['reload', 'error invalid content JSON: x']);
  });

  it('export JSON reads the tree from the store and names the file', async () => {
    const r = rig();
    r.objects.set('c', stored('c', { parent_id: 'a' }));
    await r.actions.exportJson(stored('a', { title: 'a/b' }));
    expect(r.downloads[0].name).toBe('a.corvane.json');
    expect((JSON.parse(r.downloads[0].text) as { objects: StoredObject[] }).objects.map((o) => o.id)).toEqual(['a', 'c']);
    expect(r.log.at(-1)).toBe('notice Exported 2 objects to “a.corvane.json”.');
  });
});
