// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';

import { buildPrintHost, printStyles } from '../../../editor/export/print_document';
import { DEFAULT_PRINT } from '../../../shell/prefs';

describe('the print document', () => {
  it('holds the title, the date and the note’s blocks as the settings say, and nothing editable', () => {
    const content = { title: 'Report <1>', markdown: '## Part\n\nSome **bold** text\n\n![pic](media/a.png)', date: '15.12.2026' };
    const host = buildPrintHost(document, content, { ...DEFAULT_PRINT, date: true }, (src) => `asset://${src}`);
    expect(host.querySelector('.core-print-title')?.textContent).toBe('Report <1>');
    expect(host.querySelector('.core-print-date')?.textContent).toBe('15.12.2026');
    expect(host.querySelector('h2')?.textContent).toBe('Part');
    expect(host.querySelector('strong')?.textContent).toBe('bold');
    expect(host.querySelector('img')?.getAttribute('src')).toBe('asset://media/a.png');
    expect(host.querySelector('[contenteditable]')).toBeNull();
    expect(host.dataset.marginMm).toBe('18');

    const bare = buildPrintHost(document, content, { ...DEFAULT_PRINT, title: false }, (src) => src);
    expect(bare.querySelector('.core-print-title, .core-print-date')).toBeNull();
  });

  it('sizes follow the settings, and in print only the host shows', () => {
    const css = printStyles({ fontPt: 20, marginMm: 0, title: true, date: false, wideImages: true });
    expect(css).toContain('@page { margin: 0mm; }');
    expect(css).toContain('font: 20pt/1.5 Georgia');
    expect(css).toContain('font-size: 38.0pt');
    expect(css).toContain('font-size: 17.0pt');
    expect(css).toContain('body > :not(.core-print-host) { display: none !important; }');
    expect(css).toMatch(/@media screen \{ \.core-print-host \{ display: none !important; \} \}/);
    expect(css).toContain('img { display: block; width: 100%');
    expect(printStyles(DEFAULT_PRINT)).toContain('img { max-width: 100%');
  });
});
