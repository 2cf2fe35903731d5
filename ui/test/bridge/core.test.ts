import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { useTransport, type Transport } from '../../bridge';
import {
  createNote,
  deleteObjectForever,
  grantPluginTrust,
  installUpdate,
  isMediaReference,
  listObjects,
  quitApp,
  readPluginOwnedMedia,
  readReferencedMedia,
  removePluginRegistry,
  resolveConflict,
  restoreObject,
  restoreVersion,
  setBeforeExit,
  trashObject,
  undoConflict,
  updateObject,
  updateObjectWithRetry,
  upsertPluginRegistry,
  conflictPair,
  pickMediaImage,
  sweepOrphanMedia,
  coreDataApi,
  announceObjectOpened,
  type ConflictPair,
  type StoredObject,
} from '../../bridge/core';
import { onObjectEvent, onWorkspaceChanged } from '../../bridge/events';
import { openUrl, setWebviewZoom } from '../../bridge/platform';
import { fakeBridge } from '../fake_bridge';
import { NO_ADDRESSES } from '../../bridge/transport';

const note = (id: string, updated_at: number, extra: Partial<StoredObject> = {}): StoredObject => ({
  id,
  type: 'note',
  title: 'T',
  content: '{}',
  props: '{}',
  created_at: 1,
  updated_at,
  archived_at: null,
  trashed_at: null,
  parent_id: null,
  ...extra,
});

// Page events in the order they were dispatched.
let events: string[];
let stopListening: () => void;
beforeEach(() => {
  events = [];
  const a = onWorkspaceChanged(() => events.push('workspace-changed'));
  const b = onObjectEvent((d) => events.push(`${d.event} ${d.payload.id} ${d.payload.type}`));
  stopListening = () => {
    a();
    b();
  };
});
afterEach(() => {
  stopListening();
  useTransport(null);
});

describe('update with conflict retry', () => {
  // The store holds one object; update_object answers each try from `answers`
  // (an error text, or 'ok') and records the expectedUpdatedAt it got.
  function store(answers: string[], reread: (n: number) => StoredObject | null = (n) => note('n1', 100 + n)) {
    let reads = 0;
    let tries = 0;
    return fakeBridge({
      update_object: (args) => {
        const answer = answers[tries++] ?? 'ok';
        if (answer !== 'ok') {
          throw new Error(answer);
        }
        return note('n1', (args.expectedUpdatedAt as number) + 1, { title: args.title as string });
      },
      get_object: () => reread(++reads),
    });
  }

  it.each(['conflict', 'Conflict', 'CONFLICT', 'write Conflict on n1'])('retries after "%s" with the fresh updated_at', async (text) => {
    const bridge = store([text]);
    const result = await updateObjectWithRetry('n1', { title: 'New' }, 50);
    expect(result.fetched?.updated_at).toBe(101);
    expect(result.object).toMatchObject({ title: 'New', updated_at: 102 });
    expect(bridge.callsOf('update_object')).toEqual([
      { id: 'n1', title: 'New', expectedUpdatedAt: 50, writer: 'editor' },
      { id: 'n1', title: 'New', expectedUpdatedAt: 101, writer: 'editor' },
    ]);
    // Only the save that went through is announced.
    expect(events).toEqual(['workspace-changed', 'object.updated n1 note']);
  });

  it('passes the first try through untouched', async () => {
    const bridge = store([]);
    await expect(updateObjectWithRetry('n1', { content: '{"type":"doc"}' }, 7)).resolves.toMatchObject({ fetched: null });
    expect(bridge.callsOf('get_object')).toEqual([]);
  });

  it.each([
    { name: 'not_found fails at once', answers: ['not_found'], error: 'not_found', tries: 1 },
    { name: 'another failure after a conflict', answers: ['conflict', 'disk I/O error'], error: 'disk I/O error', tries: 2 },
    { name: 'eight retries, all conflicts', answers: Array(9).fill('conflict').map((c, i) => `${c} ${i}`), error: 'conflict 8', tries: 9 },
  ])('$name', async ({ answers, error, tries }) => {
    const bridge = store(answers);
    await expect(updateObjectWithRetry('n1', { title: 'x' }, 1)).rejects.toThrow(error);
    expect(bridge.callsOf('update_object')).toHaveLength(tries);
    expect(bridge.callsOf('get_object')).toHaveLength(tries - 1);
    expect(events).toEqual([]);
  });

  it('succeeds on the eighth retry', async () => {
    const bridge = store(Array(8).fill('conflict'));
    await expect(updateObjectWithRetry('n1', { title: 'x' }, 1)).resolves.toMatchObject({ object: { updated_at: 109 } });
    expect(bridge.callsOf('update_object')).toHaveLength(9);
  });

  it('fails with the first conflict when the object is deleted mid-way', async () => {
    store(['conflict (first)', 'conflict (second)'], (n) => (n === 1 ? note('n1', 101) : null));
    await expect(updateObjectWithRetry('n1', { title: 'x' }, 1)).rejects.toThrow('conflict (first)');
  });
});

