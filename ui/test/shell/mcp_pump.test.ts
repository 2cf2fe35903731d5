import { afterEach, describe, expect, it, vi } from 'vitest';

import { useTransport } from '../../bridge';
import { onWorkspaceChanged } from '../../bridge/events';
import { startMcpPump } from '../../shell/mcp_pump';
import { fakeBridge } from '../fake_bridge';

afterEach(() => useTransport(null));

describe('MCP write pump', () => {
  it('passes run one at a time: an event during a pass queues the next', async () => {
    let active = 0;
    let most = 0;
    const releases: (() => void)[] = [];
    const batches = [[], [{ event: 'object.updated', id: 'n1', type: 'note' }], [{ event: 'object.created', id: 'n2' }]];
    const bridge = fakeBridge({
      mcp_take_write_events: () => {
        active += 1;
        most = Math.max(most, active);
        return new Promise((resolve) =>
          releases.push(() => {
            active -= 1;
            resolve(batches.shift() ?? []);
          }),
        );
      },
    });
    const emitted: [string, unknown][] = [];
    let changes = 0;
    const stopChanges = onWorkspaceChanged(() => (changes += 1));
    const stop = startMcpPump((event, payload) => emitted.push([event, payload]));

    // The first pass runs at once; two events arrive while it is running.
    await vi.waitFor(() => expect(releases).toHaveLength(1));
    bridge.emit('corvane-mcp-writes', null);
    bridge.emit('corvane-mcp-writes', null);
    await new Promise((r) => setTimeout(r, 5));
    expect(releases).toHaveLength(1);
    releases[0]();
    await vi.waitFor(() => expect(releases).toHaveLength(2));
    releases[1]();
    await vi.waitFor(() => expect(releases).toHaveLength(3));
    releases[2]();
    await vi.waitFor(() => expect(emitted).toHaveLength(2));

    expect(most).toBe(1);
    expect(emitted).toEqual([
      ['object.updated', { id: 'n1', type: 'note' }],
      ['object.created', { id: 'n2' }],
    ]);
    // An empty take announces nothing; each non-empty one announces once.
    expect(changes).toBe(2);

    stop();
    stopChanges();
    bridge.emit('corvane-mcp-writes', null);
    await new Promise((r) => setTimeout(r, 5));
    expect(bridge.callsOf('mcp_take_write_events')).toHaveLength(3);
  });

  it('ignores failed passes, including a build without the command, and keeps pumping', async () => {
    // No handler: the fake answers "Command mcp_take_write_events not found".
    const bridge = fakeBridge();
    const emitted: string[] = [];
    const stop = startMcpPump((event) => emitted.push(event));
    await vi.waitFor(() => expect(bridge.callsOf('mcp_take_write_events')).toHaveLength(1));
    bridge.on('mcp_take_write_events', () => [{ event: 'object.trashed', id: 'x' }]);
    bridge.emit('corvane-mcp-writes', null);
    await vi.waitFor(() => expect(emitted).toEqual(['object.trashed']));
    stop();
  });
});
