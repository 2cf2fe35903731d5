// The calendar connection on the real window: the calendar-sharing switch asks in a real GTK
// message dialog (answered with keys through xdotool), and a Google calendar sign-in goes
// through the fake default browser to a loopback token endpoint on TLS, stores its token in a
// real keyring and brings the window forward.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { makeHome, startApp, waitFor } from './lib/harness.mjs';
import { registerBrowser, tlsDir, tokenServer } from './lib/sign_in.mjs';
import { privateDisplay, screenshotScreen, sendKeys, waitForWindow, windowsTitled, xdotool } from './lib/x11.mjs';

const sharingTitle = 'Let plugins read your calendars?';
// xdotool matches window names as regular expressions.
const sharingWindow = sharingTitle.replace('?', '\\?');
const sharingOff =
  'Reading your calendars is switched off. Turn on \u201cLet plugins read your calendars\u201d in Settings \u2192 Files & links.';

let app;
let server;
let stopDisplay;
const seen = [];

before(async () => {
  stopDisplay = await privateDisplay();
  server = await tokenServer(seen, { access_token: 'cal-access', refresh_token: 'cal-refresh', expires_in: 3600 });
  const port = server.address().port;
  const home = makeHome('calendar');
  registerBrowser(home, path.join(home.root, 'browser-page.html'));
  Object.assign(process.env, {
    CORVANE_CA_FILE: path.join(tlsDir, 'ca.pem'),
    CORVANE_HTTP_CONNECT_TO: `localhost:${port}:127.0.0.1:${port}`,
    CORVANE_GOOGLE_TOKEN_URL: `https://localhost:${port}/token`,
    CORVANE_GOOGLE_CLIENT_ID: 'calendar-e2e.apps.example',
    CORVANE_GOOGLE_CLIENT_SECRET: 'calendar-e2e-secret',
  });
  app = await startApp('calendar', { home, keyring: true });
});

after(async () => {
  if (app) {
    await screenshotScreen('calendar-last').catch(() => {});
    await app.stop();
    app.home.remove();
  }
  server?.close();
  stopDisplay?.();
});

test('turning calendar sharing on asks in a message dialog over the window', async () => {
  assert.deepEqual(await app.invoke('calendar_sharing_status'), { ok: true, value: false });
  assert.deepEqual(await app.invoke('calendar_connect', { provider: 'google' }), { ok: false, error: sharingOff });

  // The dialog's default button is Cancel: Return declines.
  let answer = app.invoke('set_calendar_sharing', { allowed: true });
  let dialog = await waitForWindow(sharingWindow);
  await screenshotScreen('calendar-sharing-dialog');
  await sendKeys(dialog, 'Return');
  assert.deepEqual(await answer, { ok: true, value: false });
  assert.deepEqual(await app.invoke('calendar_sharing_status'), { ok: true, value: false });
  await waitFor(async () => (await windowsTitled(sharingWindow)).length === 0, 5_000, 'the dialog stayed open');

  // Tab moves from Cancel to Allow.
  answer = app.invoke('set_calendar_sharing', { allowed: true });
  dialog = await waitForWindow(sharingWindow);
  await sendKeys(dialog, 'Tab', 'space');
  assert.deepEqual(await answer, { ok: true, value: true });
  assert.deepEqual(await app.invoke('calendar_sharing_status'), { ok: true, value: true });
});

test('a Google calendar connects through the browser and the window comes forward', async () => {
  assert.deepEqual(await app.invoke('calendar_oauth_status', { provider: 'google' }), {
    ok: true,
    value: { provider: 'google', configured: true, connected: false },
  });
  // Take the window off the screen (unmapped from outside, as a minimised window is): the sign-in
  // puts it back once the browser has come back.
  const [main] = await windowsTitled('Corvane');
  assert.ok(main, 'no visible window titled Corvane');
  await xdotool('windowunmap', '--sync', main);
  // Commands alone do not bring it back.
  assert.deepEqual(await app.invoke('calendar_sharing_status'), { ok: true, value: true });
  assert.deepEqual(await windowsTitled('Corvane'), []);

  assert.deepEqual(await app.invoke('calendar_connect', { provider: 'google' }), {
    ok: true,
    value: { provider: 'google', connected: true },
  });
  await waitFor(async () => (await windowsTitled('Corvane')).includes(main), 5_000, 'the window did not come forward');
  await screenshotScreen('calendar-connected');
  assert.equal(seen.length, 1);
  assert.equal(seen[0].path, '/token');
  assert.deepEqual(Object.keys(seen[0].form), [
    'client_id',
    'code',
    'code_verifier',
    'redirect_uri',
    'grant_type',
    'client_secret',
  ]);
  assert.equal(seen[0].form.code, 'e2e/code 1');
  assert.equal(seen[0].form.client_secret, 'calendar-e2e-secret');
  assert.match(seen[0].form.redirect_uri, /^http:\/\/127\.0\.0\.1:\d+$/);

  assert.deepEqual(await app.invoke('calendar_oauth_status', { provider: 'google' }), {
    ok: true,
    value: { provider: 'google', configured: true, connected: true },
  });
  assert.deepEqual(await app.invoke('calendar_disconnect', { provider: 'google' }), { ok: true, value: null });
  assert.deepEqual(await app.invoke('calendar_oauth_status', { provider: 'google' }), {
    ok: true,
    value: { provider: 'google', configured: true, connected: false },
  });
});
