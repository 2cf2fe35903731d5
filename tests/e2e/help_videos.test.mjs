// Help clips over many visits: a page with a clip is opened from the search, the clip plays on
// screen, the viewer jumps to a section, and the reader leaves for Settings or the search panel;
// again and again. The page must answer after every round, and the web process must not gather
// media players: one left behind keeps its threads and frames until garbage collection, and a
// web process that paused or dropped a player while it started looping once locked up for good.
// A second test follows one clip off screen, back, and over its end.
//
// Players are counted by their demuxer threads. GStreamer keeps an idle streaming thread in its
// pool under the name of its last task, so one such name may outlive the player that gave it.
//
// CORVANE_HELP_VIDEO_ROUNDS sets the number of rounds (README lists it). The default keeps the
// file near a minute and a half on a small machine; code that leaves players behind fails it
// within a few rounds, and pausing a clip while it starts looping locked the page up within
// 10 to 42 rounds.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { makeHome, programPid, startApp, waitFor } from './lib/harness.mjs';
import { FRAME_WAIT, untilShown } from './lib/page_wait.mjs';

const ROUNDS = Number(process.env.CORVANE_HELP_VIDEO_ROUNDS ?? 60);
// Players the web process may hold once the reader has left: the search panel leaves the help
// page on screen, and with it its clip.
const MAX_PLAYERS = 2;
// A page that takes longer than this to answer a script has stopped.
const ANSWER_MS = 60_000;
// How long released players may take to wind their threads down.
const RELEASE_MS = 15_000;

// The pages with clips, each with a heading below its clip to jump to.
const PAGES = [
  { title: 'Whiteboard', heading: 'Menus' },
  { title: 'Writing notes', heading: 'Pictures' },
  { title: 'Move, export and delete', heading: 'Import' },
];

let home;
let app;
let appPid;

// The web processes WebKit started for the program.
function webProcesses() {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (parent === appPid && readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) {
        found.push(Number(pid));
      }
    } catch {
      // Gone meanwhile.
    }
  }
  return found;
}

// Media players alive in the web processes, told by their demuxer threads (GStreamer names a
// streaming thread after its element, "matroskademux<n>:sink" cut to 15 bytes), with the threads
// and resident memory of those processes.
function mediaLoad() {
  let players = 0;
  let threads = 0;
  let residentMb = 0;
  for (const pid of webProcesses()) {
    try {
      for (const tid of readdirSync(`/proc/${pid}/task`)) {
        threads += 1;
        try {
          if (readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').startsWith('matroskademux')) {
            players += 1;
          }
        } catch {
          // The thread ended meanwhile.
        }
      }
      residentMb += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) / 1024;
    } catch {
      // The process ended meanwhile.
    }
  }
  return { players, threads, residentMb: Math.round(residentMb) };
}

// Runs an async script body in the page (`done(value)` ends it) and fails when the page does not
// answer in time; WebDriver alone may wait for ever on a web process that hangs.
async function inPage(what, body, ...args) {
  let timer;
  const silence = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`the page did not answer within ${ANSWER_MS / 1000} s (${what})`)), ANSWER_MS);
  });
  try {
    return await Promise.race([app.run(body, ...args), silence]);
  } finally {
    clearTimeout(timer);
  }
}

// Helpers the round scripts share: wait on frames, and open a help hit from the search.
const PAGE_HELPERS = `${FRAME_WAIT}
  const openSearch = async () => {
    if (!document.querySelector('.core-search-input')) document.querySelector('.core-search-action').click();
    return until(() => document.querySelector('.core-search-input'), 5000);
  };
  // Types the heading into the search and clicks its help hit on the page.
  const openHit = async (heading, where) => {
    const field = await openSearch();
    if (!field) return 'the search did not open';
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, heading);
    field.dispatchEvent(new Event('input', { bubbles: true }));
    const hit = await until(() => {
      const help = [...document.querySelectorAll('.core-search-scroll section')].find((s) => s.querySelector('h2')?.textContent === 'Help');
      return [...(help?.querySelectorAll('button') ?? [])].find(
        (b) => b.querySelector('.core-object-row-title')?.textContent === heading && b.querySelector('.core-search-hit-where')?.textContent === where,
      );
    }, 5000);
    if (!hit) return 'no help hit for ' + heading;
    hit.click();
    return null;
  };
`;

