// The model API keys from the page of the real window: they go to the desktop's Secret Service
// and nowhere else. With an unlocked keyring a key is saved and removed; with a bus whose keyring
// has no login collection the save fails with the store's own text and nothing lands on disk.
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

test('without a login collection the key is not saved', async () => {
  const app = await startApp('ai-api-keys-no-login');
  try {
    const answer = await app.invoke('ai_set_api_key', { provider: 'codex', apiKey: key });
    assert.equal(answer.ok, false);
    assert.match(answer.error, /^Could not save API key securely: |^secure AI key store unavailable: /);
    assert.equal(folderHolds(app.home.root, key), false, 'the key is stored in plain text somewhere');
  } finally {
    await app.stop();
    app.home.remove();
  }
});
