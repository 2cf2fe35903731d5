// Drawing a query block's states with DOM calls: the result (count, list or
// table with its summary), the error box, "Running query…", the notice for
// blocks past the eighth and the help fold. Titles, values and quoted lines
// go in as text, never as markup.
import { FETCH_CAP, type Outcome } from './run';
import { MESSAGES, type QueryError } from './parse';
import { LIVE_BLOCKS_PER_NOTE } from './runtime';

export type Translate = (text: string, values?: Record<string, unknown>) => string;

export const MAX_ERRORS_SHOWN = 6;
export const BLOCK_CLASS = 'nq-block';

const KNOWN_MESSAGES: ReadonlySet<string> = new Set(Object.values(MESSAGES));

const HELP_KEYS: readonly [string, string][] = [
  ['type', 'Required. One to four types, comma separated.'],
  ['parent: here', "Only objects inside this note's container."],
  ['<field>: a, b', 'Any field on the type\'s schema. A comma means “either”.'],
  ['due', 'Accepts <= +7d, < today, >= 2026-09-01 or none.'],
  ['text', 'Part of the title.'],
  ['sort', 'A field, optionally desc. Empty values always sort last.'],
  ['limit', '50 by default, 200 at most.'],
  ['as', 'table, list or count.'],
  ['fields', 'Table columns.'],
];
const HELP_EXAMPLE = ['type: task', 'status: open', 'due: <= +7d', 'sort: due', 'as: table'];

function element<K extends keyof HTMLElementTagNameMap>(doc: Document, tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const node = doc.createElement(tag);
  node.className = className;
  if (text !== undefined) {
    node.textContent = text;
  }
  return node;
}

function rowButton(doc: Document, id: string): HTMLButtonElement {
  const button = element(doc, 'button', 'nq-row');
  button.type = 'button';
  button.dataset.id = id;
  return button;
}

// Rows open their objects through one listener on their parent; a press
// inside the block must not move the editor's caret.
function openRows(parent: HTMLElement, open: (id: string) => void): void {
  parent.addEventListener('mousedown', (event) => event.preventDefault());
  parent.addEventListener('click', (event) => {
    const row = (event.target as Element | null)?.closest<HTMLElement>('.nq-row');
    if (row?.dataset.id !== undefined && parent.contains(row)) {
      open(row.dataset.id);
    }
  });
}

export function errorMessage(error: QueryError, t: Translate): string {
  return KNOWN_MESSAGES.has(error.message) ? t(error.message, error.values) : error.message;
}

export function drawErrors(doc: Document, errors: readonly QueryError[], t: Translate): HTMLElement {
  const box = element(doc, 'div', 'nq-error');
  box.setAttribute('role', 'alert');
  box.appendChild(element(doc, 'strong', 'nq-error-title', errors.length === 1 ? t('Query error') : t('{count} query errors', { count: errors.length })));
  const list = element(doc, 'ul', 'nq-error-list');
  for (const error of errors.slice(0, MAX_ERRORS_SHOWN)) {
    const item = element(doc, 'li', 'nq-error-item');
    item.append(element(doc, 'code', 'nq-error-line', error.line), element(doc, 'span', 'nq-error-message', errorMessage(error, t)));
    list.appendChild(item);
  }
  box.appendChild(list);
  return box;
}

function summary(doc: Document, outcome: Extract<Outcome, { kind: 'result' }>, t: Translate, memo: RowMemo): HTMLElement {
  const { result, query } = outcome;
  // A count shows every match.
  const shown = query.layout === 'count' ? result.matched : result.objects.length;
  const parts = [shown === result.matched ? t('{count} results', { count: result.matched }) : t('{shown} of {matched}', { shown, matched: result.matched })];
  if (result.unreadable > 0) {
    parts.push(t('{count} skipped (unreadable properties)', { count: result.unreadable }));
  }
  parts.push(query.types.join(', '));
  return textPiece(doc, memo, 'p', 'nq-summary', parts.join(' · '));
}

function drawCount(doc: Document, outcome: Extract<Outcome, { kind: 'result' }>, memo: RowMemo): HTMLElement {
  const number = String(outcome.result.matched);
  const types = outcome.query.types.join(', ');
  return memo.row(['count', number, types].join(KEY_SEPARATOR), () => {
    const box = element(doc, 'div', 'nq-count');
    box.append(element(doc, 'strong', 'nq-count-number', number), element(doc, 'span', 'nq-count-types', types));
    return box;
  });
}

// The elements of a block's last drawing by what they show: a later drawing
// takes over the table or list and the rows that show the same object the
// same way (a run after a change usually moves few rows).
export class RowMemo {
  private previous = new Map<string, HTMLElement>();
  private next = new Map<string, HTMLElement>();

  row(key: string, make: () => HTMLElement): HTMLElement {
    const found = this.previous.get(key);
    this.previous.delete(key);
    const row = found ?? make();
    this.next.set(key, row);
    return row;
  }

  // Ends a drawing: its rows are the ones the next may take.
  commit(): void {
    this.previous = this.next;
    this.next = new Map();
  }
}

const KEY_SEPARATOR = '\u0000';

// An element holding only `text`, taken from the last drawing when that had
// the same one: a run whose answer did not change touches no node.
function textPiece(doc: Document, memo: RowMemo, tag: keyof HTMLElementTagNameMap, className: string, text: string): HTMLElement {
  return memo.row([className, text].join(KEY_SEPARATOR), () => element(doc, tag, className, text));
}

