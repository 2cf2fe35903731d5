import { describe, expect, it } from 'vitest';

import { installTestGlobal, registerEditorProbe, TEST_GLOBAL, type TestGlobal } from '../../bridge/automation';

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
});
