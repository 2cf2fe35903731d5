// A project's Calendar tab in the real window against a loopback Google calendar fake on TLS.
// With calendar sharing off the tab says so (in the Connections panel once it is opened) and the
// fake hears nothing. Sharing turned on (its
// message dialog answered through the dialog queue), Google connects through the fake browser,
// one of the account's two calendars is linked, and only its events show, read-only, with a
// hostile title drawn as text. A local event is created in the form, dragged a day later, and
// its reminder shows once. Screenshots land in build/e2e-artifacts.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { makeHome, startApp, testGlobal, waitFor } from './lib/harness.mjs';
import { registerBrowser, tlsDir } from './lib/sign_in.mjs';
import { chooseBuiltins, surfaceHelpers } from './lib/surfaces.mjs';

const SELECTION = ['corvane.properties', 'corvane.work-models', 'corvane.views', 'corvane.planning', 'corvane.calendar'];
const SHARING_OFF = 'Reading calendars is off. Turn on \u201cLet plugins read your calendars\u201d in Settings \u2192 Files & links.';
const HOSTILE = `<img src=x onerror="window.__calendarHit = 1">`;

let app;
let server;
const seen = [];

function dayText(moment) {
  const pad = (value) => String(value).padStart(2, '0');
  return `${moment.getFullYear()}-${pad(moment.getMonth() + 1)}-${pad(moment.getDate())}`;
}
const daysFromToday = (count) => dayText(new Date(new Date().getFullYear(), new Date().getMonth(), new Date().getDate() + count));
const today = daysFromToday(0);
const keyOf = (id) => 'cal_' + createHash('sha256').update(`google:${id}`).digest('hex').slice(0, 16);

// The Google endpoints the back end calls: the token exchange, the calendar list (two
// calendars) and each calendar's events.
function answerFor(url) {
  if (url === '/token') {
    return { access_token: 'cal-access', refresh_token: 'cal-refresh', expires_in: 3600 };
  }
  if (url.startsWith('/calendar/v3/users/me/calendarList')) {
    return {
      items: [
        { id: 'team', summary: 'Team', primary: true, backgroundColor: '#0b8043' },
        { id: 'home', summary: 'Home', backgroundColor: '#d50000' },
      ],
    };
  }
  if (url.startsWith('/calendar/v3/calendars/team/events')) {
    return { items: [{ id: 'ev-team', summary: HOSTILE, location: '<b>Room 1</b>', start: { date: today }, end: { date: daysFromToday(1) } }] };
  }
  if (url.startsWith('/calendar/v3/calendars/home/events')) {
    return { items: [{ id: 'ev-home', summary: 'Home only', start: { date: today }, end: { date: daysFromToday(1) } }] };
  }
  return { error: 'unknown path' };
}

