// Sidebar tree benchmark on the real window (run through bench/sidebar/run.sh).
//
// Measures in the page, first in a small workspace (50 objects: 2 folders, one holding 10 notes,
// the other 38) and then, after the same app has been grown to 5,000 objects in 200 folders (one
// folder holding 500 notes):
//   listing  from the mark the shell sets as soon as `list_objects` has answered to the first
//            frame painted with the tree built from that answer. A reload is started by the page's
//            workspace-changed event; before each, a folder in view is renamed through the bridge
//            (the page is not told), so the new title in its row shows the tree of the new answer;
//   expand   from the click on a folder's toggle to the first frame painted with its children's
//            rows (the small workspace's folder of 10, the large one's folder of 500).
// "Painted" is the end of the second animation frame after the rows are in the DOM. The small
// workspace is the baseline: the report gives medians, their ratios and the goal of 150 ms.
import { startApp } from '../../tests/e2e/lib/harness.mjs';
import { median, ratioLine } from '../lib/figures.mjs';
import { PAINTED } from '../lib/painted.mjs';
import { createObjects } from '../lib/seed.mjs';

const RUNS = Number(process.env.SIDEBAR_BENCH_RUNS ?? 9);
const GOAL_MS = 150;
const LARGE = { objects: 5_000, folders: 200, bigFolder: 500 };
const SMALL = { folders: [10, 38] };
// Creates the objects `specs` ({type, title, parent: an index into `parentIds` or null}) and
// answers their ids in order.
function seed(app, specs, parentIds = []) {
  return createObjects(
    app,
    specs.map((spec) => ({
      type: spec.type,
      title: spec.title,
      props: '{}',
      ...(spec.parent === null ? {} : { parentId: parentIds[spec.parent] }),
    })),
  );
}

// Folders, then the notes inside them (parent = index of the folder).
async function seedFolders(app, folders, notes) {
  const folderIds = await seed(app, folders);
  const noteIds = await seed(app, notes, folderIds);
  return { folderIds, noteIds };
}

// The small workspace: two folders holding 10 and 38 notes.
function smallSpecs() {
  const folders = SMALL.folders.map((_, f) => ({ type: 'folder', title: `Small folder ${f + 1}`, parent: null }));
  const notes = SMALL.folders.flatMap((count, f) => Array.from({ length: count }, (_, i) => ({ type: 'note', title: `Small note ${f + 1}.${i + 1}`, parent: f })));
  return { folders, notes };
}

// What grows a workspace of `existing` objects into the large one: the new folders (the first
// holds 500 notes) and the remaining notes spread over the other new folders.
function largeSpecs(existing) {
  const newFolders = LARGE.folders - SMALL.folders.length;
  const folders = Array.from({ length: newFolders }, (_, f) => ({ type: 'folder', title: `Folder ${String(f + 1).padStart(3, '0')}`, parent: null }));
  const notes = Array.from({ length: LARGE.bigFolder }, (_, i) => ({ type: 'note', title: `Big folder note ${i + 1}`, parent: 0 }));
  const rest = LARGE.objects - existing - newFolders - LARGE.bigFolder;
  for (let i = 0; i < rest; i += 1) {
    const folder = 1 + (i % (newFolders - 1));
    notes.push({ type: 'note', title: `Note ${i + 1} in folder ${folder + 1}`, parent: folder });
  }
  return { folders, notes };
}


// One listing: the folder `id` is renamed in the back end, the page reloads its lists, and the
// time from the listed mark to the painted row with the new title is answered.
async function listingOnce(app, id, title) {
  const renamed = await app.invoke('update_object', { id, title });
  if (!renamed.ok) {
    throw new Error(`update_object failed: ${renamed.error}`);
  }
  const answer = await app.driver.executeAsyncScript(
    `${PAINTED}
     const [id, title, done] = arguments;
     performance.clearMarks('corvane-objects-listed');
     const mark = () => performance.getEntriesByName('corvane-objects-listed', 'mark').at(-1)?.startTime ?? null;
     const shown = () => mark() !== null
       && document.querySelector('li.core-object-tree-row[data-object-id="' + id + '"] .core-object-row-title')?.textContent === title;
     const poll = settle(shown, mark, done);
     window.dispatchEvent(new CustomEvent('corvane:workspace-changed'));
     poll();`,
    id,
    title,
  );
  if (answer.error) {
    throw new Error(`listing: ${answer.error}`);
  }
  return answer.ms;
}

