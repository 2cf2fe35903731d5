// Browser sign-in on the real window: a fake default browser (a desktop entry registered as the
// https handler in the app's own XDG folders) follows the authorization URL to the loopback
// receiver, and a loopback Google token endpoint on TLS (the test CA) answers the code.
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { makeHome, startApp, waitFor } from './lib/harness.mjs';
import { registerBrowser, tlsDir, tokenServer } from './lib/sign_in.mjs';

test('plugin Google sign-in through the default browser, and the cloud session cleared', async () => {
  const seen = [];
  const server = await tokenServer(seen, { access_token: 'e2e-access', refresh_token: 'e2e-refresh', expires_in: 3599 });
  const port = server.address().port;
  const home = makeHome('sign-in');
  const pageFile = path.join(home.root, 'browser-page.html');
  registerBrowser(home, pageFile);
  Object.assign(process.env, {
    CORVANE_CA_FILE: path.join(tlsDir, 'ca.pem'),
    CORVANE_HTTP_CONNECT_TO: `localhost:${port}:127.0.0.1:${port}`,
    CORVANE_GOOGLE_TOKEN_URL: `https://localhost:${port}/token`,
    CORVANE_PLUGIN_GOOGLE_CLIENT_ID: 'e2e-client.apps.example',
    CORVANE_SYNC_GOOGLE_CLIENT_SECRET: 'e2e-secret',
  });
  const app = await startApp('sign-in', { home, keyring: true });
  try {
    assert.deepEqual(await app.invoke('plugin_google_login', { provider: 'google.drive.file' }), {
      ok: true,
      value: { refreshToken: 'e2e-refresh', accessToken: 'e2e-access', expiresIn: 3599 },
    });
    assert.equal(seen.length, 1);
    assert.equal(seen[0].path, '/token');
    assert.equal(seen[0].form.code, 'e2e/code 1');
    assert.equal(seen[0].form.client_secret, 'e2e-secret');
    assert.match(seen[0].form.redirect_uri, /^http:\/\/127\.0\.0\.1:\d+$/);
    await waitFor(() => existsSync(pageFile), 5000, 'the fake browser wrote no page');
    const page = readFileSync(pageFile, 'utf8');
    assert.ok(page.startsWith('200\n<!doctype html>'), page.slice(0, 80));
    assert.ok(page.includes('<title>You\u2019re signed in \u00b7 Corvane</title>'));
    await app.screenshot('after-sign-in');

    assert.deepEqual(await app.invoke('cloud_auth_clear'), { ok: true, value: null });
    assert.deepEqual(await app.invoke('cloud_auth_clear'), { ok: true, value: null });
  } finally {
    await app.stop();
    server.close();
    home.remove();
  }
});
