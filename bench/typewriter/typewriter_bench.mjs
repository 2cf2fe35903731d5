// Manuscript benchmark on the real window (run through bench/typewriter/run.sh).
//
// One manuscript of 20 chapters holding 500 scenes of 400 words each (200,000 words). Measured
// in the page, per round:
//   tab       from the navigation to the typewriter's view to the first frame painted with the
//             Manuscript tab's counted total reading 200,000 words (the view is left for the
//             notes before each round, so every round mounts the tab and loads it afresh);
//   baseline  `query_objects` of the same parts, chapters and scenes through the page's bridge,
//             from the first call to the last answer.
// The report gives medians and their ratio; the goal is a ratio of at most 2.
import { startApp, testGlobal } from '../../tests/e2e/lib/harness.mjs';
import { median, ratioLine } from '../lib/figures.mjs';
import { PAINTED } from '../lib/painted.mjs';
import { createObjects } from '../lib/seed.mjs';

const RUNS = Number(process.env.TYPEWRITER_BENCH_RUNS ?? 9);
const GOAL_RATIO = 2;
const CHAPTERS = 20;
const SCENES = 500;
const WORDS_PER_SCENE = 400;
const TOTAL = SCENES * WORDS_PER_SCENE;
const VIEW = 'plugin-view:corvane.typewriter:surface';
const PREFIX = 'corvane.typewriter.';
const QUIET_MS = 500;
const SELECTION_KEY = 'corvane-test-host.matrix-selection';
const SELECTION = ['corvane.properties', 'corvane.search', 'corvane.whiteboard', 'corvane.views', 'corvane.work-models', 'corvane.editor-extensions', 'corvane.typewriter'];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A scene's text: 20 paragraphs of 20 words.
function sceneText(n) {
  const paragraph = Array.from({ length: 20 }, (_, i) => `word${(n + i) % 97}`).join(' ');
  const content = Array.from({ length: WORDS_PER_SCENE / 20 }, () => ({ type: 'paragraph', content: [{ type: 'text', text: paragraph }] }));
  return JSON.stringify({ type: 'doc', content });
}

const props = (manuscriptId, order) => JSON.stringify({ 'tw.manuscriptId': manuscriptId, order });

async function navigate(app, section) {
  await app.driver.executeScript(`window.dispatchEvent(new CustomEvent('corvane:core-settings-navigate', { detail: { section: arguments[0] } }))`, section);
}

async function tabOnce(app) {
  await navigate(app, 'notes');
  await app.driver.wait(() => app.driver.executeScript(`return document.querySelector('.tw-surface') === null`), 10_000);
  await sleep(QUIET_MS);
  const answer = await app.driver.executeAsyncScript(
    `${PAINTED}
     const [section, total, done] = arguments;
     const start = performance.now();
     const poll = settle(() => document.querySelector('.tw-total')?.dataset.words === String(total), () => start, done);
     window.dispatchEvent(new CustomEvent('corvane:core-settings-navigate', { detail: { section } }));
     poll();`,
    VIEW,
    TOTAL,
  );
  if (answer.error) {
    await app.screenshot('tab-error');
    throw new Error(`tab: ${answer.error}`);
  }
  return answer.ms;
}

async function queriesOnce(app) {
  const answer = await app.driver.executeAsyncScript(
    `const [global, types, done] = arguments;
     const start = performance.now();
     Promise.all(types.map(([type, limit]) => window[global].invoke('query_objects', { type, limit }))).then(
       (lists) => done({ ms: performance.now() - start, count: lists.reduce((sum, list) => sum + list.length, 0) }),
       (error) => done({ error: String(error?.message ?? error) }));`,
    testGlobal,
    [
      [`${PREFIX}part`, 1000],
      [`${PREFIX}chapter`, 2000],
      [`${PREFIX}scene`, 5000],
    ],
  );
  if (answer.error || answer.count !== CHAPTERS + SCENES) {
    throw new Error(`query_objects: ${answer.error ?? `${answer.count} objects`}`);
  }
  return answer.ms;
}

async function main() {
  const app = await startApp('typewriter-bench');
  try {
    // The typewriter is not on by default: switched on, then its view must exist before it is
    // shown, so the bench waits until its types are installed.
    await app.driver.wait(() => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 20_000);
    await app.driver.executeScript(`localStorage.setItem(arguments[0], arguments[1])`, SELECTION_KEY, JSON.stringify(SELECTION));
    await app.driver.navigate().refresh();
    await app.driver.wait(() => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 20_000);
    await app.driver.wait(
      () => app.driver.executeAsyncScript(`const done = arguments[1]; window[arguments[0]].invoke('list_types', {}).then((types) => done(types.some((t) => t.name === 'corvane.typewriter.scene')), () => done(false));`, testGlobal),
      30_000,
      'the typewriter types were not installed',
    );
    const [manuscriptId] = await createObjects(app, [{ type: `${PREFIX}manuscript`, title: 'Bench manuscript', props: '{}' }]);
    const chapters = await createObjects(
      app,
      Array.from({ length: CHAPTERS }, (_, i) => ({ type: `${PREFIX}chapter`, title: `Chapter ${i + 1}`, parentId: manuscriptId, props: props(manuscriptId, (i + 1) * 100) })),
    );
    const seedStart = Date.now();
    await createObjects(
      app,
      Array.from({ length: SCENES }, (_, i) => ({
        type: `${PREFIX}scene`,
        title: `Scene ${i + 1}`,
        parentId: chapters[i % CHAPTERS],
        content: sceneText(i),
        props: props(manuscriptId, (Math.floor(i / CHAPTERS) + 1) * 100),
      })),
    );
    const seedSeconds = (Date.now() - seedStart) / 1000;
    const tab = [];
    const queries = [];
    for (let run = 0; run <= RUNS; run += 1) {
      const shown = await tabOnce(app);
      await sleep(QUIET_MS);
      const queried = await queriesOnce(app);
      if (run > 0) {
        tab.push(shown);
        queries.push(queried);
      }
    }
    await app.screenshot('manuscript-tab');
    console.log(`typewriter bench: ${RUNS} runs; seeded ${SCENES} scenes (${TOTAL} words) in ${seedSeconds.toFixed(1)} s`);
    const line = ratioLine('Manuscript tab to counted total (median)', 42, { name: 'tab', ms: median(tab) }, { name: 'query_objects', ms: median(queries) });
    console.log(`${line}   ${median(tab) / median(queries) <= GOAL_RATIO ? 'within' : 'over'} the goal of <= ${GOAL_RATIO}`);
  } finally {
    await app.stop();
    app.home.remove();
  }
}

main().catch((error) => {
  console.error(`typewriter bench: ${error.stack ?? error}`);
  process.exit(1);
});
