// Editor benchmark on the real window (run through bench/editor/run.sh).
//
// Opens a 5,000-line note and a 50-line note made of the same mix of markdown in the notes
// section and measures, in the page:
//   open      from the click on the note's row to the first frame painted with its first line,
//             and on to the frame after which its last line is built;
//   keystroke from a keystroke's keydown timestamp to the end of its handling (input handlers and
//             the state update they start), and to the end of the next frame after it.
// The cost of a keystroke is its handling plus the work of the next frame (from that frame's
// animation-frame callback to a task posted from it); the wait for the display's next frame in
// between is not work and is left out of it, but shows in "to next frame".
// Keystrokes are real key events sent through WebDriver into a paragraph in the middle of each
// note. The two notes alternate so that the machine's slow moments fall on both; the 50-line note
// is the baseline, and the report gives medians, 90th percentiles and the ratios.
import { startApp, testGlobal, waitFor } from '../../tests/e2e/lib/harness.mjs';
import { median, ratioLine } from '../lib/figures.mjs';
import { menuKeystrokes } from './menu_keys.mjs';
import { pluginKeystrokes } from './plugin_keys.mjs';
import { diagramKeystrokes, withDiagrams } from './diagram_keys.mjs';
import { queryKeystrokes, queryTasks, selectQueries, withQueries } from './query_keys.mjs';
import { createObjects } from '../lib/seed.mjs';
import { runLongScript } from '../lib/long_script.mjs';
import { pasteCases } from './paste_cases.mjs';
import { proseKeystrokes, SCENE_TYPE } from './prose_keys.mjs';

const BIG_LINES = 5_000;
const SMALL_LINES = 50;
const OPEN_RUNS = Number(process.env.EDITOR_BENCH_OPENS ?? 7);
const KEY_RUNS = Number(process.env.EDITOR_BENCH_KEYS ?? 40);
const WARM_KEYS = 5;
// After a reload: time for the start-up's work that follows "app.ready" to end.
const SETTLE_MS = 2_000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// The goals of a keystroke in the large note: its work, and the time to the next frame, also
// against the small note's.
const GOAL_MS = 8;
const FRAME_GOAL_MS = 20;
const FRAME_RATIO_GOAL = 1.3;
// Opening the large note: to its first paint, against the small note's and in ms; and the most
// work a frame building the rest of it should take.
const OPEN_RATIO_GOAL = 2;
const OPEN_GOAL_MS = 300;
const SLICE_GOAL_MS = 8;

// Fifty lines of everyday markdown; `chunk` numbers them so every line is distinct, and the
// paragraph holding `anchor-<chunk>` is where keystrokes go.
function chunk(n) {
  return [
    `## Section ${n}`,
    `Paragraph anchor-${n} with **bold**, *italic*, ==marked== text and a [link](https://example.org/${n}).`,
    `A second paragraph that runs on for a while, as notes do, with \`code\` and a [[Wiki ${n}]] link.`,
    '',
    `- item one of ${n}`,
    `- item two with ~~struck~~ text`,
    `\t- nested item of ${n}`,
    `- [ ] open task ${n}`,
    `- [x] done task ${n}`,
    '',
    `1. first step ${n}`,
    '2. second step',
    '3. third step',
    '',
    `> a quoted line ${n}`,
    '> and another one',
    '',
    '```javascript',
    `const value${n} = ${n};`,
    `console.log(value${n});`,
    '```',
    '',
    '| name | value |',
    '| --- | --- |',
    `| row ${n} | ${n * 2} |`,
    '| other | __under__ |',
    '',
    `Closing words of section ${n} with a footnote[^${n}].`,
    '',
    `[^${n}]: The footnote of section ${n}, see https://example.org/${n}.`,
    '---',
    ...Array.from({ length: 18 }, (_, i) => `Line ${i + 1} of section ${n}: plain prose with a few words in it.`),
    '',
  ];
}

function note(lines) {
  const out = [];
  for (let n = 0; out.length < lines; n += 1) {
    out.push(...chunk(n));
  }
  out.length = lines;
  out.push(`last line of ${lines}`);
  return out.join('\n');
}

function lineDocument(markdown) {
  const content = markdown.split('\n').map((line) => (line === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text: line }] }));
  return JSON.stringify({ type: 'doc', content });
}

