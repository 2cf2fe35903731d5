// Pasting (part of the editor benchmark): 1 MB of markdown text, and a 1 MB page as HTML, put on
// the X clipboard with xclip and pasted with a real Ctrl+V into the middle of a 50-line note. Each
// paste is timed from the paste event to the end of the next frame after the editor changed. The
// baseline, measured right after on the same final text, is the editor receiving that text as a
// new value (a full rebuild), from the request to the end of the next frame after it. Ctrl+Z then
// restores the 50-line note for the next round. Goals: text within 1.5×, HTML within 2× of it,
// and text under 1.5 s, HTML under 2.5 s.
import { execFileSync, spawn } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import { median, ratioLine } from '../lib/figures.mjs';

const PASTES = Number(process.env.EDITOR_BENCH_PASTES ?? 5);
const SIZE = 1_000_000;
const GOALS = { text: 1.5, html: 2 };
const GOALS_MS = { text: 1_500, html: 2_500 };
// WebDriver's Control key.
const CONTROL = '\uE009';

// About 1 MB of the note's own kind of markdown.
export function markdownMegabyte(chunk) {
  const lines = [];
  let length = 0;
  for (let n = 1000; length < SIZE; n += 1) {
    for (const line of chunk(n)) {
      lines.push(line);
      length += line.length + 1;
    }
  }
  return lines.join('\n');
}

// About 1 MB of a formatted page: headings, styled paragraphs with links, lists, quotes, code and
// tables, with the inline styles and converted spaces a browser puts on a copied page.
export function htmlMegabyte() {
  const parts = ['<html><body>'];
  let length = 0;
  for (let n = 0; length < SIZE; n += 1) {
    const part = [
      `<h2 style="margin:0">Section ${n}</h2>`,
      `<p style="margin:0 0 8px">Paragraph ${n} with <b>bold</b>,<span class="Apple-converted-space">&nbsp;</span><i>italic</i> and a <a href="https://example.org/${n}">link</a>.</p>`,
      `<ul><li>item one of ${n}</li><li>item two<ul><li>nested ${n}</li></ul></li></ul>`,
      `<ol><li>first step ${n}</li><li>second step</li></ol>`,
      `<blockquote><p>a quoted line ${n}</p></blockquote>`,
      `<pre><code>const value${n} = ${n};\nconsole.log(value${n});</code></pre>`,
      `<table><tr><th>name</th><th>value</th></tr><tr><td>row ${n}</td><td>${n * 2}</td></tr></table>`,
      ...Array.from({ length: 6 }, (_, i) => `<p>Line ${i + 1} of section ${n}: plain prose with a few words in it.</p>`),
    ].join('');
    parts.push(part);
    length += part.length;
  }
  parts.push('</body></html>');
  return parts.join('');
}

// Whether the clipboard offers `type` now.
function offers(type) {
  try {
    const targets = execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', 'TARGETS'], { timeout: 5_000, stdio: ['ignore', 'pipe', 'ignore'] });
    return targets.toString().split('\n').includes(type);
  } catch {
    return false;
  }
}

// Serves `data` as the clipboard's `type` until the returned function is called. It answers once
// xclip holds the clipboard: on a busy machine reading 1 MB and taking the selection can take
// longer than any fixed wait, and a paste before that finds the clipboard empty.
async function clipboard(type, data) {
  const child = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', type, '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
  child.stdin.end(data);
  const deadline = Date.now() + 30_000;
  while (!offers(type)) {
    if (Date.now() > deadline) {
      child.kill();
      throw new Error(`xclip did not take the clipboard with ${type} within 30 s`);
    }
    await sleep(50);
  }
  // Released once xclip has ended, so that the next round's check cannot see this one's offer.
  return () =>
    new Promise((resolve) => {
      if (child.exitCode !== null || child.signalCode !== null) {
        resolve();
        return;
      }
      child.once('exit', resolve);
      child.kill();
    });
}

