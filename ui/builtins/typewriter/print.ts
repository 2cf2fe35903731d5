// The manuscript printed: a host element in the page with its own print
// style sheet, through the page's print road.
import { printElement } from '../../editor/export/print';
import type { Compiled } from './compile';

export const PRINT_HOST_CLASS = 'tw-print-host';

const PRINT_STYLES = `
@media screen { .${PRINT_HOST_CLASS} { display: none !important; } }
@media print {
  @page { size: A4; margin: 20mm; }
  html, body { margin: 0 !important; padding: 0 !important; height: auto !important; overflow: visible !important; background: #fff !important; }
  body > :not(.${PRINT_HOST_CLASS}) { display: none !important; }
  .${PRINT_HOST_CLASS} { display: block !important; font-family: Georgia, "Times New Roman", serif; color: #000; }
  .${PRINT_HOST_CLASS} h1, .${PRINT_HOST_CLASS} h2, .${PRINT_HOST_CLASS} h3, .${PRINT_HOST_CLASS} h4 { break-after: avoid; page-break-after: avoid; }
  .${PRINT_HOST_CLASS} p { line-height: 1.6; margin: 0 0 1em; text-indent: 1.5em; }
  .${PRINT_HOST_CLASS} hr { border: 0; text-align: center; margin: 2em 0; }
  .${PRINT_HOST_CLASS} hr::after { content: "* * *"; }
}`;

export function buildManuscriptPrint(doc: Document, title: string, compiled: Compiled, notesHeading: string): HTMLElement {
  const host = doc.createElement('div');
  host.className = PRINT_HOST_CLASS;
  const style = doc.createElement('style');
  style.textContent = PRINT_STYLES;
  host.appendChild(style);
  const add = (tag: string, text: string) => {
    const element = doc.createElement(tag);
    element.textContent = text;
    host.appendChild(element);
  };
  add('h1', title);
  for (const item of compiled.items) {
    if (item.kind === 'heading') {
      add(`h${item.level + 1}`, item.title);
    } else if (item.kind === 'separator') {
      host.appendChild(doc.createElement('hr'));
    } else {
      add('p', item.line);
    }
  }
  if (compiled.notes.length > 0) {
    add('h3', notesHeading);
  }
  for (const note of compiled.notes) {
    add('p', note);
  }
  return host;
}

// False when the page has no print function.
export async function printManuscript(title: string, compiled: Compiled, notesHeading: string): Promise<boolean> {
  if (typeof window === 'undefined' || typeof window.print !== 'function') {
    return false;
  }
  for (const old of document.querySelectorAll(`.${PRINT_HOST_CLASS}`)) {
    old.remove();
  }
  await printElement(buildManuscriptPrint(document, title, compiled, notesHeading), title);
  return true;
}
