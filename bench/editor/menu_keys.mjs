// The keystroke with the slash and link menus (part of the editor benchmark), in the 5,000-line
// note, each against a baseline measured in the same run:
//   slash menu  keys that filter an open slash menu ("/" then "h" and Backspace in turn) against
//               the same keys in the same paragraph with the menu closed;
//   link menu   keys that filter an open link menu ("[[" then "P" and Backspace in turn) with
//               5,000 objects in the page's list, against the same keys with the menu closed;
//   pick        from the keydown of Enter on "/head" to the end of the next frame, in the
//               5,000-line note against the 50-line note; the goals are under 50 ms and within
//               1.2× the 50-line note.
// A keystroke with a menu open is judged on the mean as the plugin case is (the page clock ticks in
// whole milliseconds): under 16 ms of work, and within 1.2× the same keys with the menu closed.
// Each menu's keys start in a freshly loaded page, as the editor's own keystroke figures do: in
// WebKitGTK the frame after a key grows with the keys the page has taken in its life (typed
// anywhere, in the editor or in a bare editable element, about 5 ms more after 900 keys; a reload
// ends it), and the sections before this one type over a thousand keys.
import { median, ratioLine } from '../lib/figures.mjs';
import { createObjects } from '../lib/seed.mjs';

const OBJECTS = 5_000;
const PICKS = Number(process.env.EDITOR_BENCH_PICKS ?? 12);
const PICK_GOAL_MS = 50;
const KEY_GOAL_MS = 16;
// What a larger note may add to a pick, and an open menu to a keystroke.
const RATIO_GOAL = 1.2;
const WAIT_MS = 60_000;

const mean = (values) => values.reduce((sum, value) => sum + value, 0) / values.length;
const p90 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.9))];

// From a keydown (capture, before every handler) to the end of the next frame.
const PICK_PROBE = `
  const done = arguments[arguments.length - 1];
  window.addEventListener('keydown', (e) => {
    const down = e.timeStamp;
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => { window.__pickMs = performance.now() - down; };
      channel.port2.postMessage(0);
    });
  }, { capture: true, once: true });
  window.__pickMs = null;
  done();
`;

function report(label, menu, plain, names) {
  console.log(ratioLine(`${label} (mean)`, 34, { name: names[0], ms: mean(menu) }, { name: names[1], ms: mean(plain) }));
  console.log(ratioLine(`${label} (median)`, 34, { name: names[0], ms: median(menu) }, { name: names[1], ms: median(plain) }));
  console.log(ratioLine(`${label} (p90)`, 34, { name: names[0], ms: p90(menu) }, { name: names[1], ms: p90(plain) }));
  console.log(`goal: a keystroke with the menu open under ${KEY_GOAL_MS} ms (mean) — ${mean(menu) < KEY_GOAL_MS ? 'met' : 'missed'}`);
  const ratio = mean(menu) / mean(plain);
  console.log(`goal: a keystroke with the menu open within ${RATIO_GOAL}× closed (mean) — ${ratio <= RATIO_GOAL ? 'met' : 'missed'} (${ratio.toFixed(2)}×)`);
}

const menuRows = (app) => app.driver.executeScript(`return document.querySelectorAll('.core-slash-menu-row:not([hidden])').length`);

// The typed "/head" picked with Enter; answers the ms from keydown to the next frame's end.
async function timedPick(app) {
  await app.driver.actions().sendKeys(' /head').perform();
  await app.driver.wait(async () => (await menuRows(app)) === 3, WAIT_MS, 'the slash menu did not open on "/head"');
  await app.driver.executeAsyncScript(PICK_PROBE);
  await app.driver.actions().sendKeys('\uE007').perform();
  await app.driver.wait(async () => (await app.driver.executeScript('return window.__pickMs')) !== null, WAIT_MS, 'the pick did not finish');
  const ms = await app.driver.executeScript('return window.__pickMs');
  if ((await menuRows(app)) !== 0) {
    throw new Error('the menu stayed open after the pick');
  }
  return ms;
}

