// The `compare` code-block render: two panes, "Previous version" and "New
// version", one row per diff entry, and a note when the separator line is
// missing or the snippets are too long for line marks.
import type { RenderCall } from '../../editor/renders/host';
import { compareSnippets, type DiffEntry } from './compare';

type Translate = (text: string) => string;

interface Row {
  kind: string;
  text: string | undefined;
}

function pane(doc: Document, title: string, rows: Row[]): HTMLElement {
  const section = doc.createElement('section');
  section.className = 'core-code-comparison-pane';
  const heading = doc.createElement('h4');
  heading.textContent = title;
  const list = doc.createElement('ol');
  for (const row of rows) {
    const item = doc.createElement('li');
    item.className = row.text === undefined ? `is-${row.kind} is-empty` : `is-${row.kind}`;
    item.textContent = row.text ?? '';
    list.appendChild(item);
  }
  section.append(heading, list);
  return section;
}

function side(entries: DiffEntry[], which: 'left' | 'right'): Row[] {
  return entries.map((entry) => ({ kind: entry.kind, text: entry[which] }));
}

export function drawComparison(doc: Document, source: string, t: Translate): HTMLElement {
  const comparison = compareSnippets(source);
  const root = doc.createElement('div');
  root.className = 'core-code-comparison';
  const panes = doc.createElement('div');
  panes.className = 'core-code-comparison-panes';
  const unmarked = (lines: string[]) => lines.map((text) => ({ kind: 'same', text }));
  const left = comparison.marked ? side(comparison.entries, 'left') : unmarked(comparison.earlier);
  const right = comparison.marked ? side(comparison.entries, 'right') : unmarked(comparison.later);
  panes.append(pane(doc, t('Previous version'), left), pane(doc, t('New version'), right));
  root.appendChild(panes);
  const note = (text: string) => {
    const p = doc.createElement('p');
    p.className = 'core-code-comparison-note';
    p.textContent = t(text);
    root.appendChild(p);
  };
  if (!comparison.separated) {
    note('Add a ===== line between the two snippets.');
  }
  if (!comparison.marked) {
    note('This comparison is too large for line-by-line marks.');
  }
  return root;
}

export function renderComparison(call: RenderCall): { dispose(): void } {
  const t = (call.plugin as unknown as { i18n: { t: Translate } }).i18n.t;
  const element = drawComparison(call.container.ownerDocument, call.source, t);
  call.container.appendChild(element);
  call.container.classList.add('nq-ready');
  return { dispose: () => element.remove() };
}
