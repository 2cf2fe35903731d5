// Diagram benchmark on the real window (run through bench/diagrams/run.sh).
//
// Each round reloads the page and then measures, in the page:
//   (for context) plain open: the same note with plain code blocks opened, to its blocks shown;
//   first open   from the click on the diagram note's row to every diagram drawn (the renderer's
//                chunks load on the first diagram);
//   second open  the same after opening another note: the diagrams come from the cache;
//   baseline     after another reload: the renderer's chunk imported and the same 30 sources
//                drawn one after another by calling the renderer directly.
import { startApp, waitFor } from '../../tests/e2e/lib/harness.mjs';
import { median, ratioLine } from '../lib/figures.mjs';
import { runLongScript } from '../lib/long_script.mjs';

const FLOWCHARTS = 20;
const SEQUENCES = 10;
const RUNS = Number(process.env.DIAGRAM_BENCH_RUNS ?? 3);
const GOAL_RATIO = 1.2;
const GOAL_CACHED_MS = 100;
const WAIT_MS = 120_000;

function sources() {
  const out = [];
  for (let i = 0; i < FLOWCHARTS; i += 1) {
    out.push(`flowchart TD\n  A${i}[Request ${i}] --> B${i}{Valid ${i}?}\n  B${i} -- yes --> C${i}[Store]\n  B${i} -- no --> D${i}[Reject]\n  C${i} --> E${i}[Reply]\n  D${i} --> E${i}`);
  }
  for (let i = 0; i < SEQUENCES; i += 1) {
    out.push(`sequenceDiagram\n  participant U${i} as User ${i}\n  participant S as Server\n  U${i}->>S: request ${i}\n  S-->>U${i}: answer ${i}\n  Note over U${i},S: step ${i}`);
  }
  return out;
}

function lineDocument(markdown) {
  const content = markdown.split('\n').map((line) => (line === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text: line }] }));
  return JSON.stringify({ type: 'doc', content });
}

async function reload(app) {
  await app.driver.navigate().refresh();
  await waitFor(async () => (await app.driver.executeScript(`return document.querySelectorAll('.core-object-row').length`)) >= 3, 30_000, 'the sidebar did not show');
}

// Milliseconds from the row's click to `count` ready renders in the editor (or, with `blocks`,
// to `count` code blocks shown).
function openAndDraw(app, title, count, blocks = false) {
  return runLongScript(
    app,
    `const [title, count, limit, blocks, done] = arguments;
     const row = [...document.querySelectorAll('.core-object-row')].find((r) => r.querySelector('.core-object-row-title')?.textContent === title);
     const start = performance.now();
     row.click();
     const look = () => {
       const ready = document.querySelectorAll(blocks ? '.core-editor-content pre.core-code-block' : '.core-editor-content .core-code-render.nq-ready').length;
       const failed = document.querySelectorAll('.core-editor-content .core-mermaid-diagram-error').length;
       if (failed > 0) { done(-failed); return; }
       if (ready >= count) { done(performance.now() - start); return; }
       if (performance.now() - start > limit) { done(null); return; }
       requestAnimationFrame(look);
     };
     look();`,
    title,
    count,
    WAIT_MS,
    blocks,
  );
}

// Milliseconds to import the renderer's chunk (the address the app itself loaded it from) and
// to draw every source with it, one after another.
function direct(app, chunk, list) {
  return runLongScript(
    app,
    `const [chunk, list, done] = arguments;
     const start = performance.now();
     import(chunk).then(async (module) => {
       const loaded = performance.now();
       const mermaid = module.default;
       mermaid.initialize({ startOnLoad: false, securityLevel: 'strict', suppressErrorRendering: true, theme: 'neutral' });
       for (let i = 0; i < list.length; i += 1) {
         await mermaid.render('bench-direct-' + i, list[i]);
       }
       done({ load: loaded - start, draw: performance.now() - loaded });
     }, (error) => done({ error: String(error) }));`,
    chunk,
    list,
  );
}