const p90 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.9))];

// Installed once in the page: keydown (capture, before any handler) takes the event's timestamp;
// the input event, once it has bubbled to the window, marks the end of the handlers, and a
// microtask later the end of the state update React flushes for it; the next animation frame
// and a task after it mark the frame as done.
const PROBE = `
  if (!window.__editorBench) {
    const bench = (window.__editorBench = { samples: [], pending: null });
    window.addEventListener('keydown', (e) => { bench.pending = { down: e.timeStamp }; }, true);
    window.addEventListener('input', () => {
      const p = bench.pending;
      if (p === null || p.input !== undefined) return;
      p.input = performance.now();
      queueMicrotask(() => {
        p.handled = performance.now();
        requestAnimationFrame(() => {
          p.raf = performance.now();
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            p.frame = performance.now();
            bench.samples.push(p);
          };
          channel.port2.postMessage(0);
        });
      });
    });
  }
  // Whether keydown timestamps share performance.now()'s clock (a high-resolution timestamp).
  window.__editorBench.clockOk = Math.abs(new Event('x').timeStamp - performance.now()) < 1000;
  window.__editorBench.samples = [];
  return window.__editorBench.clockOk;
`;

// Opens a note with a click on its row. Answers `first`, the ms to the end of the first frame
// painted with the note's first line in the editor; `built`, the ms until its last line is built
// and no block waits; and `frames`, the work of each frame in between (from its animation-frame
// callback to a zero timeout posted from it), the frames in which the rest of a long note is
// built. `firstByMessage` and `framesByMessage` read each frame's end from a message instead
// (see afterFrame), as the keystroke figures do. `longestWait` is the longest time between two
// frames in the same stretch, from an animation-frame loop of its own: a frame the page does
// not get at all is not in `frames`.
async function openNote(app, title, lastLine) {
  return runLongScript(
    app,
    `const [title, lastLine, done] = arguments;
     const rows = [...document.querySelectorAll('.core-object-row')];
     const row = rows.find((r) => r.querySelector('.core-object-row-title')?.textContent === title);
     if (row === undefined) {
       throw new Error('no sidebar row "' + title + '" among ' + rows.length + ': ' + rows.slice(0, 12).map((r) => r.textContent).join(' | '));
     }
     const start = performance.now();
     row.click();
     const region = () => document.querySelector('.core-editor-content');
     const open = () => document.querySelector('.core-notes-section .core-title-input')?.value === title;
     const shown = () => open() && (region()?.firstElementChild?.textContent ?? '') !== '';
     const built = () => {
       const r = region();
       let last = r?.lastElementChild ?? null;
       while (last !== null && last.classList.contains('core-editor-group')) last = last.lastElementChild;
       return open() && last !== null && last.textContent.includes(lastLine) && r.querySelector('[data-core-pending]') === null;
     };
     // The frame's callbacks are done once a task posted from its animation-frame callback runs:
     // the frame is painted. That task is a zero timeout. A message through a MessageChannel, read
     // as well (the frame's end as this benchmark read it before), reaches the page 1-3 ms later
     // in this engine even when nothing else runs, and the page's own due timers (the slices that
     // build a long note) run before it: its figure holds those slices, not only the frame.
     const afterFrame = (then) => requestAnimationFrame(() => {
       const at = performance.now();
       const ends = {};
       const both = () => { if (ends.timeout !== undefined && ends.message !== undefined) then(at, ends); };
       setTimeout(() => { ends.timeout = performance.now(); both(); }, 0);
       const channel = new MessageChannel();
       channel.port1.onmessage = () => { ends.message = performance.now(); both(); };
       channel.port2.postMessage(0);
     });
     const result = { first: null, firstByMessage: null, built: null, frames: [], framesByMessage: [], longestWait: 0 };
     const watch = (last) => requestAnimationFrame(() => {
       const now = performance.now();
       result.longestWait = Math.max(result.longestWait, now - last);
       if (result.built === null) watch(now);
     });
     const follow = () => afterFrame((raf, ends) => {
       if (result.first !== null) {
         result.frames.push(ends.timeout - raf);
         result.framesByMessage.push(ends.message - raf);
       }
       if (built()) {
         result.built = ends.timeout - start;
         result.first ??= result.built;
         result.firstByMessage ??= ends.message - start;
         done(result);
         return;
       }
       follow();
     });
     const look = () => {
       if (!shown()) { requestAnimationFrame(look); return; }
       afterFrame((raf, ends) => {
         result.first = ends.timeout - start;
         result.firstByMessage = ends.message - start;
         watch(performance.now());
         follow();
       });
     };
     look();`,
    title,
    lastLine,
  );
}

