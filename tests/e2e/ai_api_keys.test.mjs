// The model API keys from the page of the real window: they go to the desktop's Secret Service
// (here an unlocked gnome-keyring on the program's own bus) and nowhere else on disk.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { folderHolds, startApp } from './lib/harness.mjs';

const key = 'sk-e2e-4f1b9c2d7a6e5f30';

test('a key is saved to the unlocked keyring and removed again', async () => {
  const app = await startApp('ai-api-keys', { keyring: true });
  try {
    assert.deepEqual(await app.invoke('ai_set_api_key', { provider: 'claude', apiKey: `  ${key}\n` }), {
      ok: true,
      value: 'API key saved in the system keyring',
    });
    assert.deepEqual(await app.invoke('ai_set_api_key', { provider: 'Claude', apiKey: key }), {
      ok: false,
      error: 'Unsupported AI provider.',
    });
    assert.equal(folderHolds(app.home.root, key), false, 'the key is stored in plain text somewhere');
    assert.deepEqual(await app.invoke('ai_clear_api_key', { provider: 'claude' }), { ok: true, value: 'API key removed' });
    assert.deepEqual(await app.invoke('ai_clear_api_key', { provider: 'claude' }), { ok: true, value: 'API key removed' });
  } finally {
    await app.stop();
    app.home.remove();
  }
});