async function main() {
  const app = await startApp('diagram-bench');
  try {
    const list = sources();
    const markdown = list.map((source) => `\`\`\`mermaid\n${source}\n\`\`\``).join('\n\n');
    const notes = [
      { title: 'Bench · diagrams', markdown },
      { title: 'Bench · elsewhere', markdown: 'another note' },
      // The same note with plain code blocks: what opening it costs without any diagram.
      { title: 'Bench · plain', markdown: markdown.replaceAll('```mermaid', '```text') },
    ];
    for (const note of notes) {
      const created = await app.invoke('create_object', { type: 'note', title: note.title, content: lineDocument(note.markdown) });
      if (!created.ok) {
        throw new Error(`create_object failed: ${created.error}`);
      }
    }
    const first = [];
    const second = [];
    const plain = [];
    const loads = [];
    const draws = [];
    let chunk = null;
    for (let run = 0; run <= RUNS; run += 1) {
      await reload(app);
      await openAndDraw(app, notes[1].title, 0);
      const cold = await openAndDraw(app, notes[0].title, list.length);
      if (cold === null || cold < 0) {
        throw new Error(cold === null ? 'the diagrams were not all drawn in time' : `${-cold} diagrams failed to draw`);
      }
      await openAndDraw(app, notes[1].title, 0);
      const cached = await openAndDraw(app, notes[0].title, list.length);
      await openAndDraw(app, notes[1].title, 0);
      const bare = await openAndDraw(app, notes[2].title, list.length, true);
      // The renderer's chunk as the page preloaded it (or as the resource timing lists it).
      chunk ??= await app.driver.executeScript(
        `const names = [...document.querySelectorAll('link[rel="modulepreload"]')].map((l) => l.href).concat(performance.getEntriesByType('resource').map((e) => e.name));
         return names.find((n) => /\\/mermaid\\.core-[^/]*\\.js$/.test(n)) ?? null`,
      );
      if (chunk === null) {
        const seen = await app.driver.executeScript(`return [...document.querySelectorAll('link')].map((l) => l.rel + ' ' + l.href).concat(performance.getEntriesByType('resource').map((e) => e.name)).slice(0, 20)`);
        throw new Error(`the renderer's chunk was not among the page's loads: ${JSON.stringify(seen)}`);
      }
      if (run === 0) {
        await app.screenshot('diagrams');
      }
      await reload(app);
      const baseline = await direct(app, chunk, list);
      if (baseline.error !== undefined) {
        throw new Error(`drawing directly failed: ${baseline.error}`);
      }
      // The first round warms the machine's caches and is not counted.
      if (run > 0) {
        first.push(cold);
        second.push(cached);
        plain.push(bare);
        loads.push(baseline.load);
        draws.push(baseline.draw);
      }
    }
    const base = median(loads) + median(draws);
    console.log(`diagram bench: ${FLOWCHARTS} flowcharts and ${SEQUENCES} sequence diagrams, ${RUNS} rounds (medians)`);
    console.log(`baseline: chunk load ${median(loads).toFixed(2)} ms + direct drawing ${median(draws).toFixed(2)} ms`);
    console.log(ratioLine('first open to all drawn', 30, { name: 'note', ms: median(first) }, { name: 'baseline', ms: base }));
    console.log(ratioLine('second open (cache)', 30, { name: 'note', ms: median(second) }, { name: 'baseline', ms: base }));
    console.log(ratioLine('second open, against plain', 30, { name: 'note', ms: median(second) }, { name: 'plain code', ms: median(plain) }));
    const ratio = median(first) / base;
    console.log(`goal: first open at most ${GOAL_RATIO}× the baseline — ${ratio <= GOAL_RATIO ? 'met' : 'missed'} (${ratio.toFixed(2)})`);
    console.log(`goal: second open under ${GOAL_CACHED_MS} ms — ${median(second) < GOAL_CACHED_MS ? 'met' : 'missed'} (${median(second).toFixed(2)} ms)`);
  } finally {
    await app.stop();
    app.home.remove();
  }
}

main().catch((error) => {
  console.error(`diagram bench: ${error.stack ?? error}`);
  process.exit(1);
});
