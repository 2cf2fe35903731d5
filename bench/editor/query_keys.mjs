// The keystroke with query blocks (part of the editor benchmark): the 5,000-line note with eight
// of its code blocks turned into live query blocks over seeded tasks, against the 50-line note,
// in the same run. A keystroke outside the blocks, and the save and workspace change it brings,
// must not draw them again, so the goal of 16 ms holds here as well; the report also says how
// often the blocks were drawn while typing (none is the aim).
import { median, ratioLine } from '../lib/figures.mjs';

export const QUERY_BLOCKS = 8;
const SELECTION_KEY = 'corvane-test-host.matrix-selection';
export const QUERY_TASKS = 200;
const KEYS = Number(process.env.EDITOR_BENCH_KEYS ?? 40);
const GOAL_MS = 16;
const DRAW_MS = 60_000;

const p90 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.9))];

// The note's first `QUERY_BLOCKS` javascript blocks become distinct task queries.
export function withQueries(markdown) {
  let n = 0;
  return markdown.replace(/```javascript\n(const value(\d+) = \d+;)\nconsole\.log\(value\d+\);\n```/g, (block, _line, id) => {
    if (n >= QUERY_BLOCKS) {
      return block;
    }
    n += 1;
    return `\`\`\`corvane\ntype: task\nstatus: open\nsort: due\nlimit: ${10 + Number(id)}\n\`\`\``;
  });
}

// Switches the queries built-in (and `more`) on beside those the page started with (it stores
// what it applied).
export async function selectQueries(app, more = []) {
  await app.driver.wait(async () => app.driver.executeScript(`return localStorage.getItem(arguments[0]) !== null`, SELECTION_KEY), 15_000, 'the page stored no built-in selection');
  await app.driver.executeScript(
    `const selection = JSON.parse(localStorage.getItem(arguments[0]));
     localStorage.setItem(arguments[0], JSON.stringify([...selection, 'corvane.queries', ...arguments[1]]));`,
    SELECTION_KEY,
    more,
  );
}

export function queryTasks(parentId) {
  return Array.from({ length: QUERY_TASKS }, (_, i) => ({
    type: 'task',
    parentId,
    title: `Bench task ${i}`,
    props: JSON.stringify({ status: i % 3 === 0 ? 'done' : 'open', due: `2026-0${1 + (i % 9)}-1${i % 10}` }),
  }));
}

// Counts the query blocks' result drawings from now on (a drawn result replaces the block's
// content element's children).
const WATCH = `
  const seen = (window.__queryDraws = { count: 0 });
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      if (record.target.classList?.contains('nq-content')) seen.count += 1;
    }
  });
  observer.observe(document.querySelector('.core-editor-content'), { subtree: true, childList: true });
  window.__queryDraws.stop = () => observer.disconnect();
`;

// `note.open()` opens the query note, `note.openSmall()` the baseline; `note.measure(count,
// inSmall)` places the caret in the open note's middle paragraph and answers the keystroke costs.
export async function queryKeystrokes(app, note) {
  const big = [];
  const small = [];
  let draws = 0;
  const rounds = 4;
  for (let round = 0; round < rounds; round += 1) {
    await note.open();
    await app.driver.wait(
      async () => (await app.driver.executeScript(`return document.querySelectorAll('.core-code-render.nq-ready').length`)) >= QUERY_BLOCKS,
      DRAW_MS,
      `the ${QUERY_BLOCKS} query blocks were not drawn`,
    );
    await app.driver.executeScript(WATCH);
    big.push(...(await note.measure(Math.ceil(KEYS / rounds), false)));
    // The save and the workspace change after the last key.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    draws += await app.driver.executeScript(`window.__queryDraws.stop(); return window.__queryDraws.count`);
    const notices = await app.driver.executeScript(`return document.querySelectorAll('.nq-notice').length`);
    if (notices > 0) {
      throw new Error(`${notices} query blocks showed the notice for more than ${QUERY_BLOCKS} blocks`);
    }
    await note.openSmall();
    small.push(...(await note.measure(Math.ceil(KEYS / rounds), true)));
  }
  await app.screenshot('query-note');
  console.log(`keystroke with ${QUERY_BLOCKS} query blocks in the large note, ${big.length} keys each; the blocks drew ${draws} times while typing`);
  console.log(ratioLine('keystroke cost, queries (median)', 34, { name: 'queries', ms: median(big) }, { name: 'small', ms: median(small) }));
  console.log(ratioLine('keystroke cost, queries (p90)', 34, { name: 'queries', ms: p90(big) }, { name: 'small', ms: p90(small) }));
  const worst = median(big);
  console.log(`keystroke with ${QUERY_BLOCKS} query blocks: ${worst.toFixed(2)} ms of work (median) — ${worst < GOAL_MS ? 'within' : 'over'} the goal of ${GOAL_MS} ms`);
}
