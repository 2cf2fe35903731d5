// The Timeline part of the planning benchmark (run from dashboard_bench.mjs in the same app run):
// the project page's Timeline tab over the same 2,000 dated tasks, from the mark the dashboard
// sets when a quiet reload starts to the first frame painted with the bars of that load. Before
// each sample the task of the first row (always drawn) is renamed through the bridge (the page is
// not told), so its new title in the chart shows the chart of the new load. Alternates with the
// caller's baseline, the same query_objects calls alone.
import { median, ratioLine } from '../lib/figures.mjs';

const GOAL_RATIO = 1.5;

// Clicks the project's Timeline tab until its chart shows bars.
async function openTimelineTab(app) {
  await app.driver.wait(
    async () =>
      app.driver.executeScript(
        `if (document.querySelector('.core-gantt-bar') !== null) { return true; }
         [...document.querySelectorAll('.core-object-tab')].find((button) => button.textContent === 'Timeline')?.click();
         return false;`,
      ),
    120_000,
    'the Timeline tab did not show its bars',
  );
}

// `reloadOnce(id, title)` renames the object, reloads quietly and answers the ms to the painted
// title; `baselineOnce()` answers { ms } for the query_objects calls alone; `runs` samples follow
// one warm-up; `quietMs` lets each reload's events settle.
export async function timelinePart(app, { runs, quietMs, reloadOnce, baselineOnce }) {
  await openTimelineTab(app);
  const taskId = await app.driver.executeScript(`return document.querySelector('[data-timeline-row]')?.dataset.timelineRow ?? null;`);
  if (taskId === null) {
    throw new Error('timeline: no row to rename');
  }
  const timeline = [];
  const baseline = [];
  for (let run = 0; run <= runs; run += 1) {
    const painted = await reloadOnce(taskId, `Task renamed ${run}`);
    await new Promise((resolve) => setTimeout(resolve, quietMs));
    const alone = await baselineOnce();
    await new Promise((resolve) => setTimeout(resolve, quietMs));
    if (run > 0) {
      timeline.push(painted);
      baseline.push(alone.ms);
    }
  }
  await app.screenshot('timeline');
  const large = median(timeline);
  const small = median(baseline);
  const line = ratioLine('load to painted timeline bars (median)', 42, { name: 'timeline', ms: large }, { name: 'query_objects alone', ms: small });
  console.log(`${line}   ${large / small <= GOAL_RATIO ? 'within' : 'over'} the goal of <= ${GOAL_RATIO}`);
}
