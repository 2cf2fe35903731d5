// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it } from 'vitest';

import type { CleanupRequest } from '../../bridge/mcp';
import { McpPage } from '../../settings/mcp/McpPage';
import { notices } from '../../shell/components';
import { settle, usePageRig } from './page_rig';
import { fakeBridge, type FakeBridge, type Handler } from '../fake_bridge';

const rig = usePageRig();

function note(id: string) {
  return { id, type: 'note', title: `Note ${id}`, content: '', props: '{}', created_at: 1, updated_at: 1, archived_at: null, trashed_at: null, parent_id: null };
}

function request(items: [string, string | null][]): CleanupRequest {
  return {
    id: 'r1',
    client: 'Claude',
    scope_id: 'workspace',
    expires_at: 0,
    reason: 'duplicates',
    items: items.map(([id, problem]) => ({ id, object: note(id), title_at_request: id, problem })),
  };
}

async function mount(handlers: Record<string, Handler>): Promise<FakeBridge> {
  const bridge = fakeBridge({
    mcp_info: () => ({ serverScript: '/s', command: '/s', bundled: true, databasePath: '/d', clientConfig: '{}' }),
    mcp_settings_get: () => ({ allowEdits: false, includeFinance: false, heartbeatAt: null }),
    mcp_cleanup_scopes: () => [],
    mcp_cleanup_list: () => [],
    mcp_cleanup_audit: () => [],
    list_objects: () => [],
    get_object: () => null,
    ...handlers,
  });
  await rig.render(<McpPage />);
  return bridge;
}

function moveButton(): HTMLButtonElement {
  return [...rig.host.querySelectorAll<HTMLButtonElement>('.core-cleanup-actions button')].find((b) => b.textContent?.startsWith('Move'))!;
}

function itemSwitch(name: string): HTMLInputElement {
  return rig.host.querySelector<HTMLInputElement>(`input[aria-label="Move Note ${name} to the Trash"]`)!;
}

describe('cleanup requests', () => {
  it('offers nothing to select when every item is blocked', async () => {
    await mount({ mcp_cleanup_list: () => [request([['a', 'protected'], ['b', 'not a note']])] });
    expect(moveButton().textContent).toBe('Move 0 selected to Trash');
    expect(moveButton().disabled).toBe(true);
    expect(itemSwitch('a').disabled).toBe(true);
    expect(rig.host.querySelector('.is-blocked .core-cleanup-problem')?.textContent).toBe("Can't be moved: Protected from AI.");
  });

  it('drops a tick once its item is blocked and sends only what the button counts', async () => {
    let current = request([['a', null], ['b', null]]);
    const bridge = await mount({ mcp_cleanup_list: () => [current], mcp_cleanup_apply: () => ({ trashed: 1, operation_id: 'op' }) });
    await act(async () => itemSwitch('a').click());
    await act(async () => itemSwitch('b').click());
    expect(moveButton().textContent).toBe('Move 2 selected to Trash');
    current = request([['a', 'changed since the AI looked at it'], ['b', null]]);
    await act(async () => window.dispatchEvent(new Event('focus')));
    await settle();
    expect(moveButton().textContent).toBe('Move 1 selected to Trash');
    await act(async () => moveButton().click());
    await settle();
    expect(bridge.callsOf('mcp_cleanup_apply')).toEqual([{ requestId: 'r1', approvedIds: ['b'] }]);
    expect(notices.state().notice?.text).toBe('1 note moved to the Trash.');
  });
});

describe('errors of the switches and the apply', () => {
  const declined = () => {
    throw new Error('Cancelled.');
  };
  const prefixed = () => {
    throw new Error('Allow edits: Cancelled.');
  };
  const broken = () => {
    throw new Error('database is locked');
  };
  it.each([
    ['settings', 'mcp_settings_set', declined, ''],
    ['settings', 'mcp_settings_set', prefixed, ''],
    ['settings', 'mcp_settings_set', broken, 'database is locked'],
    ['scopes', 'mcp_cleanup_set_scope', declined, ''],
    ['scopes', 'mcp_cleanup_set_scope', broken, 'database is locked'],
    ['apply', 'mcp_cleanup_apply', declined, ''],
    ['apply', 'mcp_cleanup_apply', prefixed, 'Allow edits: Cancelled.'],
  ])('%s: %s failing shows %j and reloads', async (where, cmd, handler, alert) => {
    const bridge = await mount({ [cmd]: handler, mcp_cleanup_list: () => [request([['a', null]])] });
    const reads = bridge.callsOf('mcp_settings_get').length;
    if (where === 'settings') {
      await act(async () => rig.host.querySelector<HTMLInputElement>('input[aria-label="Allow edits"]')!.click());
    } else if (where === 'scopes') {
      await act(async () => rig.host.querySelector<HTMLInputElement>('input[aria-label="Whole workspace"]')!.click());
    } else {
      await act(async () => itemSwitch('a').click());
      await act(async () => moveButton().click());
    }
    await settle();
    expect(bridge.callsOf(cmd)).toHaveLength(1);
    expect(notices.state().alert).toBe(alert);
    expect(bridge.callsOf('mcp_settings_get').length).toBeGreaterThan(reads);
    expect(rig.host.querySelector<HTMLInputElement>('input[aria-label="Allow edits"]')!.checked).toBe(false);
  });
});

describe('scopes', () => {
  it('gives a switch to an enabled scope whose project is gone, named when it can be read', async () => {
    const project = { ...note('p1'), type: 'project', title: 'Garden' };
    const trashed = { ...note('p2'), type: 'project', title: 'Old house', trashed_at: 5 };
    await mount({
      list_objects: () => [project, trashed],
      mcp_cleanup_scopes: () => ['workspace', 'p2', 'p3'],
      get_object: (args) => (args.id === 'p2' ? trashed : null),
    });
    await settle();
    const labels = [...rig.host.querySelectorAll<HTMLInputElement>('.core-settings-row input[role="switch"]')].map((i) => [i.getAttribute('aria-label'), i.checked]);
    expect(labels).toEqual([
      ['Allow edits', false],
      ['Include finance data', false],
      ['Whole workspace', true],
      ['Garden', false],
      ['Old house', true],
      ['Untitled project', true],
    ]);
  });
});

describe('overlapping reads', () => {
  it('a slow read started before a change does not undo it when it answers last', async () => {
    let releaseFirst: (scopes: string[]) => void = () => undefined;
    let reads = 0;
    let stored: string[] = [];
    await mount({
      mcp_cleanup_scopes: () => {
        reads += 1;
        return reads === 1 ? new Promise<string[]>((resolve) => (releaseFirst = resolve)) : [...stored];
      },
      mcp_cleanup_set_scope: (args) => {
        stored = args.enabled ? [String(args.scopeId)] : [];
        return null;
      },
    });
    const scope = () => rig.host.querySelector<HTMLInputElement>('input[aria-label="Whole workspace"]')!;
    await act(async () => scope().click());
    await settle();
    expect(scope().checked).toBe(true);
    await act(async () => releaseFirst([]));
    await settle();
    expect(scope().checked).toBe(true);
  });
});