describe('change announcements', () => {
  const pair = { original: note('o', 1), copy: note('c', 1), originalStamp: 's1', copyStamp: 's2', descriptor: null } as ConflictPair;
  // Each wrapper with the command it sends, the answer, and the page events
  // expected after success.
  const cases: { name: string; cmd: string; answer: unknown; run: () => Promise<unknown>; after: string[] }[] = [
    { name: 'updateObject', cmd: 'update_object', answer: note('a', 2), run: () => updateObject('a', { title: 'x' }, 1), after: ['workspace-changed', 'object.updated a note'] },
    { name: 'createNote', cmd: 'create_object', answer: note('b', 2), run: () => createNote(), after: ['workspace-changed', 'object.created b note'] },
    { name: 'restoreVersion', cmd: 'restore_version', answer: note('c', 2), run: () => restoreVersion('c', 4), after: ['workspace-changed', 'object.updated c note'] },
    { name: 'trashObject', cmd: 'trash_object', answer: note('d', 2), run: () => trashObject('d'), after: ['workspace-changed', 'object.trashed d note'] },
    { name: 'trashObject answering null', cmd: 'trash_object', answer: null, run: () => trashObject('d', 5), after: [] },
    { name: 'restoreObject', cmd: 'restore_object', answer: note('e', 2), run: () => restoreObject('e'), after: ['workspace-changed'] },
    { name: 'deleteObjectForever', cmd: 'delete_object', answer: null, run: () => deleteObjectForever('e'), after: ['workspace-changed'] },
    { name: 'resolveConflict', cmd: 'sync_conflict_resolve', answer: { original: note('o', 3), undoToken: 't', copyTrashed: true }, run: () => resolveConflict(pair, '{}'), after: ['workspace-changed', 'object.updated o note'] },
    { name: 'undoConflict', cmd: 'sync_conflict_undo', answer: { original: null }, run: () => undoConflict('t'), after: ['workspace-changed'] },
    { name: 'data create', cmd: 'create_object', answer: note('f', 1, { type: 'task' }), run: () => coreDataApi.objects.create({ type: 'task', title: 'f' }), after: ['workspace-changed', 'object.created f task'] },
    { name: 'data setType', cmd: 'set_object_type', answer: note('g', 1, { type: 'task' }), run: () => coreDataApi.objects.setType('g', 'task', 1), after: ['workspace-changed', 'object.updated g task'] },
    { name: 'data relation delete', cmd: 'delete_relation', answer: true, run: () => coreDataApi.relations.delete('a', 'b', 'in'), after: ['workspace-changed'] },
    { name: 'data sync apply', cmd: 'sync_apply', answer: {}, run: () => coreDataApi.sync.apply({}), after: ['workspace-changed'] },
  ];

  it.each(cases)('$name announces only after the answer', async ({ cmd, answer, run, after }) => {
    let seenDuringCall: string[] | null = null;
    fakeBridge({
      [cmd]: () => {
        seenDuringCall = [...events];
        return answer;
      },
    });
    await run();
    expect(seenDuringCall).toEqual([]);
    expect(events).toEqual(after);
  });

  it.each(cases)('$name announces nothing when the command fails', async ({ cmd, run }) => {
    fakeBridge({
      [cmd]: () => {
        throw new Error('database is locked');
      },
    });
    await expect(run()).rejects.toBe('database is locked');
    expect(events).toEqual([]);
  });

  it('announces an opened object with its view, and only then carries a view', async () => {
    const details: unknown[] = [];
    const stop = onObjectEvent((d) => details.push(d));
    fakeBridge({ update_object: () => note('h', 2) });
    announceObjectOpened(note('h', 1), 'tab');
    await updateObject('h', {});
    stop();
    expect(details).toStrictEqual([
      { event: 'object.opened', payload: { id: 'h', type: 'note', view: 'tab' } },
      { event: 'object.updated', payload: { id: 'h', type: 'note' } },
    ]);
  });

  it('a move whose object is gone fails after announcing the move', async () => {
    const bridge = fakeBridge({ move_object: () => note('m', 2), get_object: () => null });
    await expect(coreDataApi.objects.move('m', 'p')).rejects.toThrow(/^Moved object could not be reloaded\.$/);
    expect(bridge.callsOf('move_object')).toEqual([{ id: 'm', newParentId: 'p' }]);
    expect(events).toEqual(['workspace-changed']);
  });

  it('onChange hands over the current object for events about it, until disposed', async () => {
    let current: StoredObject | null = note('w', 5);
    fakeBridge({ update_object: (args) => note(args.id as string, 6), get_object: () => current });
    const heard: number[] = [];
    const sub = coreDataApi.objects.onChange('w', (o) => heard.push(o.updated_at));
    await updateObject('other', {});
    await updateObject('w', {});
    current = null;
    await updateObject('w', {});
    sub.dispose();
    current = note('w', 9);
    await updateObject('w', {});
    await new Promise((r) => setTimeout(r, 0));
    expect(heard).toEqual([5]);
  });
});

