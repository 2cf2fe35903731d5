// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';

import { drawComparison } from '../../../builtins/editor-extensions/compare_block';
import { framed, renderDiagram } from '../../../builtins/editor-extensions/diagram_block';
import { DiagramDrawer } from '../../../builtins/editor-extensions/diagram_draw';
import { HexField } from '../../../builtins/editor-extensions/DiagramSettings';
import { svgElement } from '../../../builtins/editor-extensions/svg_tools';
import { fitted, zoomed } from '../../../builtins/editor-extensions/viewer';
import type { RenderCall } from '../../../editor/renders/host';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const t = (text: string, values?: Record<string, unknown>) => text.replace(/\{(\w+)\}/g, (_, name: string) => String(values?.[name] ?? ''));

function call(source: string, storage: Record<string, unknown> = {}): RenderCall {
  const container = document.createElement('div');
  document.body.replaceChildren(container);
  return {
    container,
    language: 'mermaid',
    source,
    objectId: 'o',
    plugin: { storage: { get: (k: string) => storage[k] }, i18n: { t }, ui: { notice() {}, exportBinaryAs: async () => null } },
    theme: { mode: 'paper', token: () => '' },
    readOnly: false,
    updateSource: () => false,
  };
}

function drawer(svg: (text: string) => string) {
  return new DiagramDrawer(async () => ({
    initialize() {},
    render: async (_id: string, text: string) => {
      if (text.startsWith('bad')) {
        throw new Error(`Parse error: <b>${text}</b>`);
      }
      return { svg: svg(text) };
    },
  }), document);
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  document.documentElement.removeAttribute('data-corvane-mode');
  document.documentElement.className = '';
});

describe('diagram render', () => {
  it('draws the SVG with its action bar and marks the area ready', async () => {
    const c = call('graph TD');
    renderDiagram(c, drawer(() => '<svg viewBox="0 0 100 50"><g><text>A</text></g></svg>'));
    await settle();
    const element = c.container.querySelector('.core-mermaid-diagram')!;
    expect(element.querySelector('svg')).not.toBeNull();
    expect(Array.from(element.querySelectorAll('.core-mermaid-actions button')).map((b) => [b.textContent, b.getAttribute('title')])).toEqual([
      ['Expand', 'Full screen — scroll to zoom, drag to move'],
      ['Copy image', 'Copy as a PNG picture, ready to paste into mail or a document'],
      ['SVG', 'Save as SVG…'],
      ['PNG', 'Save as PNG…'],
    ]);
    expect(c.container.classList.contains('nq-ready')).toBe(true);
  });

  it('puts a cached diagram in at once, framed by its view box', async () => {
    const draw = drawer(() => '<svg viewBox="0 0 200 80" width="100%" style="max-width: 200px;"><g><text>A</text></g></svg>');
    const first = call('graph TD');
    renderDiagram(first, draw);
    expect(first.container.classList.contains('nq-ready')).toBe(false);
    await settle();
    expect(first.container.classList.contains('nq-ready')).toBe(true);
    const again = call('graph TD');
    renderDiagram(again, draw);
    expect(again.container.classList.contains('nq-ready')).toBe(true);
    const frame = again.container.querySelector<HTMLElement>('.core-mermaid-diagram > .core-mermaid-frame')!;
    expect([frame.style.aspectRatio, frame.style.maxWidth]).toEqual(['200 / 80', '200px']);
    expect(frame.querySelector(':scope > svg text')!.textContent).toBe('A');
  });

  it('puts a cached picture no render shows in again as it is, and a copy of one on show', async () => {
    const draw = drawer(() => '<svg viewBox="0 0 200 80"><g><text>A</text></g></svg>');
    const first = call('graph LR');
    renderDiagram(first, draw);
    await settle();
    const shown = first.container.querySelector('svg')!;
    // The first note is closed (its area left the page), another shows the diagram.
    const second = call('graph LR');
    renderDiagram(second, draw);
    expect(second.container.querySelector('svg')).toBe(shown);
    const third = call('graph LR');
    const both = document.createElement('div');
    both.append(second.container, third.container);
    document.body.replaceChildren(both);
    renderDiagram(third, draw);
    const copy = third.container.querySelector('svg')!;
    expect(copy).not.toBe(shown);
    expect(copy.outerHTML).toBe(shown.outerHTML);
    expect(second.container.querySelector('svg')).toBe(shown);
  });

  it('frames an SVG by its pixel width and leaves one without a view box unframed', () => {
    const cases: [string, string | null][] = [
      ['<svg viewBox="0 0 30 10" width="300" height="100"></svg>', '300px'],
      ['<svg viewBox="0 0 30 10" width="100%"></svg>', ''],
      ['<svg width="300"></svg>', null],
      ['<svg viewBox="0 0 0 10"></svg>', null],
    ];
    for (const [text, maxWidth] of cases) {
      const svg = svgElement(document, text)!;
      const out = framed(document, svg);
      expect(out === svg ? null : (out as HTMLElement).style.maxWidth).toBe(maxWidth);
    }
  });

  it('shows a failure as text and leaves the code visible', async () => {
    const c = call('bad <img src=x onerror=alert(1)>');
    renderDiagram(c, drawer(() => ''));
    await settle();
    const element = c.container.querySelector('.core-mermaid-diagram')!;
    expect(element.classList.contains('core-mermaid-diagram-error')).toBe(true);
    expect(element.textContent).toBe("Mermaid couldn't render this diagram: Parse error: <b>bad <img src=x onerror=alert(1)></b>");
    expect(element.querySelector('img, b')).toBeNull();
    expect(c.container.classList.contains('nq-ready')).toBe(false);
  });

  it('draws nothing once disposed while drawing', async () => {
    const c = call('graph TD');
    const render = renderDiagram(c, drawer(() => '<svg></svg>'));
    render.dispose();
    await settle();
    expect(c.container.innerHTML).toBe('');
    expect(c.container.classList.contains('nq-ready')).toBe(false);
  });

  it('puts a light palette on a soft panel in night mode', async () => {
    document.documentElement.setAttribute('data-corvane-mode', 'dark');
    const c = call('graph TD', { 'mermaid.theme': 'forest' });
    renderDiagram(c, drawer(() => '<svg></svg>'));
    await settle();
    expect(c.container.querySelector('.core-mermaid-diagram')!.classList.contains('has-fixed-light-theme')).toBe(true);
  });

  it('keeps no script, handler or script address from the drawn SVG', () => {
    const svg = svgElement(
      document,
      '<svg><script>alert(1)</script><a href=" javascript:alert(1)"><text onclick="x()">A</text></a><foreignObject><div><img src="x" onerror="y()"></div></foreignObject></svg>',
    )!;
    const html = svg.outerHTML;
    expect(html).not.toMatch(/script|onclick|onerror|javascript:/i);
    expect(svg.querySelector('text')!.textContent).toBe('A');
  });
});

