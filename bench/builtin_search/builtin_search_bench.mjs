// Search surface benchmark on the real window (run through bench/builtin_search/run.sh).
//
// Workspaces: 50 notes (the baseline), then the same app grown to 5,000; every title holds WORD,
// so a search lists every note. Measured in the page, per workspace and run:
//   listing  from the mark the surface sets when the search's answer is in hand to the second
//            animation frame after the list shows the count and its first row (also given up
//            to the moment the list is in the document, which frame timing does not blur);
//   search   from the click on "Search" to that same frame (the query through the plugin's data
//            interface included).
// The list is cleared between runs by searching for a word no note holds.
import { startApp, testGlobal } from '../../tests/e2e/lib/harness.mjs';
import { median, ratioLine } from '../lib/figures.mjs';
import { createObjects } from '../lib/seed.mjs';

const RUNS = Number(process.env.BUILTIN_SEARCH_BENCH_RUNS ?? 9);
const GOAL_RATIO = 2;
const SMALL = 50;
const LARGE = 5_000;
const WORD = 'ledger';
const ABSENT = 'zzzqqq';
const LISTED_MARK = 'corvane-builtin-search-listed';
const SURFACE = 'article[data-plugin-surface="corvane.search"]';

function seed(app, from, to) {
  const drafts = Array.from({ length: to - from }, (_, offset) => ({ type: 'note', title: `Ledger entry ${from + offset + 1}`, props: '{}' }));
  return createObjects(app, drafts);
}

// Reloads the page and opens the Search surface, sending the navigation event until it shows.
async function openSurface(app) {
  await app.driver.navigate().refresh();
  await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 20_000);
  await app.driver.wait(
    async () =>
      app.driver.executeScript(
        `if (document.querySelector(arguments[0])) { return true; }
         window.dispatchEvent(new CustomEvent('corvane:core-settings-navigate', { detail: { section: 'plugin-view:corvane.search:surface' } }));
         return false;`,
        SURFACE,
      ),
    20_000,
    'the Search surface did not show',
  );
}

// Searches for `word` and times it until the list of `count` results is painted.
async function searchPainted(app, word, count) {
  const answer = await app.driver.executeAsyncScript(
    `const [surface, word, count, mark, done] = arguments;
     const root = document.querySelector(surface);
     const field = root.querySelector('input');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, word);
     field.dispatchEvent(new Event('input', { bubbles: true }));
     const heading = 'Results · ' + count;
     const deadline = performance.now() + 30000;
     const shown = () => root.querySelector('h3')?.textContent === heading && (count === 0 || root.querySelector('.builtin-surface-results li') !== null);
     // The moment the list is in the document, before any frame is painted.
     let inDocument = null;
     const observer = new MutationObserver(() => {
       if (inDocument === null && shown()) {
         inDocument = performance.now();
       }
     });
     observer.observe(root, { childList: true, subtree: true, characterData: true });
     const look = (clicked) => {
       if (inDocument !== null) {
         observer.disconnect();
         requestAnimationFrame(() => requestAnimationFrame(() => {
           const painted = performance.now();
           const listed = performance.getEntriesByName(mark, 'mark').filter((m) => m.startTime >= clicked).at(-1)?.startTime;
           done({
             search: painted - clicked,
             listing: listed === undefined ? null : painted - listed,
             rendering: listed === undefined ? null : inDocument - listed,
             rows: root.querySelectorAll('.builtin-surface-results li').length,
           });
         }));
       } else if (performance.now() > deadline) {
         observer.disconnect();
         done({ error: 'no list of ' + count + ' painted' });
       } else {
         setTimeout(() => look(clicked), 0);
       }
     };
     // The field's new value reaches the surface with the next render.
     requestAnimationFrame(() => {
       const button = [...root.querySelectorAll('button')].find((b) => b.textContent === 'Search');
       const clicked = performance.now();
       button.click();
       look(clicked);
     });`,
    SURFACE,
    word,
    count,
    LISTED_MARK,
  );
  if (answer.error) {
    throw new Error(answer.error);
  }
  return answer;
}

async function measure(app, notes) {
  const result = { listing: [], rendering: [], search: [], rows: 0 };
  for (let run = 0; run <= RUNS; run += 1) {
    await searchPainted(app, ABSENT, 0);
    const { listing, rendering, search, rows } = await searchPainted(app, WORD, notes);
    if (listing === null) {
      throw new Error('the surface set no mark for the answer');
    }
    if (run > 0) {
      result.listing.push(listing);
      result.rendering.push(rendering);
      result.search.push(search);
      result.rows = rows;
    }
  }
  return result;
}

async function main() {
  const app = await startApp('builtin-search-bench');
  try {
    await seed(app, 0, SMALL);
    await openSurface(app);
    const baseline = await measure(app, SMALL);
    await seed(app, SMALL, LARGE);
    await openSurface(app);
    const large = await measure(app, LARGE);
    await app.screenshot('large');

    console.log(`builtin search bench: ${RUNS} runs per measure; rows drawn: ${large.rows} of ${LARGE}, ${baseline.rows} of ${SMALL}`);
    const listing = [median(large.listing), median(baseline.listing)];
    const search = [median(large.search), median(baseline.search)];
    const rendering = [median(large.rendering), median(baseline.rendering)];
    console.log(ratioLine('answer to list in the document (median)', 40, { name: 'large', ms: rendering[0] }, { name: 'small', ms: rendering[1] }));
    console.log(ratioLine('answer to list painted (median)', 40, { name: 'large', ms: listing[0] }, { name: 'small', ms: listing[1] }));
    console.log(ratioLine('click to list painted (median)', 40, { name: 'large', ms: search[0] }, { name: 'small', ms: search[1] }));
    const ratio = listing[0] / listing[1];
    console.log(`listing ${LARGE} results against ${SMALL}: ratio ${ratio.toFixed(2)} — ${ratio <= GOAL_RATIO ? 'within' : 'over'} ${GOAL_RATIO}×`);
  } finally {
    await app.stop();
    app.home.remove();
  }
}

main().catch((error) => {
  console.error(`builtin search bench: ${error.stack ?? error}`);
  process.exitCode = 1;
});
