// Sidebar search benchmark on the real window (run through bench/search/run.sh).
//
// Workspaces: 50 notes (the baseline), then the same app grown to 5,000 notes, each of about 150
// words drawn from a fixed vocabulary; RARE_WORD sits in every 100th note (one of the 50), and
// COMMON_WORD in every second. Measured in the page, per workspace:
//   load     from the mark the search sets when its load starts (the end of the wait after the
//            last keystroke) to the first frame painted with the hits of that load, for each word;
//   keystroke from the key's keydown to the frame painted with the field showing it and the
//            settings hits of the new text.
// "Painted" is the end of the second animation frame after the DOM holds the state. The search is
// cleared (Ctrl+A, Backspace) between runs, which shows the tree again.
import { createRequire } from 'node:module';
import { startApp, testGlobal } from '../../tests/e2e/lib/harness.mjs';
import { median, ratioLine } from '../lib/figures.mjs';
import { createObjects } from '../lib/seed.mjs';

// WebDriver's key codes, from the end-to-end tests' own modules.
const { Key } = createRequire(new URL('../../tests/e2e/package.json', import.meta.url))('selenium-webdriver');

const RUNS = Number(process.env.SEARCH_BENCH_RUNS ?? 7);
const GOAL_MS = 50;
const GOAL_RATIO = 2;
const SMALL = 50;
const LARGE = 5_000;
const WORDS_PER_NOTE = 150;
const RARE_EVERY = 100;
const COMMON_EVERY = 2;
const RARE_WORD = 'zirconia';
// Also a settings keyword, so each keystroke shows settings hits.
const COMMON_WORD = 'language';
const LOAD_MARK = 'corvane-search-load';
const VOCABULARY = (
  'river stone garden window paper morning evening market table letter bridge forest winter summer ' +
  'copper silver orange purple yellow meadow harbour kettle candle pocket ladder basket pencil ' +
  'engine rocket planet comet valley canyon desert island castle tower village street corner ' +
  'button ribbon marble saddle anchor feather lantern'
)
  .split(' ');

// A deterministic note text: ~150 words, holding the rare and common words where the scheme says.
function noteText(index) {
  let seed = index * 2_654_435_761;
  const words = [];
  for (let i = 0; i < WORDS_PER_NOTE; i += 1) {
    seed = (seed * 1_103_515_245 + 12_345) >>> 0;
    words.push(VOCABULARY[seed % VOCABULARY.length]);
  }
  if (index % RARE_EVERY === 0) {
    words[40] = RARE_WORD;
  }
  if (index % COMMON_EVERY === 0) {
    words[90] = COMMON_WORD;
  }
  return words.join(' ');
}

function lineDocument(text) {
  return JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] });
}

function seed(app, from, to) {
  const drafts = [];
  for (let i = from; i < to; i += 1) {
    drafts.push({ type: 'note', title: `Note ${i + 1}`, props: '{}', content: lineDocument(noteText(i)) });
  }
  return createObjects(app, drafts);
}

function expectedHits(count, every) {
  return Math.ceil(count / every);
}

async function reload(app) {
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 20_000);
  await app.driver.wait(async () => app.driver.executeScript(`return document.querySelectorAll('li.core-object-tree-row').length > 0`), 30_000, 'the tree did not show');
  // Keydowns are stamped before the page handles them.
  await app.driver.executeScript(`window.addEventListener('keydown', () => { window.__searchKeydown = performance.now(); }, true);`);
}

async function field(app) {
  if (!(await app.driver.executeScript(`return document.activeElement?.classList.contains('core-search-input') === true`))) {
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    await app.driver.wait(async () => app.driver.executeScript(`return document.activeElement?.classList.contains('core-search-input') === true`), 5_000);
  }
  return app.driver.switchTo().activeElement();
}

// Time from the last keydown to the frame painted with the field at `text` and settings hits.
async function keystrokePainted(app, text) {
  const answer = await app.driver.executeAsyncScript(
    `const [text, done] = arguments;
     const deadline = performance.now() + 5000;
     const look = () => {
       const input = document.querySelector('.core-search-input');
       if (input?.value === text && document.querySelector('.core-search-scroll .core-search-setting') !== null) {
         requestAnimationFrame(() => requestAnimationFrame(() => done({ ms: performance.now() - window.__searchKeydown })));
       } else if (performance.now() > deadline) {
         done({ error: 'the field did not show ' + text });
       } else {
         requestAnimationFrame(look);
       }
     };
     look();`,
    text,
  );
  if (answer.error) {
    throw new Error(answer.error);
  }
  return answer.ms;
}

