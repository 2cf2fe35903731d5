import { afterEach, describe, expect, it, vi } from 'vitest';

import { useTransport } from '../../bridge';
import type { MarkdownOpen, StoredObject } from '../../bridge/core';
import { startOpenWith, type OpenWithHost } from '../../shell/open_with';
import { fakeBridge } from '../fake_bridge';

const note = (id: string): StoredObject => ({
  id,
  type: 'note',
  title: id,
  content: '',
  props: '{}',
  created_at: 1,
  updated_at: 1,
  archived_at: null,
  trashed_at: null,
  parent_id: null,
});
const opened = (id: string, source: 'no_notice' | 'changed' | 'unknown' = 'no_notice', token: string | null = null): MarkdownOpen => ({
  status: 'opened',
  note: note(id),
  source,
  reimport_token: token,
});

function recordingHost(leaving = false) {
  const log: string[] = [];
  const actions: (() => void)[] = [];
  const host: OpenWithHost = {
    open: (n) => log.push(`open ${n.id}`),
    notice: (text, action) => {
      log.push(`notice ${text} [${action.label}]`);
      actions.push(action.run);
    },
    alert: (text) => log.push(`alert ${text}`),
    leaving: () => leaving,
  };
  return { host, log, actions };
}

afterEach(() => useTransport(null));

describe('open-with hand-shake', () => {
  it('drains after subscribing: entries open in turn, failures show their reason and do not stop the rest', async () => {
    const queue: MarkdownOpen[][] = [
      [
        opened('a'),
        { status: 'failed', name: 'big.md', reason: 'too_large' },
        { status: 'failed', name: 'latin1.md', reason: 'invalid_utf8' },
        { status: 'failed', name: 'gone.md', reason: 'other' },
        opened('b'),
      ],
    ];
    const bridge = fakeBridge({ drain_markdown_opens: () => queue.shift() ?? [] });
    const { host, log } = recordingHost();
    const handle = startOpenWith(host);
    await handle.firstDrain;
    expect(log).toEqual([
      'open a',
      'alert Markdown file "big.md" exceeds the 5 MB limit.',
      'alert Markdown file "latin1.md" must be encoded as UTF-8.',
      'alert Could not open Markdown file "gone.md".',
      'open b',
    ]);
    expect(handle.opened()).toBe(true);
    expect(bridge.callsOf('drain_markdown_opens')).toEqual([{}]);
  });

  it('drains again on each event, one drain after the other, and not after stop', async () => {
    let release: (value: MarkdownOpen[]) => void = () => undefined;
    const answers: Promise<MarkdownOpen[]>[] = [Promise.resolve([]), new Promise((r) => (release = r)), Promise.resolve([opened('second')])];
    const bridge = fakeBridge({ drain_markdown_opens: () => answers.shift() });
    const { host, log } = recordingHost();
    const handle = startOpenWith(host);
    await handle.firstDrain;
    expect(handle.opened()).toBe(false);

    bridge.emit('markdown-open-pending', null);
    bridge.emit('markdown-open-pending', null);
    await vi.waitFor(() => expect(bridge.callsOf('drain_markdown_opens')).toHaveLength(2));
    // The third drain waits for the second to finish.
    await new Promise((r) => setTimeout(r, 5));
    expect(bridge.callsOf('drain_markdown_opens')).toHaveLength(2);
    release([opened('first')]);
    await vi.waitFor(() => expect(log).toEqual(['open first', 'open second']));

    handle.stop();
    bridge.emit('markdown-open-pending', null);
    await new Promise((r) => setTimeout(r, 5));
    expect(bridge.callsOf('drain_markdown_opens')).toHaveLength(3);
  });

  it('offers "Import again" for a known file; the re-import opens without a new offer', async () => {
    const bridge = fakeBridge({
      drain_markdown_opens: () => [opened('a', 'changed', 'tok-1'), opened('b', 'unknown', 'tok-2')],
      reimport_markdown_open: ({ token }) => {
        if (token === 'tok-2') {
          throw 'gone';
        }
        return note('a2');
      },
    });
    const { host, log, actions } = recordingHost();
    await startOpenWith(host).firstDrain;
    expect(log).toEqual([
      'notice This Markdown file changed since it was imported. [Import again]',
      'open a',
      'notice This Markdown file was imported earlier. [Import again]',
      'open b',
    ]);
    log.length = 0;
    actions[0]();
    actions[1]();
    await vi.waitFor(() => expect(log).toHaveLength(2));
    // The two re-imports run side by side; their answers may come in either order.
    expect([...log].sort()).toEqual(['alert Could not import Markdown again.', 'open a2']);
    expect(bridge.callsOf('reimport_markdown_open')).toEqual([{ token: 'tok-1' }, { token: 'tok-2' }]);
  });

  it('a failed drain says "Could not open Markdown files." unless the page is leaving', async () => {
    for (const leaving of [false, true]) {
      fakeBridge({
        drain_markdown_opens: () => {
          throw 'database is locked';
        },
      });
      const { host, log } = recordingHost(leaving);
      await startOpenWith(host).firstDrain;
      expect(log).toEqual(leaving ? [] : ['alert Could not open Markdown files.']);
    }
  });
});