// One visit: the page from its search hit, its clip scrolled to and playing, moved near its end and
// starting over, then the jump to the heading below it. Resolves null or what went wrong.
const VISIT = `${PAGE_HELPERS}
  const [page] = arguments;
  const END_SKIP_S = 0.3;
  (async () => {
    let why = await openHit(page.title, 'Help');
    if (why) return done(why);
    if (!(await until(() => document.querySelector('.core-help-title')?.textContent.trim() === page.title, 5000))) return done('the page did not open');
    const clip = await until(() => document.querySelector('.core-help-body video.core-help-video'), 5000);
    if (!clip) return done('the page shows no clip');
    clip.scrollIntoView({ block: 'center' });
    const started = await until(() => !clip.paused && clip.currentTime > 0 && clip, 10000);
    if (!started) return done('the clip did not play (paused ' + clip.paused + ', readyState ' + clip.readyState + ')');
    // Near its end, so that it starts over shortly before the reader moves on.
    clip.currentTime = Math.max(0, clip.duration - END_SKIP_S);
    const over = await until(() => clip.currentTime > 0 && clip.currentTime < clip.duration - 2 * END_SKIP_S && !clip.paused, 10000);
    if (!over) return done('the clip did not start over at its end (at ' + clip.currentTime + ' of ' + clip.duration + ')');
    why = await openHit(page.heading, page.title);
    if (why) return done(why);
    const slug = page.heading.toLowerCase();
    if (!(await until(() => document.getElementById(slug)?.classList.contains('core-help-flash'), 5000))) return done('the jump to ' + page.heading + ' did not flash');
    done(null);
  })();`;

// Leaves the help page for Settings, or opens the search panel over it.
const LEAVE = `${PAGE_HELPERS}
  const [to] = arguments;
  (async () => {
    if (to === 'settings') {
      document.querySelector('[data-utility="settings"]').click();
      return done((await until(() => document.querySelector('.core-help') === null, 5000)) ? null : 'Settings did not open');
    }
    done((await openSearch()) ? null : 'the search panel did not open');
  })();`;

before(async () => {
  home = makeHome('help-videos');
  app = await startApp('help-videos', { home });
  appPid = programPid(app);
  // The steps of a round wait in the page; only a page that stopped answering takes this long,
  // and then the test's own clock tells first.
  await app.driver.manage().setTimeouts({ script: ANSWER_MS + 5_000 });
  assert.ok(webProcesses().length > 0, 'no web process found under the program');
});

after(async () => {
  await app?.stop();
  home?.remove();
});

// Waits until at most MAX_PLAYERS players are left; answers the last figures and whether they got there.
async function playersSettle() {
  let last = mediaLoad();
  try {
    await waitFor(
      () => {
        last = mediaLoad();
        return last.players <= MAX_PLAYERS;
      },
      RELEASE_MS,
      'players remain',
    );
    return { ...last, ok: true };
  } catch {
    return { ...last, ok: false };
  }
}

const figures = (load) => `${load.players} players, ${load.threads} threads, ${load.residentMb} MB in the web process`;