describe('argument objects', () => {
  // Records the argument object exactly as the wrapper handed it over, before
  // any JSON encoding could hide an undefined member.
  function recorder() {
    const sent: { cmd: string; args: Record<string, unknown> | undefined }[] = [];
    const transport: Transport = {
      available: true,
      automation: false,
      addresses: { ...NO_ADDRESSES },
      invoke: async <T>(cmd: string, args?: Record<string, unknown>) => {
        sent.push({ cmd, args });
        return (cmd === 'upsert_plugin_registry' ? {} : null) as T;
      },
      listen: async () => async () => undefined,
    };
    useTransport(transport);
    return sent;
  }

  it.each([
    { run: () => updateObject('a', { title: 'x' }), cmd: 'update_object', args: { id: 'a', title: 'x' } },
    { run: () => updateObject('a', { props: '{}' }, 3, 'editor'), cmd: 'update_object', args: { id: 'a', props: '{}', expectedUpdatedAt: 3, writer: 'editor' } },
    { run: () => trashObject('a'), cmd: 'trash_object', args: { id: 'a' } },
    { run: () => grantPluginTrust('p', '1.0.0'), cmd: 'grant_plugin_trust', args: { pluginId: 'p', version: '1.0.0' } },
    { run: () => removePluginRegistry('p'), cmd: 'remove_plugin_registry', args: { pluginId: 'p' } },
    { run: () => conflictPair('c'), cmd: 'sync_conflict_pair', args: { copyId: 'c' } },
    { run: () => listObjects(), cmd: 'list_objects', args: { limit: 200, offset: 0 } },
    { run: () => pickMediaImage(), cmd: 'pick_media_image', args: { pluginId: '' } },
    { run: () => sweepOrphanMedia(true), cmd: 'sweep_orphan_media', args: { delete: true } },
    { run: () => createNote(undefined, 'Hello'), cmd: 'create_object', args: { type: 'note', title: 'Untitled note', content: '{"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Hello"}]}]}', props: '{}' } },
    { run: () => createNote('T', '', 'parent'), cmd: 'create_object', args: { type: 'note', title: 'T', content: '{"type":"doc","content":[{"type":"paragraph"}]}', props: '{}', parentId: 'parent' } },
    { run: () => coreDataApi.objects.findByTitle('Plan'), cmd: 'find_objects_by_title', args: { query: 'Plan', limit: 100 } },
    { run: () => coreDataApi.objects.findByTitle('Plan', { exact: true }), cmd: 'find_objects_by_title', args: { query: 'Plan', exact: true } },
    { run: () => coreDataApi.objects.query({ type: 'task', tag: undefined }), cmd: 'query_objects', args: { type: 'task' } },
    { run: () => coreDataApi.index.query({ kind: 'task', checked: false }), cmd: 'query_content_index', args: { kind: 'task', checked: false } },
    { run: () => coreDataApi.types.upsert('t', '{}'), cmd: 'upsert_type', args: { name: 't', schema: '{}' } },
    { run: () => coreDataApi.dataSources.upsert('n', '{}'), cmd: 'upsert_data_source', args: { name: 'n', definition: '{}' } },
    { run: () => coreDataApi.sync.sandboxFolder.write('f', 'AA=='), cmd: 'sandbox_shared_write', args: { name: 'f', dataBase64: 'AA==', ifAbsent: false } },
    { run: () => openUrl('https://example.org/'), cmd: 'plugin:opener|open_url', args: { url: 'https://example.org/' } },
    { run: () => setWebviewZoom(1.25), cmd: 'plugin:webview|set_webview_zoom', args: { label: 'main', value: 1.25 } },
    {
      run: () => upsertPluginRegistry({ plugin_id: 'x.y', version: '1', source: 'package', install_path: '/p', manifest: '{}', verified: false, state: 'active' }),
      cmd: 'upsert_plugin_registry',
      args: { pluginId: 'x.y', version: '1', source: 'package', installPath: '/p', manifest: '{}', verified: false },
    },
  ])('$cmd $args', async ({ run, cmd, args }) => {
    const sent = recorder();
    await run();
    expect(sent).toHaveLength(1);
    expect(sent[0].cmd).toBe(cmd);
    expect(sent[0].args).toStrictEqual(args);
  });
});