// Makes `parent`'s children `desired`, in order, touching only the nodes
// that are not already in place.
export function reconcile(parent: Node, desired: readonly Node[]): void {
  const wanted = new Set(desired);
  let cursor = parent.firstChild;
  for (const node of desired) {
    // A node that goes is taken out first: left in place, it would stay
    // ahead of every later node and each of them would be moved.
    while (cursor !== null && cursor !== node && !wanted.has(cursor)) {
      const next: ChildNode | null = cursor.nextSibling;
      parent.removeChild(cursor);
      cursor = next;
    }
    if (node === cursor) {
      cursor = cursor.nextSibling;
    } else {
      parent.insertBefore(node, cursor);
    }
  }
  while (cursor !== null) {
    const next: ChildNode | null = cursor.nextSibling;
    parent.removeChild(cursor);
    cursor = next;
  }
}

function drawList(doc: Document, outcome: Extract<Outcome, { kind: 'result' }>, t: Translate, open: (id: string) => void, memo: RowMemo): HTMLElement {
  const list = memo.row('list', () => {
    const made = element(doc, 'ul', 'nq-list');
    openRows(made, open);
    return made;
  });
  const items = outcome.result.objects.map((object) => {
    const title = object.title === '' ? t('Untitled') : object.title;
    return memo.row(['list', object.id, title].join(KEY_SEPARATOR), () => {
      const made = element(doc, 'li', 'nq-list-item');
      const button = rowButton(doc, object.id);
      button.textContent = title;
      made.appendChild(button);
      return made;
    });
  });
  reconcile(list, items);
  return list;
}

function drawTable(doc: Document, outcome: Extract<Outcome, { kind: 'result' }>, t: Translate, open: (id: string) => void, memo: RowMemo): HTMLElement {
  const { columns, result } = outcome;
  const table = memo.row(['table', ...columns].join(KEY_SEPARATOR), () => {
    const made = element(doc, 'div', 'nq-table');
    made.setAttribute('role', 'table');
    made.style.setProperty('--nq-columns', String(columns.length));
    const header = element(doc, 'div', 'nq-header');
    header.setAttribute('role', 'row');
    for (const column of columns) {
      const cell = element(doc, 'span', 'nq-cell', column);
      cell.setAttribute('role', 'columnheader');
      header.appendChild(cell);
    }
    made.appendChild(header);
    openRows(made, open);
    return made;
  });
  const rows = result.objects.map((object, index) => {
    const values = result.values[index];
    const texts = columns.map((column) => (column === 'title' ? object.title || t('Untitled') : (values.get(column) ?? '')));
    return memo.row(['row', object.id, ...columns, ...texts].join(KEY_SEPARATOR), () => {
      const made = rowButton(doc, object.id);
      made.setAttribute('role', 'row');
      for (const text of texts) {
        const cell = element(doc, 'span', 'nq-cell', text);
        cell.setAttribute('role', 'cell');
        made.appendChild(cell);
      }
      return made;
    });
  });
  reconcile(table, [table.firstElementChild as HTMLElement, ...rows]);
  return table;
}

// The nodes of a result: the matches, the summary and the warning of a cut
// read. Rows of the block's last drawing come from `memo`.
export function drawResult(
  doc: Document,
  outcome: Extract<Outcome, { kind: 'result' }>,
  t: Translate,
  open: (id: string) => void,
  memo: RowMemo = new RowMemo(),
): HTMLElement[] {
  const { query, result } = outcome;
  const out: HTMLElement[] = [];
  if (query.layout === 'count') {
    out.push(drawCount(doc, outcome, memo));
  } else if (result.objects.length === 0) {
    out.push(textPiece(doc, memo, 'p', 'nq-empty', t('Nothing matches this query.')));
  } else {
    out.push(query.layout === 'list' ? drawList(doc, outcome, t, open, memo) : drawTable(doc, outcome, t, open, memo));
  }
  out.push(summary(doc, outcome, t, memo));
  if (result.cut) {
    out.push(
      textPiece(
        doc,
        memo,
        'p',
        'nq-warning',
        t('⚠ This workspace has more than {n} of these — the list above is the most recently edited ones, so it may be incomplete.', { n: FETCH_CAP }),
      ),
    );
  }
  memo.commit();
  return out;
}

export function drawRunning(doc: Document, t: Translate): HTMLElement {
  return element(doc, 'p', 'nq-running', t('Running query…'));
}

export function drawNotice(doc: Document, t: Translate): HTMLElement {
  return element(doc, 'p', 'nq-notice', t('This note has more than {n} query blocks; the rest are shown as plain code.', { n: LIVE_BLOCKS_PER_NOTE }));
}

export function drawHelp(doc: Document, t: Translate): HTMLElement {
  const fold = element(doc, 'details', 'nq-help');
  const title = element(doc, 'summary', 'nq-help-summary', t('How this block works'));
  title.title = t('Query syntax');
  fold.appendChild(title);
  fold.appendChild(
    element(
      doc,
      'p',
      'nq-help-text',
      t(
        'This block is a question, not a list you maintain. You describe what you want to see; Corvane answers with whatever matches right now, every time the note is opened. Nothing here is a copy — click a row and you are in the real object.',
      ),
    ),
  );
  fold.appendChild(element(doc, 'p', 'nq-help-text', t('Open tasks due within a week, soonest first:')));
  fold.appendChild(element(doc, 'pre', 'nq-help-example', HELP_EXAMPLE.join('\n')));
  const keys = element(doc, 'dl', 'nq-help-keys');
  for (const [key, text] of HELP_KEYS) {
    keys.append(element(doc, 'dt', 'nq-help-key', key), element(doc, 'dd', 'nq-help-value', t(text)));
  }
  fold.appendChild(keys);
  fold.appendChild(
    element(
      doc,
      'p',
      'nq-help-text',
      t('An unknown key is an error shown in the block, never silently skipped — a filter that vanished is a query lying about your workspace.'),
    ),
  );
  return fold;
}