test(`${ROUNDS} rounds of a help page with a clip, a jump to a section and leaving: the page answers and no players pile up`, async (t) => {
  const started = Date.now();
  let most = { players: 0, round: 0 };
  for (let round = 1; round <= ROUNDS; round += 1) {
    const page = PAGES[(round - 1) % PAGES.length];
    const to = round % 2 === 0 ? 'settings' : 'search';
    let load = mediaLoad();
    try {
      const visit = await inPage(`round ${round}, ${page.title}`, VISIT, page);
      assert.equal(visit, null, `round ${round}, ${page.title}: ${visit}`);
      const left = await inPage(`round ${round}, leaving for ${to}`, LEAVE, to);
      assert.equal(left, null, `round ${round}: ${left}`);
      assert.equal(await inPage(`after round ${round}`, 'done(1)'), 1);
    } catch (error) {
      error.message += ` (round ${round}, ${page.title}; before it: ${figures(load)}; now: ${figures(mediaLoad())})`;
      throw error;
    }
    load = mediaLoad();
    if (load.players > most.players) {
      most = { players: load.players, round };
    }
    if (load.players > MAX_PLAYERS) {
      const settled = await playersSettle();
      assert.ok(settled.ok, `players pile up: after round ${round} ${figures(settled)} (at most ${MAX_PLAYERS} players)`);
    }
    if (round % 10 === 0 || round === ROUNDS) {
      t.diagnostic(`round ${round}: ${figures(load)}`);
    }
  }
  t.diagnostic(`${Math.round((Date.now() - started) / ROUNDS)} ms a round; at most ${most.players} players after a round (round ${most.round})`);
  const end = await playersSettle();
  assert.ok(end.ok, `after ${ROUNDS} rounds ${figures(end)} (at most ${MAX_PLAYERS} players)`);
});

const until = (expression, check, message, ms) => untilShown(app, expression, check, message, ms);

const CLIP = `document.querySelector('.core-help-body video.core-help-video')`;

test('a clip lets its player go off screen, plays again when scrolled back and starts over at its end', async () => {
  const window = app.driver.manage().window();
  const rect = await window.getRect();
  // A short window (it keeps a least height of its own), so that the end of the page leaves the clip
  // off screen.
  await window.setRect({ width: rect.width, height: 500 });
  try {
    await until('innerHeight', (height) => height <= 700, 'the window did not get shorter');
    await app.driver.executeScript(`document.querySelector('[data-utility="help"]').click()`);
    await until(`document.querySelector('.core-help-toc') !== null`, Boolean, 'help did not open');
    await app.driver.executeScript(`[...document.querySelectorAll('.core-help-toc button')].find((b) => b.textContent.trim() === 'Writing notes').click()`);
    await until(`document.querySelector('.core-help-title')?.textContent`, (title) => title === 'Writing notes', 'Writing notes did not open');
    const playing = `(() => { const v = ${CLIP}; return !v.paused && v.currentTime > 0 && (v.getAttribute('src') ?? '').startsWith('blob:'); })()`;
    await app.driver.executeScript(`${CLIP}.scrollIntoView({ block: 'center' })`);
    await until(playing, Boolean, 'the clip did not play on screen');
    await app.driver.executeScript(`const main = document.querySelector('.core-main'); main.scrollTop = main.scrollHeight`);
    const away = await until(
      `(() => { const v = ${CLIP}; const r = v.getBoundingClientRect(); return { off: r.bottom <= 0, src: v.getAttribute('src'), ready: v.readyState, paused: v.paused }; })()`,
      (state) => state.off && state.src === null,
      'the clip kept its source off screen',
    );
    assert.deepEqual(away, { off: true, src: null, ready: 0, paused: true });
    await app.driver.executeScript(`${CLIP}.scrollIntoView({ block: 'center' })`);
    await until(playing, Boolean, 'the clip did not play again on screen');
    // It plays to its end and starts over: its position drops back.
    let highest = 0;
    await until(`${CLIP}.currentTime`, (time) => {
      if (time < highest - 1) {
        return true;
      }
      highest = Math.max(highest, time);
      return false;
    }, 'the clip did not start over at its end', 20_000);
    await app.screenshot('clip-on-screen');
  } finally {
    await window.setRect(rect);
  }
});
