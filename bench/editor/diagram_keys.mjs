// The keystroke with diagrams (part of the editor benchmark): the 5,000-line note with 20 of its
// code blocks turned into drawn diagrams, against the 50-line note, in the same run. A keystroke
// outside a code block must do no render work, so the goal of 16 ms holds here as well.
import { median, ratioLine } from '../lib/figures.mjs';

export const DIAGRAMS = 20;
const KEYS = Number(process.env.EDITOR_BENCH_KEYS ?? 40);
const GOAL_MS = 16;
const DRAW_MS = 60_000;

const p90 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.9))];

// The note's first `DIAGRAMS` javascript blocks become distinct flowcharts.
export function withDiagrams(markdown) {
  let n = 0;
  return markdown.replace(/```javascript\n(const value(\d+) = \d+;)\nconsole\.log\(value\d+\);\n```/g, (block, _line, id) => {
    if (n >= DIAGRAMS) {
      return block;
    }
    n += 1;
    return `\`\`\`mermaid\nflowchart LR\n  A${id}[Start ${id}] --> B${id}{Check ${id}}\n  B${id} -- yes --> C${id}[Done]\n  B${id} -- no --> A${id}\n\`\`\``;
  });
}

// `note.open()` opens the diagram note, `note.openSmall()` the baseline; `note.measure(count,
// inSmall)` places the caret in the open note's middle paragraph and answers the keystroke costs.
export async function diagramKeystrokes(app, note) {
  const big = [];
  const small = [];
  const rounds = 4;
  for (let round = 0; round < rounds; round += 1) {
    await note.open();
    await app.driver.wait(
      async () => (await app.driver.executeScript(`return document.querySelectorAll('.core-code-render.nq-ready').length`)) >= DIAGRAMS,
      DRAW_MS,
      `the ${DIAGRAMS} diagrams were not drawn`,
    );
    big.push(...(await note.measure(Math.ceil(KEYS / rounds), false)));
    await note.openSmall();
    small.push(...(await note.measure(Math.ceil(KEYS / rounds), true)));
  }
  await app.screenshot('diagram-note');
  console.log(`keystroke with ${DIAGRAMS} diagrams in the large note, ${big.length} keys each`);
  console.log(ratioLine('keystroke cost, diagrams (median)', 34, { name: 'diagrams', ms: median(big) }, { name: 'small', ms: median(small) }));
  console.log(ratioLine('keystroke cost, diagrams (p90)', 34, { name: 'diagrams', ms: p90(big) }, { name: 'small', ms: p90(small) }));
  const worst = median(big);
  console.log(`keystroke with ${DIAGRAMS} diagrams: ${worst.toFixed(2)} ms of work (median) — ${worst < GOAL_MS ? 'within' : 'over'} the goal of ${GOAL_MS} ms`);
}
