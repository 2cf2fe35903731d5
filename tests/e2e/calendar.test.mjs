// The calendar connection on the real window: the calendar-sharing switch asks in a real GTK
// message dialog (answered with keys through xdotool), and a Google calendar sign-in goes
// through the fake default browser to a loopback token endpoint on TLS, stores its token in a
// real keyring and brings the window forward.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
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
  // The same loopback server plays the calendar API: its one answer also lists a calendar whose
  // item doubles as an all-day event.
  server = await tokenServer(seen, {
    access_token: 'cal-access',
    refresh_token: 'cal-refresh',
    expires_in: 3600,
    items: [{ id: 'team-1', summary: 'Team', primary: true, start: { date: '2026-12-01' }, end: { date: '2026-12-02' } }],
  });
  const port = server.address().port;
  const home = makeHome('calendar');
  registerBrowser(home, path.join(home.root, 'browser-page.html'));
  Object.assign(process.env, {
    CORVANE_CA_FILE: path.join(tlsDir, 'ca.pem'),
    CORVANE_HTTP_CONNECT_TO: `localhost:${port}:127.0.0.1:${port}`,
    CORVANE_GOOGLE_TOKEN_URL: `https://localhost:${port}/token`,
    CORVANE_GOOGLE_CALENDAR_API: `https://localhost:${port}`,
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

  const key = 'cal_' + createHash('sha256').update('google:team-1').digest('hex').slice(0, 16);
  assert.deepEqual(await app.invoke('calendar_list_sources', { provider: 'google' }), {
    ok: true,
    value: [{ id: key, name: 'Team', primary: true, color: null }],
  });
  const today = new Date().toISOString().slice(0, 10);
  const fetchArgs = { provider: 'google', calendarIds: [key], timeMin: today, timeMax: today };
  assert.deepEqual(await app.invoke('calendar_sync_project', fetchArgs), {
    ok: true,
    value: [
      {
        id: 'team-1',
        provider: 'google',
        calendarId: 'team-1',
        title: 'Team',
        start: '2026-12-01',
        end: '2026-12-02',
        allDay: true,
        location: null,
      },
    ],
  });
  assert.deepEqual(
    seen.slice(1).map((r) => r.path),
    [
      '/calendar/v3/users/me/calendarList',
      `/calendar/v3/calendars/team-1/events?timeMin=${today}T00%3A00%3A00Z&timeMax=${today}T23%3A59%3A59Z&singleEvents=true`,
    ],
  );

  assert.deepEqual(await app.invoke('calendar_disconnect', { provider: 'google' }), { ok: true, value: null });
  // Disconnecting forgot the key, and listing again needs a sign-in.
  assert.deepEqual(await app.invoke('calendar_sync_project', fetchArgs), {
    ok: false,
    error: "none of this project's linked calendars are still on the connected account; open Connections and re-pick them",
  });
  assert.deepEqual(await app.invoke('calendar_oauth_status', { provider: 'google' }), {
    ok: true,
    value: { provider: 'google', configured: true, connected: false },
  });
});