async function placeCaret(app, anchor) {
  await app.driver.executeAsyncScript(
    `const [anchor, done] = arguments;
     const region = document.querySelector('.core-editor-content');
     const w = document.createTreeWalker(region, NodeFilter.SHOW_TEXT);
     for (let n = w.nextNode(); n !== null; n = w.nextNode()) {
       const i = n.data.indexOf(anchor);
       if (i >= 0) {
         region.focus();
         n.parentElement.scrollIntoView({ block: 'center' });
         document.getSelection().collapse(n, i + anchor.length);
         requestAnimationFrame(() => done());
         return;
       }
     }
     throw new Error('no ' + anchor + ' in the editor');`,
    anchor,
  );
}

// Types `count` keys, cycling through `sequence`.
async function keystrokes(app, count, sequence = ['x']) {
  await app.driver.executeScript(PROBE);
  for (let i = 0; i < count; i += 1) {
    await app.driver.actions().sendKeys(sequence[i % sequence.length]).perform();
    // Let the frame finish before the next key, as a person's keys are far apart in frames.
    await app.driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))');
  }
  const samples = await app.driver.executeScript('return window.__editorBench.samples');
  return samples
    .filter((p) => p.frame !== undefined)
    .map((p) => ({ handled: p.handled - p.down, frame: p.frame - p.down, cost: p.handled - p.down + (p.frame - p.raf) }));
}

function line(label, big, small) {
  return ratioLine(label, 34, { name: `${BIG_LINES} lines`, ms: big }, { name: `${SMALL_LINES} lines`, ms: small });
}

