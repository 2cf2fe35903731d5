import { describe, expect, it } from 'vitest';

import { installTestGlobal, TEST_GLOBAL } from '../../bridge/automation';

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
});