before(async () => {
  server = createServer({ cert: readFileSync(path.join(tlsDir, 'server.pem')), key: readFileSync(path.join(tlsDir, 'server-key.pem')) }, (req, res) => {
    req.resume();
    req.on('end', () => {
      seen.push(req.url);
      res.setHeader('Content-Type', 'application/json');
      res.end(JSON.stringify(answerFor(req.url)));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;
  const home = makeHome('project-calendar');
  registerBrowser(home, path.join(home.root, 'browser-page.html'));
  app = await startApp('project-calendar', {
    home,
    keyring: true,
    env: {
      CORVANE_CA_FILE: path.join(tlsDir, 'ca.pem'),
      CORVANE_HTTP_CONNECT_TO: `localhost:${port}:127.0.0.1:${port}`,
      CORVANE_GOOGLE_TOKEN_URL: `https://localhost:${port}/token`,
      CORVANE_GOOGLE_CALENDAR_API: `https://localhost:${port}`,
      CORVANE_GOOGLE_CLIENT_ID: 'project-calendar-e2e.apps.example',
      CORVANE_GOOGLE_CLIENT_SECRET: 'project-calendar-e2e-secret',
    },
  });
  await chooseBuiltins(app, SELECTION);
});

after(async () => {
  await app?.stop();
  app?.home.remove();
  server?.close();
});

const { call, shot, setField } = surfaceHelpers(() => app);

// Opens the project's Calendar tab: clicks its sidebar row (or tells the page the workspace
// changed), then the tab, until the grid shows; a click sent before the page listens is lost.
function openCalendar(title) {
  return waitFor(
    async () =>
      app.run(
        `if (document.querySelector('.core-calendar-grid') !== null && document.querySelector('.core-title-input')?.value === arguments[0]) { done(true); return; }
         const tab = [...document.querySelectorAll('.core-object-tab')].find((button) => button.textContent === 'Calendar');
         if (tab !== undefined && document.querySelector('.core-title-input')?.value === arguments[0]) { tab.click(); }
         else {
           const row = [...document.querySelectorAll('button.core-object-row')].find((button) => button.textContent.includes(arguments[0]));
           if (row === undefined) { window.dispatchEvent(new CustomEvent('corvane:workspace-changed')); } else { row.click(); }
         }
         setTimeout(() => done(false), 200);`,
        title,
      ),
    30_000,
    'the Calendar tab did not show its grid',
  );
}

const clickButton = (label) =>
  app.run(
    `const button = [...document.querySelectorAll('.core-calendar button')].find((b) => b.textContent === arguments[0]);
     button?.click();
     done(button !== undefined);`,
    label,
  );

// Shows the month that holds `day`, stepping back a month when the grid lacks it.
async function showDay(day) {
  if (!(await app.run(`done(document.querySelector('[data-day="' + arguments[0] + '"]') !== null);`, day))) {
    await app.run(`document.querySelector('.core-calendar-toolbar button[aria-label="Previous month"]').click(); done();`);
    await waitFor(async () => app.run(`done(document.querySelector('[data-day="' + arguments[0] + '"]') !== null);`, day), 10_000, `no cell for ${day}`);
  }
}

test('with calendar sharing off the tab says so and the calendar fake hears nothing', async () => {
  const project = await call('create_object', { type: 'project', title: 'Orion' });
  await openCalendar('Orion');
  await waitFor(async () => app.run(`done(document.querySelector('.core-calendar-sharing-off')?.textContent ?? null);`).then((text) => text === SHARING_OFF), 10_000, 'no sharing-off line');
  assert.equal(await clickButton('Connections'), true);
  await new Promise((resolve) => setTimeout(resolve, 500));
  // The panel opens and says why it lists no calendar; no provider is asked about.
  assert.deepEqual(
    await app.run(`const panel = document.querySelector('.core-calendar-connections'); done(panel && [panel.textContent, panel.querySelectorAll('.core-calendar-provider').length]);`),
    [SHARING_OFF, 0],
  );
  assert.deepEqual(seen, []);
  await shot('project-calendar-sharing-off');
  await call('trash_object', { id: project.id });
});

test('a linked Google calendar shows its events read-only; a local event is made, dragged and reminds once', async () => {
  await app.run(`window.__CORVANE_TEST__.dialogs.queue('Allow').then(() => done());`);
  assert.deepEqual(await app.invoke('set_calendar_sharing', { allowed: true }), { ok: true, value: true });

  await call('create_object', { type: 'project', title: 'Apollo' });
  await openCalendar('Apollo');
  await clickButton('Connections');
  await waitFor(async () => clickButton('Connect Google'), 15_000, 'no Connect Google button').catch(async (error) => {
    await app.screenshot('no-connect-button');
    throw new Error(`${error.message}: ${await app.run(`done(document.querySelector('.core-calendar')?.textContent ?? null);`)}`);
  });
  await waitFor(
    async () => app.run(`done(document.querySelectorAll('.core-calendar-checklist input').length);`).then((count) => count === 2),
    30_000,
    'the account calendars were not listed',
  );
  assert.deepEqual(seen.slice(0, 2), ['/token', '/calendar/v3/users/me/calendarList']);

  // Link Team only.
  await waitFor(
    async () =>
      app.run(
        `const box = document.querySelector('.core-calendar-checklist input[data-calendar-id="' + arguments[0] + '"]');
         if (box.checked) { done(true); return; }
         box.click();
         setTimeout(() => done(false), 500);`,
        keyOf('team'),
      ),
    15_000,
    'the Team calendar was not linked',
  );
  await showDay(today);
  const external = `[data-day="${today}"] .core-calendar-event.is-google`;
  await waitFor(async () => app.run(`done(document.querySelectorAll(arguments[0]).length === 1);`, external), 15_000, 'the linked calendar event did not show').catch(async (error) => {
    await app.screenshot('no-linked-event');
    throw new Error(`${error.message}: ${JSON.stringify(seen)} ${await app.run(`done(document.querySelector('.core-calendar')?.textContent ?? null);`)}`);
  });
  const shown = await app.run(
    `const event = document.querySelector(arguments[0]);
     event.click();
     setTimeout(() => done({ text: event.textContent, title: event.title, images: document.querySelectorAll('.core-calendar img').length,
       hit: window.__calendarHit ?? null, card: document.querySelector('.core-calendar-card')?.textContent ?? null,
       all: [...document.querySelectorAll('.core-calendar-event.is-external')].map((e) => e.textContent) }), 100);`,
    external,
  );
  assert.deepEqual(shown, {
    text: HOSTILE,
    title: 'Google · read-only',
    images: 0,
    hit: null,
    card: `${HOSTILE}${today}<b>Room 1</b>Read-only · from GoogleClose`,
    all: [HOSTILE],
  });
  assert.ok(seen.some((url) => url.startsWith('/calendar/v3/calendars/team/events?timeMin=')));
  assert.ok(!seen.some((url) => url.startsWith('/calendar/v3/calendars/home/events')));
  await shot('project-calendar-linked');
  await clickButton('Close');

  // A timed event two days ago at 23:59 with a reminder at its start: more than a day late, it
  // does not remind; dragged a day later it is due, and reminds once.
  const twoDaysAgo = daysFromToday(-2);
  const yesterday = daysFromToday(-1);
  await showDay(twoDaysAgo);
  await showDay(yesterday);
  await app.run(`document.querySelector('[data-day="' + arguments[0] + '"] .core-calendar-day-number').click(); done();`, twoDaysAgo);
  await waitFor(async () => app.run(`done(document.querySelector('.core-calendar-form') !== null);`), 10_000, 'the form did not open');
  await setField('.core-calendar-form input[name="title"]', 'Launch review');
  await app.run(`document.querySelector('.core-calendar-form input[name="allDay"]').click(); done();`);
  await setField('.core-calendar-form input[name="startTime"]', '23:59');
  await setField('.core-calendar-form input[name="endTime"]', '23:59');
  await setField('.core-calendar-form #reminder', 'at-time');
  await shot('project-calendar-form');
  await clickButton('Create event');
  const local = (day) => `[data-day="${day}"] .core-calendar-event.is-local`;
  await waitFor(async () => app.run(`done(document.querySelector(arguments[0])?.textContent ?? null);`, local(twoDaysAgo)).then((text) => text === 'Launch review'), 10_000, 'the event did not show');

  // Pointer drag from script (WebDriver drags stop at dragstart), past the 5-pixel threshold.
  await app.run(
    `const event = document.querySelector(arguments[0]);
     const target = document.querySelector('[data-day="' + arguments[1] + '"]').getBoundingClientRect();
     const from = event.getBoundingClientRect();
     const at = (x, y) => ({ bubbles: true, button: 0, clientX: x, clientY: y, pointerId: 1 });
     event.dispatchEvent(new PointerEvent('pointerdown', at(from.left + 4, from.top + 4)));
     window.dispatchEvent(new PointerEvent('pointermove', at(from.left + 14, from.top + 4)));
     window.dispatchEvent(new PointerEvent('pointermove', at(target.left + target.width / 2, target.bottom - 6)));
     window.dispatchEvent(new PointerEvent('pointerup', at(target.left + target.width / 2, target.bottom - 6)));
     done();`,
    local(twoDaysAgo),
    yesterday,
  );
  await waitFor(async () => app.run(`done(document.querySelector(arguments[0]) !== null);`, local(yesterday)), 10_000, 'the event did not move');
  const [event] = await call('query_objects', { type: 'calendar_event' });
  assert.equal(JSON.parse(event.props).start, `${yesterday}T23:59`);
  await shot('project-calendar-dragged');

  // The reminder check runs when the built-in starts and then every minute: a reload starts it
  // at once. With the window focused a reminder is an in-app notice (else a desktop one), shown
  // for 4 seconds; one shown by a minute's check before the reload is collected first.
  await app.run(
    `window.__calendarNotices = [];
     const look = () => document.querySelectorAll('.core-notice-text').forEach((notice) => {
       if (!notice.dataset.counted) { notice.dataset.counted = '1'; window.__calendarNotices.push(notice.textContent); }
     });
     new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
     look();
     done();`,
  );
  const mark = async () => JSON.parse((await call('get_object', { id: event.id })).props)._reminderFiredFor ?? null;
  const launchNotices = (list) => list.filter((text) => text.startsWith('Launch review'));
  const noticesNow = async () => launchNotices(await app.run(`done([...document.querySelectorAll('.core-notice-text')].map((notice) => notice.textContent));`));
  const beforeReload = launchNotices(await app.run(`done(window.__calendarNotices);`));
  await app.driver.navigate().refresh();
  await waitFor(async () => app.run(`done(typeof window[arguments[0]]?.invoke === 'function');`, testGlobal), 20_000, 'the page did not come back');
  const focused = await app.run(`done(document.hasFocus());`);
  if (focused) {
    let afterReload = [];
    if (beforeReload.length === 0) {
      await waitFor(async () => (afterReload = await noticesNow()).length > 0, 10_000, 'the in-app notice did not show');
      await shot('project-calendar-reminder');
    } else {
      await new Promise((resolve) => setTimeout(resolve, 3_000));
      afterReload = await noticesNow();
    }
    const shown = [...beforeReload, ...afterReload];
    assert.equal(shown.length, 1, JSON.stringify(shown));
    assert.match(shown[0], /^Launch review — Starting now — /);
  }
  await waitFor(async () => (await mark()) === `at-time:${yesterday}T23:59`, 20_000, 'the reminder was not marked');
  const markedAt = (await call('get_object', { id: event.id })).updated_at;

  // The next start checks again and finds the reminder shown.
  await new Promise((resolve) => setTimeout(resolve, 4_500));
  await app.driver.navigate().refresh();
  await waitFor(async () => app.run(`done(typeof window[arguments[0]]?.invoke === 'function');`, testGlobal), 20_000, 'the page did not come back');
  await new Promise((resolve) => setTimeout(resolve, 3_000));
  assert.deepEqual(await noticesNow(), []);
  assert.equal((await call('get_object', { id: event.id })).updated_at, markedAt);
});