describe('comparison render', () => {
  it('shows both panes with a row per entry and the separator note', () => {
    const two = drawComparison(document, 'a\nb\n=====\na\nc', t);
    const rows = (el: Element) => Array.from(el.querySelectorAll('.core-code-comparison-pane')).map((pane) => [pane.querySelector('h4')!.textContent, Array.from(pane.querySelectorAll('li')).map((li) => `${li.className}:${li.textContent}`)]);
    expect(rows(two)).toEqual([
      ['Previous version', ['is-same:a', 'is-changed:b']],
      ['New version', ['is-same:a', 'is-changed:c']],
    ]);
    expect(two.querySelector('.core-code-comparison-note')).toBeNull();
    const one = drawComparison(document, 'x', t);
    expect(rows(one)[1]).toEqual(['New version', ['is-removed is-empty:']]);
    expect(one.querySelector('.core-code-comparison-note')!.textContent).toBe('Add a ===== line between the two snippets.');
  });
});

describe('viewer geometry', () => {
  it('opens fitted and centred, and zooms around the pointer within its limits', () => {
    const view = fitted({ width: 1000, height: 800 }, { width: 500, height: 200 });
    expect(view).toEqual({ scale: 1.84, x: 40, y: 216 });
    const pointer = { x: 300, y: 300 };
    const zoom = zoomed(view, -200, pointer.x, pointer.y);
    expect(zoom.scale).toBeCloseTo(1.84 * Math.exp(0.3));
    // The picture point under the pointer stays there.
    const before = (pointer.x - view.x) / view.scale;
    expect((pointer.x - zoom.x) / zoom.scale).toBeCloseTo(before);
    expect(zoomed(view, 1e6, 0, 0).scale).toBe(0.1);
    expect(zoomed(view, -1e6, 0, 0).scale).toBe(20);
  });
});

describe('Hex field', () => {
  it('stores six digits in lower case at once and marks other values invalid', async () => {
    const host = document.createElement('div');
    document.body.replaceChildren(host);
    const root = createRoot(host);
    const stored: string[] = [];
    await act(async () => root.render(<HexField value="" onValid={(v) => stored.push(v)} onClose={() => {}} t={t} />));
    const input = host.querySelector('input')!;
    const type = async (value: string) => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setter.call(input, value);
      await act(async () => input.dispatchEvent(new Event('input', { bubbles: true })));
    };
    await type('#abc');
    expect([stored, input.getAttribute('aria-invalid')]).toEqual([[], 'true']);
    await type('#A1B2C3');
    expect([stored, input.getAttribute('aria-invalid')]).toEqual([['#a1b2c3'], 'false']);
    expect([input.maxLength, input.placeholder]).toEqual([7, '#336699']);
    await act(async () => root.unmount());
  });
});