// In the page: the start is the paste event's timestamp, or the moment the rebuild is asked for;
// from then on, the first change of the editor's blocks, the next animation frame and a task
// posted from it mark the frame in which the result shows as done.
const WATCH = `
  window.__pasteBench = { start: null, frame: null };
  const bench = window.__pasteBench;
  const region = document.querySelector('.core-editor-content');
  const observer = new MutationObserver(() => {
    observer.disconnect();
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => { bench.frame = performance.now(); };
      channel.port2.postMessage(0);
    });
  });
  const watch = () => observer.observe(region, { childList: true, subtree: true, characterData: true });
  if (arguments[0] === 'paste') {
    window.addEventListener('paste', (e) => { bench.start = e.timeStamp; watch(); }, { capture: true, once: true });
  } else {
    bench.start = performance.now();
    watch();
    if (!window[arguments[1]].editor.rebuild()) throw new Error('no editor to rebuild');
  }
`;

async function finished(app) {
  const deadline = Date.now() + 60_000;
  for (;;) {
    const bench = await app.driver.executeScript('return window.__pasteBench');
    if (bench.frame !== null && bench.start !== null) {
      return bench.frame - bench.start;
    }
    if (Date.now() > deadline) {
      throw new Error('the editor did not change within a minute');
    }
    await sleep(50);
  }
}

// `note.open()` opens the 50-line note and puts the caret in its middle; `note.markdown()` reads
// the editor's text.
export async function pasteCases(app, note, { chunk, testGlobal }) {
  const cases = [
    { key: 'text', label: 'markdown text', type: 'text/plain', data: markdownMegabyte(chunk) },
    { key: 'html', label: 'HTML page', type: 'text/html', data: htmlMegabyte() },
  ];
  await note.open();
  const original = await note.markdown();
  const results = [];
  for (const c of cases) {
    const paste = [];
    const rebuild = [];
    // The first round warms the page up and is not counted.
    for (let round = 0; round <= PASTES; round += 1) {
      const release = await clipboard(c.type, c.data);
      try {
        await app.driver.executeScript(WATCH, 'paste', testGlobal);
        await app.driver.actions().keyDown(CONTROL).sendKeys('v').keyUp(CONTROL).perform();
        const pasted = await finished(app);
        const grown = (await note.markdown()).length - original.length;
        if (grown < SIZE * 0.5) {
          throw new Error(`the ${c.label} paste added ${grown} characters: its figures would be void`);
        }
        await app.driver.executeScript(WATCH, 'rebuild', testGlobal);
        const rebuilt = await finished(app);
        if (round > 0) {
          paste.push(pasted);
          rebuild.push(rebuilt);
        }
      } finally {
        await release();
      }
      await app.driver.actions().keyDown(CONTROL).sendKeys('z').keyUp(CONTROL).perform();
      const deadline = Date.now() + 30_000;
      while ((await note.markdown()) !== original) {
        if (Date.now() > deadline) {
          throw new Error(`Ctrl+Z did not restore the note after the ${c.label} paste`);
        }
        await sleep(100);
      }
    }
    results.push({ c, paste, rebuild });
  }
  await app.screenshot('after-pastes');
  console.log(`paste of 1 MB into a 50-line note, ${PASTES} pastes each, against a full rebuild of the same final text`);
  for (const { c, paste, rebuild } of results) {
    const ratio = median(paste) / median(rebuild);
    console.log(ratioLine(`paste ${c.label} (median)`, 34, { name: 'paste', ms: median(paste) }, { name: 'rebuild', ms: median(rebuild) }));
    console.log(`paste of ${c.label}: ${ratio.toFixed(2)}× a full rebuild — ${ratio <= GOALS[c.key] ? 'within' : 'over'} the goal of ${GOALS[c.key]}×`);
    console.log(`paste of ${c.label}: ${median(paste).toFixed(0)} ms (median) — ${median(paste) < GOALS_MS[c.key] ? 'within' : 'over'} the goal of ${GOALS_MS[c.key]} ms`);
  }
}