async function main() {
  const app = await startApp('editor-bench');
  try {
    const notes = [
      { key: 'big', title: 'Bench · large note', markdown: note(BIG_LINES), lastLine: `last line of ${BIG_LINES}`, anchor: `anchor-${Math.floor(BIG_LINES / 100)}` },
      { key: 'small', title: 'Bench · small note', markdown: note(SMALL_LINES), lastLine: `last line of ${SMALL_LINES}`, anchor: 'anchor-0' },
      { key: 'other', title: 'Bench · elsewhere', markdown: 'another note', lastLine: 'another note' },
      { key: 'diagrams', title: 'Bench · diagrams', markdown: withDiagrams(note(BIG_LINES)), lastLine: `last line of ${BIG_LINES}`, anchor: `anchor-${Math.floor(BIG_LINES / 100)}` },
      { key: 'paste', title: 'Bench · paste target', markdown: note(SMALL_LINES), lastLine: `last line of ${SMALL_LINES}`, anchor: 'anchor-0' },
      { key: 'queries', title: 'Bench · queries', markdown: withQueries(note(BIG_LINES)), lastLine: `last line of ${BIG_LINES}`, anchor: `anchor-${Math.floor(BIG_LINES / 100)}` },
      { key: 'scene', title: 'Bench · scene', type: SCENE_TYPE, markdown: note(BIG_LINES), lastLine: `last line of ${BIG_LINES}`, anchor: `anchor-${Math.floor(BIG_LINES / 100)}` },
    ];
    // Tasks for the query blocks (made before the notes, which stay the newest rows), and the built-ins with the queries switched on.
    const taskType = await app.invoke('upsert_type', { name: 'task', schema: JSON.stringify({ fields: { status: { type: 'select' }, due: { type: 'date' } } }) });
    if (!taskType.ok) {
      throw new Error(`upsert_type failed: ${taskType.error}`);
    }
    // In a folder of their own, so that the sidebar's rows stay the notes'.
    const [taskFolder] = await createObjects(app, [{ type: 'folder', title: 'Bench · tasks', props: '{}' }]);
    await createObjects(app, queryTasks(taskFolder));
    await selectQueries(app, ['corvane.typewriter']);
    // The typewriter gives the scene its prose profile (it fills in the scene type's fields when it starts).
    const sceneType = await app.invoke('upsert_type', { name: SCENE_TYPE, schema: '{"fields":{}}' });
    if (!sceneType.ok) {
      throw new Error(`upsert_type failed: ${sceneType.error}`);
    }
    for (const n of notes) {
      const created = await app.invoke('create_object', { type: n.type ?? 'note', title: n.title, content: lineDocument(n.markdown) });
      if (!created.ok) {
        throw new Error(`create_object failed: ${created.error}`);
      }
    }
    await app.driver.navigate().refresh();
    await waitFor(
      async () => (await app.driver.executeScript(`return document.querySelectorAll('.core-object-row').length`)) >= notes.length,
      15_000,
      'the notes did not show in the sidebar',
    );
    const [big, small, other, diagrams, pasteTarget, queries, scene] = notes;

    const opens = { big: [], small: [] };
    const opensByMessage = { big: [], small: [] };
    const builds = { big: [], small: [] };
    const buildFrames = { big: [], small: [] };
    const buildFramesByMessage = { big: [], small: [] };
    const waits = { big: [], small: [] };
    for (let run = 0; run <= OPEN_RUNS; run += 1) {
      for (const n of [big, small]) {
        await openNote(app, other.title, other.lastLine);
        const opened = await openNote(app, n.title, n.lastLine);
        // The first round warms the page up and is not counted.
        if (run > 0) {
          opens[n.key].push(opened.first);
          opensByMessage[n.key].push(opened.firstByMessage);
          builds[n.key].push(opened.built);
          buildFrames[n.key].push(...opened.frames);
          buildFramesByMessage[n.key].push(...opened.framesByMessage);
          waits[n.key].push(opened.longestWait);
        }
      }
    }
    const markdownLength = await app.driver.executeScript(`return window[arguments[0]].editor.markdown()?.length ?? -1`, testGlobal);
    if (markdownLength !== small.markdown.length) {
      throw new Error(`the editor holds ${markdownLength} characters of markdown, the small note has ${small.markdown.length}`);
    }

    const keys = { big: [], small: [] };
    const rounds = 4;
    for (let round = 0; round < rounds; round += 1) {
      for (const n of [big, small]) {
        await openNote(app, n.title, n.lastLine);
        await placeCaret(app, n.anchor);
        await keystrokes(app, WARM_KEYS);
        keys[n.key].push(...(await keystrokes(app, Math.ceil(KEY_RUNS / rounds))));
      }
    }
    const clockOk = await app.driver.executeScript('return window.__editorBench.clockOk');
    const typed = await app.driver.executeScript(`return window[arguments[0]].editor.markdown()`, testGlobal);
    await app.screenshot('after-keys');

    console.log(`editor bench: ${OPEN_RUNS} opens and ${keys.big.length} keystrokes per note (keydown timestamps ${clockOk ? 'on the page clock' : 'NOT on the page clock: keystroke figures are unreliable'})`);
    console.log(line('open to first paint (median)', median(opens.big), median(opens.small)));
    console.log(line('open to first paint (p90)', p90(opens.big), p90(opens.small)));
    const openRatio = median(opens.big) / median(opens.small);
    console.log(
      `goal: open of ${BIG_LINES} lines within ${OPEN_RATIO_GOAL}× the ${SMALL_LINES}-line note and under ${OPEN_GOAL_MS} ms — ` +
        `${openRatio <= OPEN_RATIO_GOAL && median(opens.big) < OPEN_GOAL_MS ? 'met' : 'missed'}`,
    );
    console.log(line('open, frame end by message (median)', median(opensByMessage.big), median(opensByMessage.small)));
    console.log(line('open to fully built (median)', median(builds.big), median(builds.small)));
    if (buildFrames.big.length > 0) {
      const worstFrame = Math.max(...buildFrames.big);
      console.log(
        `frames building the rest of ${BIG_LINES} lines: ${buildFrames.big.length} over ${OPEN_RUNS} opens, work median ${median(buildFrames.big).toFixed(2)} ms, ` +
          `p90 ${p90(buildFrames.big).toFixed(2)} ms, max ${worstFrame.toFixed(2)} ms — median ${median(buildFrames.big) <= SLICE_GOAL_MS ? 'within' : 'over'} ${SLICE_GOAL_MS} ms`,
      );
      console.log(
        `the same frames, each one's end read from a message: work median ${median(buildFramesByMessage.big).toFixed(2)} ms, ` +
          `p90 ${p90(buildFramesByMessage.big).toFixed(2)} ms (the slices that run before the message count in it)`,
      );
      console.log(
        `longest wait for a frame while the rest of ${BIG_LINES} lines is built: median of the opens ${median(waits.big).toFixed(0)} ms, ` +
          `max ${Math.max(...waits.big).toFixed(0)} ms, over 200 ms in ${waits.big.filter((ms) => ms > 200).length} of ${waits.big.length} opens`,
      );
    }
    const handled = (list) => list.map((s) => s.handled);
    const frame = (list) => list.map((s) => s.frame);
    console.log(line('keystroke to handled (median)', median(handled(keys.big)), median(handled(keys.small))));
    console.log(line('keystroke to handled (p90)', p90(handled(keys.big)), p90(handled(keys.small))));
    console.log(line('keystroke to next frame (median)', median(frame(keys.big)), median(frame(keys.small))));
    console.log(line('keystroke to next frame (p90)', p90(frame(keys.big)), p90(frame(keys.small))));
    const cost = (list) => list.map((s) => s.cost);
    console.log(line('keystroke cost (median)', median(cost(keys.big)), median(cost(keys.small))));
    console.log(line('keystroke cost (p90)', p90(cost(keys.big)), p90(cost(keys.small))));
    // Figures for keys the editor never took would flatter it.
    if (!typed?.includes(`${small.anchor}${'x'.repeat(WARM_KEYS)}`)) {
      throw new Error('the keystrokes did not reach the editor\'s markdown in the small note: the keystroke figures above are void');
    }
    const worst = median(cost(keys.big));
    console.log(`keystroke in ${BIG_LINES} lines: ${worst.toFixed(2)} ms of work (median) — ${worst < GOAL_MS ? 'within' : 'over'} the goal of ${GOAL_MS} ms`);
    const nextFrame = median(frame(keys.big));
    console.log(`keystroke in ${BIG_LINES} lines: ${nextFrame.toFixed(2)} ms to the next frame (median) — ${nextFrame < FRAME_GOAL_MS ? 'within' : 'over'} the goal of ${FRAME_GOAL_MS} ms`);
    const frameRatio = nextFrame / median(frame(keys.small));
    console.log(`keystroke to next frame: ${frameRatio.toFixed(2)}× the ${SMALL_LINES}-line note — ${frameRatio <= FRAME_RATIO_GOAL ? 'within' : 'over'} the goal of ${FRAME_RATIO_GOAL}×`);

    // The same inside a coloured code block: each key rescans that block's highlighting.
    const inCode = { big: [], small: [] };
    const codeAnchor = { big: `log(value${Math.floor(BIG_LINES / 100)}`, small: 'log(value0' };
    for (let round = 0; round < rounds; round += 1) {
      for (const n of [big, small]) {
        await openNote(app, n.title, n.lastLine);
        await placeCaret(app, codeAnchor[n.key]);
        await keystrokes(app, WARM_KEYS);
        inCode[n.key].push(...(await keystrokes(app, Math.ceil(KEY_RUNS / rounds))));
      }
    }
    const codeTyped = await app.driver.executeScript(`return window[arguments[0]].editor.markdown()`, testGlobal);
    if (!codeTyped?.includes(`${codeAnchor.small}${'x'.repeat(WARM_KEYS)}`)) {
      throw new Error('the keystrokes did not reach the code block of the small note: the code-block figures are void');
    }
    console.log(line('keystroke in code cost (median)', median(cost(inCode.big)), median(cost(inCode.small))));
    console.log(line('keystroke in code cost (p90)', p90(cost(inCode.big)), p90(cost(inCode.small))));
    const worstCode = median(cost(inCode.big));
    console.log(`keystroke in a code block of ${BIG_LINES} lines: ${worstCode.toFixed(2)} ms of work (median) — ${worstCode < GOAL_MS ? 'within' : 'over'} the goal of ${GOAL_MS} ms`);
    // Reloads the page and waits until the sidebar lists at least the bench notes and the
    // start-up's own work (plugins, lists, the first note) has been let finish.
    const freshPage = async (failure = 'the sidebar did not show after a reload') => {
      await app.driver.navigate().refresh();
      await waitFor(async () => (await app.driver.executeScript(`return document.querySelectorAll('.core-object-row').length`)) >= notes.length, 30_000, failure);
      await waitFor(async () => (await app.driver.executeScript(`return performance.getEntriesByName('corvane:app-ready').length`)) > 0, 30_000, 'the page did not reach app.ready');
      await sleep(SETTLE_MS);
    };
    await pasteCases(
      app,
      {
        open: async () => {
          await openNote(app, pasteTarget.title, pasteTarget.lastLine);
          await placeCaret(app, pasteTarget.anchor);
        },
        markdown: () => app.driver.executeScript(`return window[arguments[0]].editor.markdown()`, testGlobal),
      },
      { chunk, testGlobal },
    );
    // Each of the later keystroke sections starts in a freshly loaded page, as the menus' keys do:
    // in WebKitGTK the frame after a key grows with the keys a page has taken in its life (see
    // menu_keys.mjs), and by here the sections before have typed hundreds.
    await freshPage();
    await diagramKeystrokes(app, {
      open: () => openNote(app, diagrams.title, diagrams.lastLine),
      openSmall: () => openNote(app, small.title, small.lastLine),
      measure: async (count, inSmall) => {
        await placeCaret(app, inSmall ? small.anchor : diagrams.anchor);
        await keystrokes(app, WARM_KEYS);
        return (await keystrokes(app, count)).map((s) => s.cost);
      },
    });
    await freshPage();
    await queryKeystrokes(app, {
      open: () => openNote(app, queries.title, queries.lastLine),
      openSmall: () => openNote(app, small.title, small.lastLine),
      measure: async (count, inSmall) => {
        await placeCaret(app, inSmall ? small.anchor : queries.anchor);
        await keystrokes(app, WARM_KEYS);
        return (await keystrokes(app, count)).map((s) => s.cost);
      },
    });
    await freshPage();
    await proseKeystrokes(app, {
      open: () => openNote(app, scene.title, scene.lastLine),
      openSmall: () => openNote(app, small.title, small.lastLine),
      measure: async (count, inSmall) => {
        await placeCaret(app, inSmall ? small.anchor : scene.anchor);
        await keystrokes(app, WARM_KEYS);
        return (await keystrokes(app, count)).map((s) => s.cost);
      },
    });
    const ids = {};
    for (const object of await app.invoke('list_objects', { limit: 5000, offset: 0 }).then((answer) => answer.value)) {
      ids[object.title] = object.id;
    }
    await menuKeystrokes(app, {
      count: KEY_RUNS,
      testGlobal,
      openBig: async () => {
        await openNote(app, big.title, big.lastLine);
        await placeCaret(app, big.anchor);
      },
      openSmall: async () => {
        await openNote(app, small.title, small.lastLine);
        await placeCaret(app, small.anchor);
      },
      keys: async (count, sequence) => {
        await keystrokes(app, WARM_KEYS, sequence);
        return (await keystrokes(app, count, sequence)).map((s) => s.cost);
      },
      markdown: () => app.driver.executeScript(`return window[arguments[0]].editor.markdown()`, testGlobal),
      freshPage,
      // After many objects were made: the bench notes become the newest, so their rows show at
      // the top of the sidebar, and the page is reloaded.
      reload: async (rows) => {
        for (const n of [other, big, small]) {
          await app.invoke('update_object', { id: ids[n.title], title: n.title });
        }
        await freshPage(`the sidebar did not show after ${rows} objects`);
      },
    });
    await pluginKeystrokes(app, {
      open: () => openNote(app, small.title, small.lastLine),
      measure: async (count) => {
        await placeCaret(app, small.anchor);
        await keystrokes(app, WARM_KEYS);
        return (await keystrokes(app, count)).map((s) => s.cost);
      },
      rows: notes.length,
    });
  } finally {
    await app.stop();
    app.home.remove();
  }
}

main().catch((error) => {
  console.error(`editor bench: ${error.stack ?? error}`);
  process.exit(1);
});
