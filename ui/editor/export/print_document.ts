// The printed form of a note: a print host element in the page holding the
// title, the date and the note's blocks, with a style sheet that, in print,
// shows only the host. The window prints its main page whatever asks for it,
// so the document to print lives in the page itself.
import { renderBlocks } from '../blocks';
import { blockElement, type RenderContext } from '../surface/render';
import type { PrintSettings } from '../../shell/prefs';

export const PRINT_HOST_CLASS = 'core-print-host';

// Font sizes of the three heading levels, relative to the body size.
const HEADING_SCALE = [1.9, 1.5, 1.2] as const;
const DATE_SCALE = 0.85;
const CODE_SCALE = 0.9;

function points(fontPt: number, scale: number): string {
  return `${(fontPt * scale).toFixed(1)}pt`;
}

// The style sheet of the print host. Everything is scoped to the host, and
// only print media see it: on screen the host is hidden.
export function printStyles(settings: PrintSettings): string {
  const { fontPt, marginMm } = settings;
  const doc = `.${PRINT_HOST_CLASS}`;
  const pictures = settings.wideImages
    ? `${doc} img { display: block; width: 100%; height: auto; break-inside: avoid; page-break-inside: avoid; }`
    : `${doc} img { max-width: 100%; height: auto; break-inside: avoid; page-break-inside: avoid; }`;
  return `
@media screen { ${doc} { display: none !important; } }
@media print {
  @page { margin: ${marginMm}mm; }
  html, body { margin: 0 !important; padding: 0 !important; height: auto !important; overflow: visible !important; background: #fff !important; }
  body > :not(${doc}) { display: none !important; }
  ${doc} { display: block !important; font: ${fontPt}pt/1.5 Georgia, "Times New Roman", serif; color: #111; margin: 0; }
  ${doc} h1, ${doc} h2, ${doc} h3 { line-height: 1.25; break-after: avoid; page-break-after: avoid; }
  ${doc} h1 { font-size: ${points(fontPt, HEADING_SCALE[0])}; }
  ${doc} h2 { font-size: ${points(fontPt, HEADING_SCALE[1])}; }
  ${doc} h3 { font-size: ${points(fontPt, HEADING_SCALE[2])}; }
  ${doc} .core-print-title { margin-bottom: 0.2em; }
  ${doc} .core-print-date { color: #666; font-size: ${points(fontPt, DATE_SCALE)}; margin-bottom: 1.5em; }
  ${doc} p, ${doc} li { orphans: 2; widows: 2; }
  ${doc} blockquote { margin: 1em 0; padding-left: 1em; border-left: 2px solid #bbb; color: #444; }
  ${doc} hr { border: 0; border-top: 1px solid #ccc; }
  ${pictures}
  ${doc} table { border-collapse: collapse; width: 100%; break-inside: avoid; page-break-inside: avoid; }
  ${doc} th, ${doc} td { border: 1px solid #bbb; padding: 0.3em 0.5em; text-align: left; }
  ${doc} pre, ${doc} code { font-family: "Cascadia Mono", Consolas, monospace; }
  ${doc} pre { font-size: ${points(fontPt, CODE_SCALE)}; line-height: 1.4; background: #f4f4f4; padding: 0.6em 0.8em; white-space: pre-wrap; overflow-wrap: anywhere; break-inside: avoid; page-break-inside: avoid; }
  ${doc} .core-code-toolbar, ${doc} .core-md-block-label { display: none !important; }
  ${doc} a, ${doc} .core-md-link, ${doc} .core-md-wikilink { color: inherit; text-decoration: underline; }
  ${doc} .core-md-fnref { font-size: 0.72em; vertical-align: super; color: inherit; }
  ${doc} .core-md-fndef { font-size: 0.86em; color: #444; }
  ${doc} :not(.core-md-fndef) + .core-md-fndef { margin-top: 1.6em; padding-top: 0.7em; border-top: 1px solid #ccc; }
  ${doc} .core-md-fndef [data-url] { text-decoration: underline; word-break: break-all; }
}`;
}

export interface PrintContent {
  title: string;
  markdown: string;
  // Today's date as the interface shows it, or null to leave it out.
  date: string | null;
}

// The host element, not yet in the page.
export function buildPrintHost(doc: Document, content: PrintContent, settings: PrintSettings, displaySource: (src: string) => string): HTMLElement {
  const host = doc.createElement('div');
  host.className = PRINT_HOST_CLASS;
  host.setAttribute('aria-hidden', 'true');
  // The window prints within its page setup's margins and reads this one
  // into it: its engine does not take @page margins.
  host.dataset.marginMm = String(settings.marginMm);
  const style = doc.createElement('style');
  style.textContent = printStyles(settings);
  host.appendChild(style);
  if (settings.title) {
    const heading = doc.createElement('h1');
    heading.className = 'core-print-title';
    heading.textContent = content.title;
    host.appendChild(heading);
  }
  if (settings.date && content.date !== null) {
    const date = doc.createElement('p');
    date.className = 'core-print-date';
    date.textContent = content.date;
    host.appendChild(date);
  }
  const ctx: RenderContext = { doc, dashList: false, displaySource };
  for (const block of renderBlocks(content.markdown)) {
    host.appendChild(blockElement(ctx, block));
  }
  // Nothing in a printed page is edited.
  for (const editable of host.querySelectorAll('[contenteditable]')) {
    editable.removeAttribute('contenteditable');
  }
  return host;
}
