import { describe, expect, it } from 'vitest';

import { loadChecklists, loadDescendants, openChecklistEntries, OVERTAKEN } from '../../../../builtins/views/workspace_dashboard/load';
import type { ContentIndexEntry } from '../../../../plugins/corvane-plugin-api';
import { stored } from '../../memory_data';
import { CHECKLIST_NOTE, checklistItem, fakeContext } from './fixture';

const always = () => true;

describe('reading the dashboard data', () => {
  it('asks for the checklists of 12,000 objects in three calls of at most 5,000 ids, paging a full answer', async () => {
    const ids = Array.from({ length: 12_000 }, (_, i) => `o${i}`);
    // Two unticked items for each of the first 2,600 objects: the first call's answer runs to a second page.
    const entries = ids.flatMap((id, i) => (i < 2_600 ? [checklistItem(id, 1), checklistItem(id, 2)] : i % 1000 === 0 ? [checklistItem(id, 1)] : []));
    const calls: Array<{ count: number; first: string; offset: number; limit: number }> = [];
    const index = {
      async query(query: Record<string, unknown>) {
        const asked = new Set(query.objectIds as string[]);
        const offset = query.offset as number;
        calls.push({ count: asked.size, first: (query.objectIds as string[])[0], offset, limit: query.limit as number });
        expect([query.kind, query.checked]).toEqual(['task', false]);
        return entries.filter((entry) => asked.has(entry.object_id)).slice(offset, offset + (query.limit as number));
      },
    };
    const found = await openChecklistEntries(index, ids, always);
    expect(calls).toEqual([
      { count: 5000, first: 'o0', offset: 0, limit: 5000 },
      { count: 5000, first: 'o0', offset: 5000, limit: 5000 },
      { count: 5000, first: 'o5000', offset: 0, limit: 5000 },
      { count: 2000, first: 'o10000', offset: 0, limit: 5000 },
    ]);
    expect(found).toHaveLength(5_200 + 9);
    expect(new Set(found.map((entry) => `${entry.object_id}:${entry.line}`)).size).toBe(found.length);
  });

  it('stops between reads once a newer drawing started', async () => {
    let live = true;
    const index = {
      async query(): Promise<ContentIndexEntry[]> {
        live = false;
        return Array.from({ length: 5000 }, (_, i) => checklistItem('a', i));
      },
    };
    await expect(openChecklistEntries(index, ['a'], () => live)).rejects.toBe(OVERTAKEN);
  });

  it('leaves out conflict copies, keeps the index order of one call and skips a failed checklist read', async () => {
    const fake = fakeContext(
      [
        stored('old', { type: 'note', parent_id: 'space', updated_at: 1, content: CHECKLIST_NOTE }),
        stored('new', { type: 'note', parent_id: 'f', updated_at: 5, content: CHECKLIST_NOTE }),
        stored('f', { type: 'folder', parent_id: 'space', updated_at: 3 }),
        stored('copy', { type: 'task', parent_id: 'f', title: 'Plan (conflict copy 2)', content: CHECKLIST_NOTE }),
      ],
      [checklistItem('old', 4), checklistItem('new', 9), checklistItem('old', 2), checklistItem('copy', 1)],
    );
    const { data, storage } = fake.context;
    const objects = await loadDescendants(data, 'space', always);
    expect(objects.map((object) => object.id)).toEqual(['old', 'f', 'new']);
    const checklists = await loadChecklists(data, storage, 'space', objects, always);
    expect(checklists!.entries.map((entry) => `${entry.object_id}:${entry.line}`)).toEqual(['new:9', 'old:2', 'old:4']);
    data.index.query = () => Promise.reject(new Error('index broken'));
    expect(await loadChecklists(data, storage, 'space', objects, always)).toBeNull();
  });

  it('puts the answers of several calls back in the order of one answer: newest object first', async () => {
    // 5,001 notes, the newest last: the newest is asked about in the second call.
    const objects = Array.from({ length: 5_001 }, (_, i) => stored(`n${String(i).padStart(4, '0')}`, { type: 'note', parent_id: 'space', updated_at: i, content: CHECKLIST_NOTE }));
    const fake = fakeContext(objects, [checklistItem('n0000', 3), checklistItem('n4999', 2), checklistItem('n5000', 7), checklistItem('n0000', 1)]);
    const { data, storage } = fake.context;
    const checklists = await loadChecklists(data, storage, 'space', objects, always);
    expect(fake.indexCalls.map((call) => (call.objectIds as string[]).length)).toEqual([5000, 1]);
    expect(checklists!.entries.map((entry) => `${entry.object_id}:${entry.line}`)).toEqual(['n5000:7', 'n4999:2', 'n0000:1', 'n0000:3']);
  });
});
