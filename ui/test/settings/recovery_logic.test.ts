import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { restoreDatabase, updateObjectWithRetry, type StoredObject } from '../../bridge/core';
import { toLineDocument, toMarkdown } from '../../editor/content_format';
import { SaveCycle } from '../../editor/object_page/save_cycle';
import {
  deleteForever,
  formatSize,
  idsBelow,
  kindName,
  restoreBackup,
  retentionValue,
  sweepLine,
} from '../../settings/recovery/recovery_logic';
import { fakeBridge } from '../fake_bridge';

function stored(id: string, extra: Partial<StoredObject> = {}): StoredObject {
  return {
    id,
    type: 'note',
    title: id,
    content: toLineDocument(''),
    props: '{}',
    created_at: 1,
    updated_at: 100,
    archived_at: null,
    trashed_at: 500,
    parent_id: null,
    ...extra,
  };
}

describe('recovery values', () => {
  it.each([
    ['0', 1],
    ['', 1],
    ['  ', 1],
    ['abc', 1],
    ['-3', 1],
    ['12.6', 13],
    ['12.4', 12],
    ['200', 200],
    ['5000', 200],
  ])('retention %j keeps %i', (raw, kept) => {
    expect(retentionValue(raw)).toBe(kept);
  });

  it.each([
    [0, '0 B'],
    [900, '900 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1_572_864, '1.5 MB'],
  ])('size %i reads %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it.each([
    ['note', 'Note'],
    ['space', 'Workspace'],
    ['issue', 'Issue'],
    ['corvane.work_item', 'Work item'],
    ['acme.crm.lead_source', 'Lead source'],
    ['bookmark', 'Bookmark'],
  ])('kind %s is named %s', (type, name) => {
    expect(kindName(type)).toBe(name);
  });

  it.each([
    [{ files: 0, bytes: 0 }, 'Nothing to clean up — every stored image is still in use.'],
    [{ files: 1, bytes: 900 }, '1 unused image · 900 B'],
    [{ files: 3, bytes: 1_572_864 }, '3 unused images · 1.5 MB'],
  ])('sweep answer %j reads %s', (report, line) => {
    expect(sweepLine(report)).toBe(line);
  });
});

describe('deleting for good', () => {
  it('takes a trashed folder with the trashed notes inside it, folder first', () => {
    const trash = [
      stored('n1', { parent_id: 'f' }),
      stored('other'),
      stored('f', { type: 'folder' }),
      stored('n2', { parent_id: 'sub' }),
      stored('sub', { type: 'folder', parent_id: 'f' }),
    ];
    expect(idsBelow(trash, 'f')).toEqual(['f', 'n1', 'sub', 'n2']);
    expect(idsBelow(trash, 'other')).toEqual(['other']);
  });

  it('skips ids an AI cleanup holds and counts them apart', async () => {
    const removed: string[] = [];
    const outcome = await deleteForever(['a', 'b', 'c', 'd'], { held: async () => ['c'], remove: async (id) => void removed.push(id) });
    expect(removed).toEqual(['a', 'b', 'd']);
    expect(outcome).toEqual({ deleted: 3, held: 1, failure: null });
  });

  it('counts nothing as held when the held ids cannot be read', async () => {
    const outcome = await deleteForever(['a', 'b'], { held: () => Promise.reject(new Error('no table')), remove: async () => undefined });
    expect(outcome).toEqual({ deleted: 2, held: 0, failure: null });
  });

  it('stops at the first failure and never counts the failed id', async () => {
    const tried: string[] = [];
    const outcome = await deleteForever(['a', 'b', 'c'], {
      held: async () => [],
      remove: async (id) => {
        tried.push(id);
        if (id === 'b') {
          throw new Error('Object is not in the Trash');
        }
      },
    });
    expect(tried).toEqual(['a', 'b']);
    expect(outcome.deleted).toBe(1);
    expect(String((outcome.failure?.error as Error).message)).toBe('Object is not in the Trash');
  });
});

describe('restoring a backup while the open note is being saved', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function rig(restoreFails: string | null) {
    const bridge = fakeBridge({
      update_object: (args) => ({ ...stored(String(args.id)), trashed_at: null, updated_at: Number(args.expectedUpdatedAt) + 1 }),
      restore_database: () => {
        if (restoreFails !== null) {
          throw new Error(restoreFails);
        }
        return null;
      },
    });
    const cycle = new SaveCycle({
      update: (id, patch, expected) => updateObjectWithRetry(id, patch, expected),
      trash: async () => null,
      toMarkdown,
      toLineDocument,
      storage: null,
      setTimer: (run, ms) => setTimeout(run, ms),
      clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    });
    cycle.show(stored('open', { trashed_at: null }));
    const reloads: number[] = [];
    const deps = { hold: () => cycle.hold(), restore: restoreDatabase, reload: () => void reloads.push(bridge.calls.length) };
    return { bridge, cycle, deps, reloads };
  }

  it('sends no update after the restore, whatever was typed just before', async () => {
    const { bridge, cycle, deps, reloads } = rig(null);
    cycle.editMarkdown('typed before the backup was chosen');
    await vi.advanceTimersByTimeAsync(700);
    cycle.editMarkdown('typed just before confirming');
    const restoring = restoreBackup('/b/corvane-1.db', deps);
    cycle.editMarkdown('typed while it restores');
    await vi.advanceTimersByTimeAsync(5000);
    await restoring;
    await vi.advanceTimersByTimeAsync(5000);
    const order = bridge.calls.map((c) => c.cmd);
    const at = order.indexOf('restore_database');
    expect(at).toBeGreaterThan(order.indexOf('update_object'));
    expect(order.slice(at + 1)).not.toContain('update_object');
    expect(reloads).toEqual([at + 1]);
  });

  it('lifts the hold when the restore fails, so the pending edit is saved', async () => {
    const { bridge, cycle, deps, reloads } = rig('The backup is not a Corvane database');
    cycle.editMarkdown('kept');
    await expect(restoreBackup('/b/corvane-1.db', deps)).rejects.toThrow('The backup is not a Corvane database');
    await vi.advanceTimersByTimeAsync(700);
    expect(bridge.callsOf('update_object')).toHaveLength(1);
    expect(cycle.dirty).toBe(false);
    expect(reloads).toEqual([]);
  });
});
