// Project Calendar tab benchmark on the real window (run through bench/finance/run.sh).
//
// Two projects: "Busy" holds 500 local calendar events in the current month, "Quiet" holds 5.
// Each is opened in its Calendar tab and measured in turn: from the mark the tab sets when a
// load starts to the first frame painted with the month grid of that load. A sample renames
// the project's first event through the bridge (the page is not told), steps to the next month
// and back with "Next month" and "Previous month"; the step back loads the month again, and
// the new title in the grid shows the grid of that load. Calendar sharing stays off, so no
// outside calendar is asked. "Painted" is the end of the second animation frame after the
// grid is in the DOM. The report gives medians and their ratio; the goal is at most 2.
import { startApp, testGlobal } from '../../tests/e2e/lib/harness.mjs';
import { median, ratioLine } from '../lib/figures.mjs';
import { PAINTED } from '../lib/painted.mjs';
import { createObjects } from '../lib/seed.mjs';

const RUNS = Number(process.env.CALENDAR_BENCH_RUNS ?? 9);
const GOAL_RATIO = 2;
const SELECTION_KEY = 'corvane-test-host.matrix-selection';
const SELECTION = ['corvane.properties', 'corvane.work-models', 'corvane.views', 'corvane.planning', 'corvane.calendar'];
const BUSY_EVENTS = 500;
const QUIET_EVENTS = 5;
const QUIET_MS = 500;
const LOAD_MARK = 'corvane-calendar-load-started';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function monthDays() {
  const now = new Date();
  const pad = (value) => String(value).padStart(2, '0');
  const prefix = `${now.getFullYear()}-${pad(now.getMonth() + 1)}`;
  const last = new Date(now.getFullYear(), now.getMonth() + 1, 0).getDate();
  return Array.from({ length: last }, (_, index) => `${prefix}-${pad(index + 1)}`);
}

async function seedProject(app, title, count) {
  const [projectId] = await createObjects(app, [{ type: 'project', title, props: '{}' }]);
  const days = monthDays();
  // The renamed event is alone on the first day, so the grid always lists it; the others
  // spread over the rest of the month.
  const drafts = Array.from({ length: count }, (_, index) => {
    const day = index === 0 ? days[0] : days[1 + ((index - 1) % (days.length - 1))];
    const hour = String(8 + (index % 10)).padStart(2, '0');
    const timed = index % 3 !== 0;
    return {
      type: 'calendar_event',
      title: `Event ${index}`,
      props: JSON.stringify(
        timed
          ? { start: `${day}T${hour}:00`, end: `${day}T${hour}:45`, allDay: false, reminder: 'none' }
          : { start: day, end: day, allDay: true, reminder: 'none' },
      ),
      parentId: projectId,
    };
  });
  const [firstEvent] = await createObjects(app, drafts);
  return { projectId, firstEvent };
}

// Clicks the project's sidebar row, then its Calendar tab, until the grid shows its first event.
async function openCalendar(app, title, eventTitle) {
  await app.driver.wait(
    async () =>
      app.driver.executeScript(
        `const [title, eventTitle] = arguments;
         if ([...document.querySelectorAll('.core-calendar-event.is-local')].some((e) => e.textContent === eventTitle)) { return true; }
         const tab = [...document.querySelectorAll('.core-object-tab')].find((button) => button.textContent === 'Calendar');
         if (tab !== undefined && document.querySelector('.core-title-input')?.value === title) { tab.click(); return false; }
         const row = [...document.querySelectorAll('button.core-object-row')].find((button) => button.textContent.includes(title));
         if (row === undefined) { window.dispatchEvent(new CustomEvent('corvane:workspace-changed')); } else { row.click(); }
         return false;`,
        title,
        eventTitle,
      ),
    120_000,
    `the Calendar tab of ${title} did not show its events`,
  );
}

async function sampleOnce(app, eventId, title) {
  const renamed = await app.invoke('update_object', { id: eventId, title });
  if (!renamed.ok) {
    throw new Error(`update_object failed: ${renamed.error}`);
  }
  const away = await app.driver.executeAsyncScript(
    `const done = arguments[0];
     const before = document.querySelector('.core-calendar').dataset.calendarMonth;
     document.querySelector('.core-calendar-toolbar button[aria-label="Next month"]').click();
     const poll = () => document.querySelector('.core-calendar').dataset.calendarMonth !== before ? setTimeout(() => done(true), 100) : setTimeout(poll, 20);
     poll();`,
  );
  if (away !== true) {
    throw new Error('the month did not change');
  }
  await sleep(QUIET_MS);
  const answer = await app.driver.executeAsyncScript(
    `${PAINTED}
     const [title, markName, done] = arguments;
     performance.clearMarks(markName);
     const mark = () => performance.getEntriesByName(markName, 'mark').at(-1)?.startTime ?? null;
     const shown = () => [...document.querySelectorAll('.core-calendar-event.is-local')].some((element) => element.textContent === title);
     const poll = settle(() => mark() !== null && shown(), mark, done);
     document.querySelector('.core-calendar-toolbar button[aria-label="Previous month"]').click();
     poll();`,
    title,
    LOAD_MARK,
  );
  if (answer.error) {
    throw new Error(`calendar: ${answer.error}`);
  }
  return answer.ms;
}

async function measure(app, project, title, label) {
  await openCalendar(app, title, 'Event 0');
  const samples = [];
  for (let run = 0; run <= RUNS; run += 1) {
    const ms = await sampleOnce(app, project.firstEvent, `${label} renamed ${run}`);
    await sleep(QUIET_MS);
    if (run > 0) {
      samples.push(ms);
    }
  }
  await app.screenshot(`calendar-${label}`);
  return samples;
}

async function main() {
  const app = await startApp('finance-calendar-bench');
  try {
    await app.driver.executeScript(`localStorage.setItem(arguments[0], arguments[1]);`, SELECTION_KEY, JSON.stringify(SELECTION));
    await app.driver.navigate().refresh();
    await app.driver.wait(async () => app.driver.executeScript(`return typeof window[arguments[0]]?.invoke === 'function'`, testGlobal), 60_000, 'the page did not start');
    const busy = await seedProject(app, 'Busy', BUSY_EVENTS);
    const quiet = await seedProject(app, 'Quiet', QUIET_EVENTS);
    const large = median(await measure(app, busy, 'Busy', 'busy'));
    const small = median(await measure(app, quiet, 'Quiet', 'quiet'));
    console.log(`calendar tab bench: ${RUNS} runs; a month of ${BUSY_EVENTS} local events against one of ${QUIET_EVENTS}`);
    const line = ratioLine('month load to painted grid (median)', 40, { name: `${BUSY_EVENTS} events`, ms: large }, { name: `${QUIET_EVENTS} events`, ms: small });
    console.log(`${line}   ${large / small <= GOAL_RATIO ? 'within' : 'over'} the goal of <= ${GOAL_RATIO}`);
  } finally {
    await app.stop();
    app.home.remove();
  }
}

main().catch((error) => {
  console.error(`calendar tab bench: ${error.stack ?? error}`);
  process.exit(1);
});
