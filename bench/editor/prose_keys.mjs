// The keystroke in a prose scene (part of the editor benchmark): the 5,000-line note's text as a
// typewriter scene, so its prose profile applies ("-" lines as paragraphs, page rules, the
// scene's font), against the 50-line note, in the same run; then the same with Focus mode on.
// The goal of 16 ms a keystroke holds here as well, and in focus mode a keystroke in the scene
// stays within 1.2× the small note's.
import { median, ratioLine } from '../lib/figures.mjs';

export const SCENE_TYPE = 'corvane.typewriter.scene';
const KEYS = Number(process.env.EDITOR_BENCH_KEYS ?? 40);
const GOAL_MS = 16;
const FOCUS_RATIO_GOAL = 1.2;

// `scene.open()` opens the scene, `scene.openSmall()` the baseline; `scene.measure(count,
// inSmall)` places the caret in the open note's middle paragraph and answers the keystroke costs.
export async function proseKeystrokes(app, scene) {
  const results = {};
  for (const focus of [false, true]) {
    const big = [];
    const small = [];
    const rounds = 4;
    for (let round = 0; round < rounds; round += 1) {
      await scene.open();
      const state = await app.driver.executeScript(
        `return { label: document.querySelector('.core-prose-label')?.textContent ?? null,
                  rules: document.querySelectorAll('.core-page-rule').length,
                  focus: document.querySelector('.core-focus-action')?.getAttribute('aria-pressed') === 'true' };`,
      );
      if (state.label === null && !state.focus) {
        throw new Error('the scene opened without its prose profile: the figures would be void');
      }
      if (state.focus !== focus) {
        await app.driver.executeScript(`document.querySelector('.core-focus-action').click()`);
      }
      big.push(...(await scene.measure(Math.ceil(KEYS / rounds), false)));
      // Focus mode hides the sidebar, whose rows open the notes.
      await focusOff(app);
      await scene.openSmall();
      small.push(...(await scene.measure(Math.ceil(KEYS / rounds), true)));
    }
    results[focus ? 'focus' : 'plain'] = { big, small };
  }
  await scene.open();
  await app.screenshot('prose-scene');
  for (const [name, { big, small }] of Object.entries(results)) {
    const label = `keystroke cost, scene${name === 'focus' ? ' in focus mode' : ''} (median)`;
    console.log(ratioLine(label, 34, { name: 'scene', ms: median(big) }, { name: 'small', ms: median(small) }));
    const worst = median(big);
    console.log(`keystroke in a 5,000-line scene${name === 'focus' ? ' in focus mode' : ''}: ${worst.toFixed(2)} ms of work (median) — ${worst < GOAL_MS ? 'within' : 'over'} the goal of ${GOAL_MS} ms`);
    if (name === 'focus') {
      const ratio = worst / median(small);
      console.log(`keystroke in focus mode: ${ratio.toFixed(2)}× the small note — ${ratio <= FOCUS_RATIO_GOAL ? 'within' : 'over'} the goal of ${FOCUS_RATIO_GOAL}×`);
    }
  }
  // Focus mode is left off for what follows.
  await focusOff(app);
}

async function focusOff(app) {
  if (await app.driver.executeScript(`return document.querySelector('.core-focus-action')?.getAttribute('aria-pressed') === 'true'`)) {
    await app.driver.executeScript(`document.querySelector('.core-focus-action').click()`);
  }
}