// Time from the load's mark (after the last keydown) to the hits of that load painted.
async function loadPainted(app, count) {
  const answer = await app.driver.executeAsyncScript(
    `const [mark, count, done] = arguments;
     const deadline = performance.now() + 30000;
     const started = () => performance.getEntriesByName(mark, 'mark').filter((m) => m.startTime >= window.__searchKeydown).at(-1)?.startTime ?? null;
     const look = () => {
       const shown = [...document.querySelectorAll('.core-search-scroll .core-list-count')].map((e) => e.textContent);
       const from = started();
       if (from !== null && shown.includes(String(count)) && document.querySelector('.core-search-hits .core-search-hit') !== null) {
         requestAnimationFrame(() => requestAnimationFrame(() => done({ ms: performance.now() - from })));
       } else if (performance.now() > deadline) {
         done({ error: 'no ' + count + ' hits painted (shown: ' + shown.join(',') + ', mark: ' + from + ')' });
       } else {
         setTimeout(look, 0);
       }
     };
     look();`,
    LOAD_MARK,
    count,
  );
  if (answer.error) {
    throw new Error(answer.error);
  }
  return answer.ms;
}

async function typeAndMeasure(app, word, count, keystrokes) {
  const input = await field(app);
  for (let i = 0; i < word.length; i += 1) {
    await input.sendKeys(word[i]);
    keystrokes.push(await keystrokePainted(app, word.slice(0, i + 1)));
  }
  const ms = await loadPainted(app, count);
  await input.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  await app.driver.wait(async () => app.driver.executeScript(`return document.querySelectorAll('li.core-object-tree-row').length > 0`), 30_000, 'the tree did not come back');
  return ms;
}

// Round trips of the text search command alone, from the page.
async function commandTimes(app, word) {
  const times = [];
  for (let run = 0; run <= RUNS; run += 1) {
    const ms = await app.driver.executeAsyncScript(
      `const [global, word, done] = arguments;
       const start = performance.now();
       window[global].invoke('search_objects_text', { query: word, limit: 5000 }).then(() => done(performance.now() - start), () => done(-1));`,
      testGlobal,
      word,
    );
    if (run > 0) {
      times.push(ms);
    }
  }
  return times;
}

async function measure(app, notes) {
  const result = { rare: [], common: [], keystroke: [] };
  for (let run = 0; run <= RUNS; run += 1) {
    const keystrokes = [];
    const rare = await typeAndMeasure(app, RARE_WORD, expectedHits(notes, RARE_EVERY), []);
    const common = await typeAndMeasure(app, COMMON_WORD, expectedHits(notes, COMMON_EVERY), keystrokes);
    if (run > 0) {
      result.rare.push(rare);
      result.common.push(common);
      result.keystroke.push(...keystrokes);
    }
  }
  return result;
}

async function main() {
  const app = await startApp('search-bench');
  try {
    await seed(app, 0, SMALL);
    await reload(app);
    const baseline = await measure(app, SMALL);
    const seedStart = Date.now();
    await seed(app, SMALL, LARGE);
    const seedSeconds = (Date.now() - seedStart) / 1000;
    await reload(app);
    const large = await measure(app, LARGE);
    const rareCommand = await commandTimes(app, RARE_WORD);
    const command = await commandTimes(app, COMMON_WORD);
    await field(app).then((input) => input.sendKeys(COMMON_WORD));
    await loadPainted(app, expectedHits(LARGE, COMMON_EVERY));
    await app.screenshot('large-common');

    console.log(`search bench: ${RUNS} runs per measure; seeded ${LARGE - SMALL} notes of ${WORDS_PER_NOTE} words in ${seedSeconds.toFixed(1)} s`);
    console.log(
      `large: ${LARGE} notes ("${RARE_WORD}" in ${expectedHits(LARGE, RARE_EVERY)}, "${COMMON_WORD}" in ${expectedHits(LARGE, COMMON_EVERY)}); ` +
        `small: ${SMALL} notes ("${RARE_WORD}" in ${expectedHits(SMALL, RARE_EVERY)}, "${COMMON_WORD}" in ${expectedHits(SMALL, COMMON_EVERY)})`,
    );
    console.log(
      `of which search_objects_text alone (median round trip from the page) at ${LARGE} notes: "${RARE_WORD}" ${median(rareCommand).toFixed(2)} ms, ` +
        `"${COMMON_WORD}" ${median(command).toFixed(2)} ms`,
    );
    const results = [
      [`load to hits painted, word in ~1 % (median)`, median(large.rare), median(baseline.rare)],
      [`load to hits painted, word in ~50 % (median)`, median(large.common), median(baseline.common)],
      [`keystroke to field and settings painted (median)`, median(large.keystroke), median(baseline.keystroke)],
    ];
    for (const [label, big, base] of results) {
      console.log(ratioLine(label, 52, { name: 'large', ms: big }, { name: 'small', ms: base }));
    }
    for (const [label, big, base] of results) {
      const ratio = big / base;
      console.log(
        `${label.replace(' (median)', '')} at ${LARGE} notes: ${big.toFixed(2)} ms — ${big < GOAL_MS ? 'within' : 'over'} the goal of under ${GOAL_MS} ms; ` +
          `ratio ${ratio.toFixed(2)} — ${ratio <= GOAL_RATIO ? 'within' : 'over'} ${GOAL_RATIO}×`,
      );
    }
  } finally {
    await app.stop();
    app.home.remove();
  }
}

main().catch((error) => {
  console.error(`search bench: ${error.stack ?? error}`);
  process.exitCode = 1;
});