// One expansion of folder `id` from its toggle's click to its first child rows painted; collapses
// it again afterwards (not timed).
async function expandOnce(app, id, childIds) {
  const answer = await app.driver.executeAsyncScript(
    `${PAINTED}
     const [id, childIds, done] = arguments;
     const toggle = document.querySelector('li.core-object-tree-row[data-object-id="' + id + '"] button.core-tree-toggle');
     if (toggle === null) { done({ error: 'no toggle' }); return; }
     const children = new Set(childIds);
     const anyChild = () => [...document.querySelectorAll('li.core-object-tree-row')].some((li) => children.has(li.dataset.objectId));
     if (anyChild()) { done({ error: 'the folder is expanded already' }); return; }
     const start = performance.now();
     const poll = settle(anyChild, () => start, done);
     toggle.click();
     poll();`,
    id,
    childIds,
  );
  if (answer.error) {
    throw new Error(`expand: ${answer.error}`);
  }
  const collapsed = await app.driver.executeAsyncScript(
    `${PAINTED}
     const [id, childIds, done] = arguments;
     const children = new Set(childIds);
     const noChild = () => ![...document.querySelectorAll('li.core-object-tree-row')].some((li) => children.has(li.dataset.objectId));
     const poll = settle(noChild, () => 0, done);
     document.querySelector('li.core-object-tree-row[data-object-id="' + id + '"] button.core-tree-toggle').click();
     poll();`,
    id,
    childIds,
  );
  if (collapsed.error) {
    throw new Error(`collapse: ${collapsed.error}`);
  }
  return answer.ms;
}

// Runs both measures RUNS times after one unmeasured round.
async function measure(app, { renameId, folderId, childIds, label }) {
  const listing = [];
  const expand = [];
  for (let run = 0; run <= RUNS; run += 1) {
    const listed = await listingOnce(app, renameId, `${label} renamed ${run}`);
    const expanded = await expandOnce(app, folderId, childIds);
    if (run > 0) {
      listing.push(listed);
      expand.push(expanded);
    }
  }
  return { listing, expand };
}

async function treeRowCount(app) {
  return app.driver.executeScript(`return document.querySelectorAll('li.core-object-tree-row').length`);
}

function line(label, large, small) {
  return ratioLine(label, 42, { name: 'large', ms: large }, { name: 'small', ms: small });
}

async function main() {
  const app = await startApp('sidebar-bench');
  try {
    // Manual mode and nothing expanded: the start-up's open note expands nothing, and every
    // expansion below is the benchmark's own.
    await app.driver.executeScript(`localStorage.setItem('corvane-core-sidebar-tree-mode', 'manual'); localStorage.setItem('corvane-core-expanded', '[]');`);

    const small = smallSpecs();
    const smallIds = await seedFolders(app, small.folders, small.notes);
    const smallCount = small.folders.length + small.notes.length;
    await app.driver.navigate().refresh();
    await app.driver.wait(async () => (await treeRowCount(app)) >= SMALL.folders.length, 20_000, 'the small tree did not show');
    const [smallFirst, smallSecond] = smallIds.folderIds;
    const inFirst = (ids, specs) => ids.filter((_, i) => specs[i].parent === 0);
    const baseline = await measure(app, { renameId: smallSecond, folderId: smallFirst, childIds: inFirst(smallIds.noteIds, small.notes), label: 'Small folder 2' });

    const large = largeSpecs(smallCount);
    const seedStart = Date.now();
    const largeIds = await seedFolders(app, large.folders, large.notes);
    const seedSeconds = (Date.now() - seedStart) / 1000;
    const seeded = large.folders.length + large.notes.length;
    const listed = await app.invoke('list_objects', { limit: LARGE.objects + 10, offset: 0 });
    if (!listed.ok || listed.value.length !== LARGE.objects) {
      throw new Error(`the large workspace lists ${listed.ok ? listed.value.length : listed.error} objects, not ${LARGE.objects}`);
    }
    // The folder of 500 is the first new folder, in view below the two small ones.
    const bigFolder = largeIds.folderIds[0];
    const measured = await measure(app, { renameId: smallSecond, folderId: bigFolder, childIds: inFirst(largeIds.noteIds, large.notes), label: 'Second small folder' });
    const rendered = await treeRowCount(app);
    await app.driver.executeScript(`document.querySelector('li.core-object-tree-row[data-object-id="' + arguments[0] + '"] button.core-tree-toggle').click()`, bigFolder);
    await app.driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))');
    await app.screenshot('large-expanded');

    console.log(
      `sidebar bench: ${RUNS} runs per measure; seeded ${seeded} objects in ${seedSeconds.toFixed(1)} s; ` +
        `${rendered} tree rows in the DOM for ${LARGE.objects} objects`,
    );
    console.log(`large: ${LARGE.objects} objects in ${LARGE.folders} folders, expanding a folder of ${LARGE.bigFolder}; small: ${smallCount} objects in ${SMALL.folders.length} folders, expanding a folder of ${SMALL.folders[0]}`);
    const results = [
      ['listed to tree painted (median)', median(measured.listing), median(baseline.listing)],
      ['expand click to children painted (median)', median(measured.expand), median(baseline.expand)],
    ];
    for (const [label, big, base] of results) {
      console.log(line(label, big, base));
    }
    for (const [label, big] of results) {
      console.log(`${label.replace(' (median)', '')} at ${LARGE.objects} objects: ${big.toFixed(2)} ms — ${big < GOAL_MS ? 'within' : 'over'} the goal of under ${GOAL_MS} ms`);
    }
  } finally {
    await app.stop();
    app.home.remove();
  }
}

main().catch((error) => {
  console.error(`sidebar bench: ${error.stack ?? error}`);
  process.exit(1);
});