describe('media references', () => {
  const uuid = '0f8b6c1e-2d3a-4b5c-9d7e-1a2b3c4d5e6f';
  it.each<[string, boolean]>([
    ...['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp'].map((ext): [string, boolean] => [`media/${uuid}.${ext}`, true]),
    [`media/${uuid}.svg`, false],
    [`media/${uuid}.PNG`, false],
    [`media/${uuid.toUpperCase()}.png`, false],
    [`media/${uuid.replaceAll('-', '')}.png`, false],
    [`${uuid}.png`, false],
    [`/media/${uuid}.png`, false],
    [`media/${uuid}.png?x=1`, false],
    [`media/../${uuid}.png`, false],
    [`media/${uuid}.png\n`, false],
    ['', false],
  ])('%j → %s', (ref, ok) => {
    expect(isMediaReference(ref)).toBe(ok);
  });

  it('reads a valid reference by its file name and refuses others without a call', async () => {
    const bridge = fakeBridge({ sync_media_read: () => 'QUJD', plugin_media_read: () => 'REVG' });
    await expect(readReferencedMedia(`media/${uuid}.png`)).resolves.toBe('QUJD');
    await expect(readPluginOwnedMedia('p.one', `media/${uuid}.gif`)).resolves.toBe('REVG');
    expect(bridge.calls).toEqual([
      { cmd: 'sync_media_read', args: { filename: `${uuid}.png` } },
      { cmd: 'plugin_media_read', args: { pluginId: 'p.one', filename: `${uuid}.gif` } },
    ]);
    await expect(readReferencedMedia('media/../../etc/passwd.png')).rejects.toThrow(
      /^not an embeddable media reference: media\/\.\.\/\.\.\/etc\/passwd\.png$/,
    );
    await expect(coreDataApi.media.readOwned('p.one', 'photo.png')).rejects.toThrow('not an embeddable media reference: photo.png');
    expect(bridge.calls).toHaveLength(2);
  });
});

describe('relations grouped by object', () => {
  it('lists every requested id, self-relations once, unrequested ends nowhere', async () => {
    const rel = (from_id: string, to_id: string, kind = 'links_to') => ({ from_id, to_id, kind });
    fakeBridge({ list_relations_bulk: () => [rel('a', 'b'), rel('a', 'a'), rel('c', 'a', 'in'), rel('x', 'y')] });
    const groups = await coreDataApi.relations.listForObjects(['a', 'b', 'lonely']);
    expect({ ...groups }).toEqual({
      a: [rel('a', 'b'), rel('a', 'a'), rel('c', 'a', 'in')],
      b: [rel('a', 'b')],
      lonely: [],
    });
  });
});

describe('before-exit hook', () => {
  it.each([
    { name: 'installUpdate', run: installUpdate, cmd: 'update_install' },
    { name: 'quitApp', run: quitApp, cmd: 'quit_app' },
  ])('$name waits for the hook and goes on when it fails', async ({ run, cmd }) => {
    const order: string[] = [];
    fakeBridge({ [cmd]: () => order.push('command') });
    setBeforeExit(async () => {
      await new Promise((r) => setTimeout(r, 5));
      order.push('hook');
      throw new Error('save failed');
    });
    await run();
    setBeforeExit(() => undefined);
    expect(order).toEqual(['hook', 'command']);
  });
});
