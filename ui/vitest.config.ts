import { defineConfig } from 'vitest/config';

// Unit tests need no DOM: the bridge talks to any EventTarget.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['test/**/*.test.ts', 'test/**/*.test.tsx'],
  },
});
