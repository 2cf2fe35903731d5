// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';

import { RecoveryPage } from '../../settings/recovery/RecoveryPage';
import { notices } from '../../shell/components';
import { settle, usePageRig } from './page_rig';
import { fakeBridge, type FakeBridge } from '../fake_bridge';

const rig = usePageRig();

function trashed(id: string, type: string, parent: string | null) {
  return { id, type, title: id, content: '', props: '{}', created_at: 1, updated_at: 1, archived_at: null, trashed_at: 2, parent_id: parent };
}

function button(scope: ParentNode, label: string): HTMLButtonElement {
  const found = [...scope.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === label);
  if (found === undefined) {
    throw new Error(`no button ${label}`);
  }
  return found;
}

async function mount(failOn: string | null, held: string[]): Promise<FakeBridge> {
  let trash = [trashed('Folder', 'folder', null), trashed('One', 'note', 'Folder'), trashed('Two', 'corvane.work_item', 'Folder'), trashed('Loose', 'note', null)];
  const bridge = fakeBridge({
    list_trash: () => trash,
    list_backups: () => [],
    backups_directory: () => '/data/backups',
    get_backup_retention: () => 10,
    mcp_cleanup_held: () => held,
    delete_object: (args) => {
      if (args.id === failOn) {
        throw new Error('database is locked');
      }
      trash = trash.filter((o) => o.id !== args.id);
      return null;
    },
  });
  await rig.render(<RecoveryPage />);
  return bridge;
}

describe('deleting from the trash', () => {
  it.each([
    ['a folder with what was inside it', 'Folder', null, [], ['Folder', 'One', 'Two'], '3 items deleted for good.', ''],
    [
      'everything while one is held',
      null,
      null,
      ['Two'],
      ['Folder', 'One', 'Loose'],
      '3 items deleted for good. 1 from an AI cleanup stay until its 24-hour undo ends.',
      '',
    ],
    ['a folder when the second delete fails', 'Folder', 'One', [], ['Folder', 'One'], '', 'database is locked'],
  ])('%s', async (_, row, failOn, held, tried, notice, alert) => {
    const bridge = await mount(failOn, held);
    expect([...rig.host.querySelectorAll('.core-trash-kind')].map((e) => e.textContent)).toEqual(['Folder', 'Note', 'Work item', 'Note']);
    const reads = bridge.callsOf('list_trash').length;
    if (row === null) {
      await act(async () => button(rig.host, 'Empty trash').click());
      expect(rig.host.querySelector('[role="alertdialog"] h3')?.textContent).toBe('Delete everything in the trash for good?');
    } else {
      const li = [...rig.host.querySelectorAll('.core-trash-row')].find((e) => e.querySelector('.core-trash-title')?.textContent === row)!;
      await act(async () => button(li, 'Delete forever').click());
      expect(rig.host.querySelector('[role="alertdialog"] h3')?.textContent).toBe(`Delete "${row}" for good?`);
    }
    await act(async () => button(rig.host.querySelector('[role="alertdialog"]')!, 'Delete forever').click());
    await settle();
    expect(bridge.callsOf('delete_object').map((a) => a.id)).toEqual(tried);
    expect(bridge.callsOf('list_trash').length).toBe(reads + 1);
    expect(rig.host.querySelector('[role="alertdialog"]')).toBeNull();
    expect(notices.state().notice?.text ?? '').toBe(notice);
    expect(notices.state().alert).toBe(alert);
  });
});
