import { afterEach, describe, expect, it } from 'vitest';

import { useTransport } from '../../bridge';
import { fakeBridge } from '../fake_bridge';

import { installTestGlobal, registerEditorProbe, registerEditorRebuild, TEST_GLOBAL, type TestGlobal } from '../../bridge/automation';

describe('test global', () => {
  it('exists only in automation mode', () => {
    const plain: Record<string, unknown> = {};
    expect(installTestGlobal(plain, false)).toBe(false);
    expect(TEST_GLOBAL in plain).toBe(false);

    const driven: Record<string, unknown> = {};
    expect(installTestGlobal(driven, true)).toBe(true);
    const api = driven[TEST_GLOBAL] as { invoke: unknown; listen: unknown };
    expect(typeof api.invoke).toBe('function');
    expect(typeof api.listen).toBe('function');
    // The page cannot swap it for something else.
    expect(() => {
      'use strict';
      driven[TEST_GLOBAL] = {};
    }).toThrow();
  });

  it('reads the registered editor, and nothing once it is gone', () => {
    const driven: Record<string, unknown> = {};
    installTestGlobal(driven, true);
    const { editor } = driven[TEST_GLOBAL] as TestGlobal;
    expect([editor.markdown(), editor.caret()]).toEqual([null, null]);

    const first = registerEditorProbe({ markdown: () => '# one', caret: () => 5 });
    expect([editor.markdown(), editor.caret()]).toEqual(['# one', 5]);
    // A newer editor takes over; the older one leaving does not unregister it.
    const second = registerEditorProbe({ markdown: () => '', caret: () => null });
    first();
    expect([editor.markdown(), editor.caret()]).toEqual(['', null]);
    second();
    expect([editor.markdown(), editor.caret()]).toEqual([null, null]);
  });

  it('asks the registered editor to rebuild, and says when none can', () => {
    const driven: Record<string, unknown> = {};
    installTestGlobal(driven, true);
    const { editor } = driven[TEST_GLOBAL] as TestGlobal;
    expect(editor.rebuild()).toBe(false);
    const asked: string[] = [];
    const first = registerEditorRebuild(() => asked.push('first'));
    const second = registerEditorRebuild(() => asked.push('second'));
    first();
    expect(editor.rebuild()).toBe(true);
    second();
    expect(editor.rebuild()).toBe(false);
    expect(asked).toEqual(['second']);
  });

  describe('dialogs', () => {
    afterEach(() => useTransport(null));

    it('queues answers for the next dialogs and lists the shown ones through the shell', async () => {
      const bridge = fakeBridge({
        'automation:dialogs|queue': () => null,
        'automation:dialogs|shown': () => [{ kind: 'save', suggestedName: 'a.pdf', filter: null }],
      });
      const driven: Record<string, unknown> = {};
      installTestGlobal(driven, true);
      const { dialogs } = driven[TEST_GLOBAL] as TestGlobal;
      await expect(dialogs.queue('/tmp/a.pdf', null, { uri: 'sftp://h/x' })).resolves.toBeUndefined();
      expect(bridge.callsOf('automation:dialogs|queue')).toEqual([{ answers: ['/tmp/a.pdf', null, { uri: 'sftp://h/x' }] }]);
      await expect(dialogs.shown()).resolves.toEqual([{ kind: 'save', suggestedName: 'a.pdf', filter: null }]);
      bridge.on('automation:dialogs|queue', () => {
        throw 'dialog answer 0 is not null, a string or an object with a string `uri`';
      });
      await expect(dialogs.queue(null)).rejects.toBe('dialog answer 0 is not null, a string or an object with a string `uri`');
    });
  });
});