// `notes.openBig()` / `notes.openSmall()` open the two notes with the caret in a paragraph;
// `notes.keys(count, sequence)` types `count` keys cycling through `sequence` and answers their costs.
export async function menuKeystrokes(app, notes) {
  const picks = { big: [], small: [] };
  for (let run = 0; run <= PICKS; run += 1) {
    for (const [key, open] of [['big', notes.openBig], ['small', notes.openSmall]]) {
      await open();
      const ms = await timedPick(app);
      if (run > 0) {
        picks[key].push(ms);
      }
    }
  }
  if (process.env.EDITOR_BENCH_SHOW_PICKS) console.log(JSON.stringify(picks));
  const typed = await notes.markdown();
  if (!typed.includes('# ')) {
    throw new Error('the picks did not reach the markdown: the pick figures are void');
  }

  await notes.freshPage();
  await notes.openBig();
  await app.driver.actions().sendKeys(' ').perform();
  const plain = await notes.keys(notes.count, ['h', '\uE003']);
  await app.driver.actions().sendKeys(' /').perform();
  await app.driver.wait(async () => (await menuRows(app)) > 0, WAIT_MS, 'the slash menu did not open');
  const slash = await notes.keys(notes.count, ['h', '\uE003']);
  if ((await menuRows(app)) === 0) {
    throw new Error('the slash menu closed while filtering: the figures are void');
  }

  // In batches: one script creating all 5,000 one by one outlasts WebDriver's script time limit
  // on a loaded machine.
  const content = JSON.stringify({ type: 'doc', content: [{ type: 'paragraph' }] });
  await createObjects(app, Array.from({ length: OBJECTS }, (_, i) => ({ type: 'note', title: `Planet ${i}`, content, props: '{}' })));
  await notes.reload(OBJECTS);
  await notes.openBig();
  await app.driver.actions().sendKeys(' ').perform();
  const plainMany = await notes.keys(notes.count, ['P', '\uE003']);
  await app.driver.actions().sendKeys(' [[').perform();
  await app.driver.wait(async () => (await menuRows(app)) > 0, WAIT_MS, 'the link menu did not open');
  const link = await notes.keys(notes.count, ['P', '\uE003']);
  if ((await menuRows(app)) === 0) {
    const line = (await notes.markdown()).split('\n').find((l) => /\[\[(?!Wiki)/.test(l));
    throw new Error(`the link menu closed while filtering (the line reads ${JSON.stringify(line)}): the figures are void`);
  }
  await app.screenshot('link-menu-5000');

  console.log(`menus: ${picks.big.length} picks per note, ${slash.length} keys with the slash menu, ${link.length} with the link menu over ${OBJECTS} objects`);
  console.log(ratioLine('pick, Enter to next frame (mean)', 34, { name: '5000 lines', ms: mean(picks.big) }, { name: '50 lines', ms: mean(picks.small) }));
  console.log(ratioLine('pick, Enter to next frame (p90)', 34, { name: '5000 lines', ms: p90(picks.big) }, { name: '50 lines', ms: p90(picks.small) }));
  console.log(`pick at 5000 lines: ${mean(picks.big).toFixed(2)} ms (mean) — ${mean(picks.big) < PICK_GOAL_MS ? 'within' : 'over'} the goal of ${PICK_GOAL_MS} ms`);
  const pickRatio = median(picks.big) / median(picks.small);
  console.log(ratioLine('pick, Enter to next frame (median)', 34, { name: '5000 lines', ms: median(picks.big) }, { name: '50 lines', ms: median(picks.small) }));
  console.log(`pick at 5000 lines: ${pickRatio.toFixed(2)}× the 50-line note (median) — ${pickRatio <= RATIO_GOAL ? 'within' : 'over'} the goal of ${RATIO_GOAL}×`);
  report('keystroke, slash menu filtering', slash, plain, ['menu open', 'closed']);
  report(`keystroke, link menu (${OBJECTS} objects)`, link, plainMany, ['menu open', 'closed']);
}
