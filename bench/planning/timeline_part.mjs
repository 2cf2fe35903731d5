// The Timeline part of the planning benchmark (run from dashboard_bench.mjs in the same app run):
// the project page's Timeline tab over the same 2,000 dated tasks, from the mark the dashboard
// sets when a quiet reload starts to the first frame painted with the bars of that load. Before
// each sample one task is renamed through the bridge (the page is not told), so its new title in
// the chart shows the chart of the new load (the task of the first row, which is always drawn). Alternates with the caller's baseline, the same
// query_objects calls alone.
import { median, ratioLine } from '../lib/figures.mjs';
import { PAINTED } from '../lib/painted.mjs';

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

async function timelineOnce(app, taskId, title) {
  const renamed = await app.invoke('update_object', { id: taskId, title });
  if (!renamed.ok) {
    throw new Error(`update_object failed: ${renamed.error}`);
  }
  const answer = await app.driver.executeAsyncScript(
    `${PAINTED}
     const [title, done] = arguments;
     performance.clearMarks('corvane-dashboard-load-started');
     const mark = () => performance.getEntriesByName('corvane-dashboard-load-started', 'mark').at(-1)?.startTime ?? null;
     const shown = () => [...document.querySelectorAll('.core-gantt-bar-title')].some((bar) => bar.textContent === title);
     const poll = settle(() => mark() !== null && shown(), mark, done);
     window.dispatchEvent(new CustomEvent('corvane:workspace-changed'));
     poll();`,
    title,
  );
  if (answer.error) {
    throw new Error(`timeline: ${answer.error}`);
  }
  return answer.ms;
}

// `baselineOnce(app)` answers { ms } for the query_objects calls alone; `runs` samples follow one
// warm-up; `quietMs` lets each reload's events settle.
export async function timelinePart(app, { runs, quietMs, baselineOnce }) {
  await openTimelineTab(app);
  const taskId = await app.driver.executeScript(`return document.querySelector('[data-timeline-row]')?.dataset.timelineRow ?? null;`);
  if (taskId === null) {
    throw new Error('timeline: no row to rename');
  }
  const timeline = [];
  const baseline = [];
  for (let run = 0; run <= runs; run += 1) {
    const painted = await timelineOnce(app, taskId, `Task renamed ${run}`);
    await new Promise((resolve) => setTimeout(resolve, quietMs));
    const alone = await baselineOnce(app);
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
