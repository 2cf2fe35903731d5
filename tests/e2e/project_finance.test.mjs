// A project's Finance tab in the real window: the budget is set, a paid cost and a billable time
// entry are added, an allocation is planned, the alerts show, and the records are exported to CSV
// and XLSX; the workbook, read back by `preview_tabular` from its linked folder, holds the CSV
// export's rows. Screenshots land in build/e2e-artifacts.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startApp, waitFor } from './lib/harness.mjs';
import { chooseBuiltins, surfaceHelpers } from './lib/surfaces.mjs';

const SELECTION = ['corvane.properties', 'corvane.work-models', 'corvane.views', 'corvane.finance'];
const TAB = '.core-finance';

let app;

before(async () => {
  app = await startApp('project-finance');
  await chooseBuiltins(app, SELECTION);
});

after(async () => {
  await app?.stop();
  app?.home.remove();
});

const { call, shot, setField, textOf } = surfaceHelpers(() => app);
const texts = (selector) => app.run(`done([...document.querySelectorAll(arguments[0])].map((node) => node.textContent));`, selector);
const notice = () => textOf('.core-finance-notice');
// Sets a field until it holds the value a frame later: the tab redraws after each write, and a
// value typed into a form while that redraw lands can be dropped.
const fill = (selector, value) =>
  waitFor(
    async () => {
      await setField(selector, value);
      await app.run(`requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
      return (await app.run(`done(document.querySelector(arguments[0]).value);`, selector)) === value;
    },
    10_000,
    `${selector} did not keep ${value}`,
  );
const clickIn = (scope, label) =>
  app.run(
    `const button = [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent === arguments[1]);
     button?.click();
     done(button !== undefined);`,
    scope,
    label,
  );

// Types into a budget field once and leaves it, which saves it. The window may not have the
// focus under Xvfb, so leaving is sent as the event the page listens to.
async function setBudget(field, value) {
  const selector = `${TAB} input[name="${field}"]`;
  await setField(selector, value);
  await app.run(`document.querySelector(arguments[0]).dispatchEvent(new FocusEvent('focusout', { bubbles: true })); done();`, selector);
}

// A minimal CSV reader for the export: quoted cells with doubled quotes, LF rows.
function parseCsv(text) {
  const rows = [];
  let row = [];
  let cell = '';
  let quoted = false;
  for (let index = 0; index < text.length; index += 1) {
    const char = text[index];
    if (quoted) {
      if (char === '"' && text[index + 1] === '"') {
        cell += '"';
        index += 1;
      } else if (char === '"') {
        quoted = false;
      } else {
        cell += char;
      }
    } else if (char === '"') {
      quoted = true;
    } else if (char === ',') {
      row.push(cell);
      cell = '';
    } else if (char === '\n') {
      row.push(cell);
      rows.push(row);
      row = [];
      cell = '';
    } else {
      cell += char;
    }
  }
  return rows;
}

test('the Finance tab keeps a budget, entries and a schedule, raises its alerts and exports CSV and XLSX', async () => {
  const project = await call('create_object', { type: 'project', title: 'Apollo', props: '{"statusSet":"simple"}' });

  // The page learns of the project from the workspace-changed event; right after a start it may not
  // listen yet: click the row (or tell the page again), then the tab, until the Finance tab shows.
  await waitFor(
    async () =>
      app.run(
        `if (document.querySelector(arguments[0]) !== null) { done(true); return; }
         const tab = [...document.querySelectorAll('.core-object-tab')].find((button) => button.textContent === 'Finance');
         if (tab !== undefined && document.querySelector('.core-title-input')?.value === 'Apollo') { tab.click(); }
         else {
           const row = [...document.querySelectorAll('button.core-object-row')].find((button) => button.textContent.includes('Apollo'));
           if (row === undefined) { window.dispatchEvent(new CustomEvent('corvane:workspace-changed')); } else { row.click(); }
         }
         setTimeout(() => done(false), 200);`,
        TAB,
      ),
    30_000,
    'the Finance tab did not show',
  ).catch(async (error) => {
    await app.screenshot('no-finance-tab');
    throw error;
  });
  assert.match(await textOf(TAB), /No costs, income or time recorded yet\./);
  assert.match(await textOf(TAB), /No financial or time entries for this project yet\./);
  // With nothing stored and no entries, the base currency is the region's, and a new entry starts
  // as a planned one-off cost in it.
  const shownBase = await app.run(`done(document.querySelector(arguments[0]).value);`, `${TAB} input[name="baseCurrency"]`);
  assert.match(shownBase, /^[A-Z]{3}$/);
  await waitFor(async () => (await textOf('form[aria-label="New financial entry"] [data-field="kind"] [role="combobox"]')) === 'Cost', 10_000, 'the entry kind is not preset');
  assert.equal(await textOf('form[aria-label="New financial entry"] [data-field="recurrence"] [role="combobox"]'), 'None');
  assert.equal(await app.run(`done(document.querySelector(arguments[0]).value);`, 'form[aria-label="New financial entry"] input[aria-label="Currency"]'), shownBase);

  // Each field is saved when it is left; the second is typed at once, often while the first
  // one's save reloads the tab, and both are stored.
  await setBudget('baseCurrency', ' usd ');
  await setBudget('approvedBudget', '100');
  await waitFor(async () => {
    const props = JSON.parse((await call('get_object', { id: project.id })).props);
    return props.baseCurrency === 'usd' && props.approvedBudget === 100;
  }, 10_000, 'the budget was not saved').catch(async (error) => {
    throw new Error(`${error.message}: ${(await call('get_object', { id: project.id })).props} ${await textOf('.core-dashboard-message')}`);
  });
  // A reload that the save's own event starts may supersede the save's reload: the field shows the
  // stored value once the newest load is drawn.
  const budgetShown = () => app.run(`done(document.querySelector(arguments[0]).value);`, `${TAB} input[name="approvedBudget"]`);
  await waitFor(async () => (await budgetShown()) === '100', 10_000, 'the approved budget field does not show 100').catch(async (error) => {
    throw new Error(`${error.message}: it shows "${await budgetShown()}"`);
  });

  // A paid cost of 90 through the shared properties editor.
  await clickIn(`${TAB} form[aria-label="New financial entry"]`, 'Add entry');
  await waitFor(async () => (await textOf(`${TAB} .core-finance-field-error`)) === 'Title is required.', 10_000, 'no title error');
  await waitFor(async () => app.run(`done(document.querySelector('form[aria-label="New financial entry"] [data-field="amount"] input') !== null);`), 10_000, 'no amount field');
  await fill(`${TAB} input[name="entryTitle"]`, 'Hosting, March');
  await fill('form[aria-label="New financial entry"] [data-field="amount"] input', '90');
  await setField('form[aria-label="New financial entry"] [data-field="status"] [role="combobox"]', 'paid');
  await clickIn(`${TAB} form[aria-label="New financial entry"]`, 'Add entry');
  await waitFor(async () => (await notice()) === 'Entry added to project.', 10_000, 'the entry was not added');

  // Two billable hours at 50, costing 10 an hour.
  await fill(`${TAB} input[name="time-description"]`, 'Design review');
  await fill(`${TAB} input[name="time-person"]`, 'Ola');
  await fill(`${TAB} #time-date`, '2026-03-02');
  await fill(`${TAB} input[name="time-hours"]`, '2');
  await fill(`${TAB} input[name="time-billableRate"]`, '50');
  await fill(`${TAB} input[name="time-costRate"]`, '10');
  await clickIn(`${TAB} form[aria-label="New time entry"]`, 'Add time entry');
  await waitFor(async () => (await notice()) === 'Time entry added.', 10_000, 'the time entry was not added').catch(async (error) => {
    await shot('project-finance-no-time');
    throw new Error(`${error.message}: ${await textOf(TAB)} ${JSON.stringify(await call('query_objects', { parentId: project.id }))}`);
  });

  await fill(`${TAB} input[name="allocation-person"]`, 'Ola');
  await fill(`${TAB} input[name="allocation-week"]`, '2026-W12');
  await fill(`${TAB} input[name="allocation-hours"]`, '6');
  await clickIn(`${TAB} section[aria-label="Weekly capacity schedule"]`, 'Set allocation');
  await waitFor(async () => (await textOf(`${TAB} .core-finance-total`)) === '6h', 10_000, 'the allocation did not show');

  // Cost 90 + time 20 against a budget of 100 and revenue 100.
  await waitFor(async () => (await texts(`${TAB} .core-finance-alerts li`)).length === 3, 10_000, 'the alerts did not show').catch(async (error) => {
    await shot('project-finance-no-alerts');
    throw new Error(`${error.message}: ${await textOf('.core-finance-summary')}`);
  });
  assert.deepEqual(await texts(`${TAB} .core-finance-alerts li`), ['Budget threshold reached', 'Forecast exceeds the approved budget', 'Project margin is negative']);
  const metrics = await app.run(
    `done(Object.fromEntries([...document.querySelectorAll('.core-finance-metric')].map((m) => [m.dataset.metric, m.querySelector('strong').textContent.replace(/\\s/g, ' ')])));`,
  );
  assert.deepEqual(metrics, {
    actualCost: 'USD 90.00',
    actualIncome: 'USD 0.00',
    timeCost: 'USD 20.00',
    billableRevenue: 'USD 100.00',
    margin: '-USD 10.00',
    forecastAtCompletion: 'USD 110.00',
    budgetUsedPercent: '110%',
  });
  assert.deepEqual((await texts(`${TAB} .core-finance-entry strong`)).sort(), ['Design review', 'Hosting, March']);
  assert.equal(await textOf(`${TAB} section[aria-label="Entries"] h3`), 'Entries · 2');
  await shot('project-finance-tab');

  const exportAs = async (label) => {
    await app.run(`document.querySelector('.core-finance-more > button').click(); done();`);
    await waitFor(async () => clickIn('.core-finance-menu', label), 5_000, `no "${label}" item`);
    await waitFor(async () => (await notice())?.startsWith('Exported to ') === true, 10_000, `${label} did not finish`).catch(async (error) => {
      throw new Error(`${error.message}: ${await notice()}`);
    });
    return (await notice()).slice('Exported to '.length);
  };
  const csvPath = await exportAs('Export CSV');
  assert.equal(path.basename(csvPath), `finance-${project.id.slice(0, 8)}.csv`);
  const csv = readFileSync(csvPath, 'utf8');
  assert.equal(csv.includes('\r'), false);
  const csvRows = parseCsv(csv);
  assert.equal(csvRows[0].join(','), 'record_type,title,kind,amount,currency,date,category,vendor,recurrence,status,person,hours,billable_rate,cost_rate,description,billable');
  assert.deepEqual(
    csvRows.slice(1).map((row) => row.slice(0, 4)),
    [
      ['financial_entry', 'Hosting, March', 'cost', '90'],
      ['time_entry', 'Design review', '', ''],
    ],
  );

  await app.run(`document.querySelector('.core-finance-notice') && (document.querySelector('.core-finance-notice').textContent = ''); done();`);
  const xlsxPath = await exportAs('Export XLSX');
  assert.equal(path.basename(xlsxPath), `finance-${project.id.slice(0, 8)}.xlsx`);
  const folder = path.dirname(xlsxPath);
  mkdirSync(app.home.appData, { recursive: true });
  writeFileSync(path.join(app.home.appData, 'linked-folders.txt'), realpathSync(folder));
  const preview = await call('preview_tabular', { path: xlsxPath });
  assert.deepEqual(preview.headers, csvRows[0]);
  assert.equal(preview.total_rows, csvRows.length - 1);
  assert.deepEqual(preview.rows, csvRows.slice(1));
  await shot('project-finance-exported');
});
