// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { menuItems } from '../../../editor/code/CodeMenu';
import { REDRAW_AFTER_EDIT_MS, RenderHost, type CodeRenderer, type RenderCall } from '../../../editor/renders/host';
import { renderersOf } from '../../../editor/renders/use_renders';
import { EditorEngine, type CodeBlockChanges } from '../../../editor/surface/engine';
import type { ExtensionSnapshot } from '../../../plugins/types';

interface Drawing {
  language: string;
  source: string;
  disposed: boolean;
  call: RenderCall;
}

// A renderer that records what it draws and marks its area ready.
function recorder(options: { persistent?: boolean; ready?: boolean; throws?: boolean } = {}) {
  const drawings: Drawing[] = [];
  const render = (call: RenderCall) => {
    if (options.throws === true) {
      throw new Error('broken');
    }
    const drawing: Drawing = { language: call.language, source: call.source, disposed: false, call };
    drawings.push(drawing);
    call.container.textContent = `drawn ${call.source}`;
    if (options.ready !== false) {
      call.container.classList.add('nq-ready');
    }
    return { dispose: () => void (drawing.disposed = true) };
  };
  return { drawings, render, persistent: options.persistent === true };
}

function rig(markdown: string, renderers: Record<string, ReturnType<typeof recorder>>) {
  const root = document.createElement('div');
  root.contentEditable = 'true';
  document.body.replaceChildren(root);
  const map = new Map<string, CodeRenderer>(
    Object.entries(renderers).map(([language, r]) => [language, { pluginId: 'acme.render', language, render: r.render, persistent: r.persistent, context: { id: 'ctx' } }]),
  );
  const host = new RenderHost({ renderers: () => map, objectId: () => 'obj-1', theme: () => ({ mode: 'paper', token: () => '' }) });
  const changes: string[] = [];
  // The blocks each pass was given (null: the whole region).
  const passes: (CodeBlockChanges | null)[] = [];
  const engine = new EditorEngine(root, {
    dashList: true,
    readOnly: false,
    displaySource: (s) => s,
    decorate: (region, api) => {
      passes.push(api.changed);
      host.decorate(region, api);
    },
    onChange: (md) => changes.push(md),
  });
  engine.receive(markdown, true);
  const blocks = () => Array.from(root.querySelectorAll<HTMLElement>('pre.core-code-block'));
  return { engine, root, host, changes, blocks, passes };
}

const NOTE = 'intro\n\n```mermaid\ngraph TD\n```\n\ntext\n\n```compare\na\n=====\nb\n```\n\n```js\nx\n```';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('render host passes', () => {
  it('draws each rendered language once with the call the renderer expects, and hides the code once ready', () => {
    const mermaid = recorder();
    const compare = recorder({ ready: false });
    const { blocks } = rig(NOTE, { mermaid, compare });
    expect(mermaid.drawings.map((d) => d.source)).toEqual(['graph TD']);
    expect(compare.drawings.map((d) => d.source)).toEqual(['a\n=====\nb']);
    const { call } = mermaid.drawings[0];
    expect([call.objectId, call.plugin, call.readOnly, call.theme.mode]).toEqual(['obj-1', { id: 'ctx' }, false, 'paper']);
    const [diagram, comparison, plain] = blocks();
    const area = diagram.querySelector(':scope > .core-code-render')!;
    expect(area.getAttribute('contenteditable')).toBe('false');
    expect(area.getAttribute('data-corvane-plugin')).toBe('acme.render');
    expect(diagram.classList.contains('is-rendered')).toBe(true);
    expect(comparison.classList.contains('is-rendered')).toBe(false);
    expect(plain.querySelector('.core-code-render')).toBeNull();
  });

  it('leaves unchanged blocks alone on edits elsewhere and redraws only a changed block', () => {
    const mermaid = recorder();
    const { engine, changes, blocks } = rig(NOTE, { mermaid });
    const first = blocks()[0].querySelector('.core-code-render');
    // Typing in a paragraph, then a structural edit elsewhere.
    const text = engine.text;
    engine.apply({ text: text.replace('text', 'text and more'), caret: 0 }, true);
    engine.apply({ text: engine.text + '\n\n- item', caret: 0 }, true);
    expect(mermaid.drawings).toHaveLength(1);
    expect(blocks()[0].querySelector('.core-code-render')).toBe(first);
    engine.apply({ text: engine.text.replace('graph TD', 'graph LR'), caret: 0 }, true);
    expect(mermaid.drawings.map((d) => [d.source, d.disposed])).toEqual([
      ['graph TD', true],
      ['graph LR', false],
    ]);
    expect(changes.length).toBeGreaterThan(0);
  });

  it('after an edit looks only at the code blocks it built and the ones gone', () => {
    const mermaid = recorder();
    const compare = recorder();
    const { engine, blocks, passes } = rig(NOTE, { mermaid, compare });
    expect(passes).toEqual([null]);
    const [diagram, comparison] = blocks();
    const area = diagram.querySelector('.core-code-render');
    engine.apply({ text: engine.text.replace('text', 'text and more'), caret: 0 }, true);
    expect(passes).toHaveLength(1);
    engine.apply({ text: engine.text.replace('a\n=====', 'c\n====='), caret: 0 }, true);
    expect(passes[1]).toEqual({ built: [blocks()[1]], gone: [comparison] });
    expect(compare.drawings.map((d) => [d.source, d.disposed])).toEqual([
      ['a\n=====\nb', true],
      ['c\n=====\nb', false],
    ]);
    engine.apply({ text: engine.text.replace(/```mermaid\ngraph TD\n```\n\n/, ''), caret: 0 }, true);
    expect(passes[2]).toEqual({ built: [], gone: [diagram] });
    expect(mermaid.drawings.map((d) => d.disposed)).toEqual([true]);
    expect(area!.isConnected).toBe(false);
  });

  it('redraws non-persistent renders on a refresh pass and keeps persistent ones', () => {
    const live = recorder();
    const kept = recorder({ persistent: true });
    const { engine } = rig('```live\nq\n```\n\n```kept\nk\n```', { live, kept });
    engine.decorate(true);
    engine.decorate(false);
    expect(live.drawings.map((d) => d.disposed)).toEqual([true, false]);
    expect(kept.drawings).toHaveLength(1);
  });

  it.each([
    ['a live render', '```live\nq\n```', true],
    ['only a persistent render', '```kept\nk\n```\n\n```js\nx\n```', false],
    ['no block with a renderer', 'text\n\n```js\nx\n```', false],
    ['a block whose render failed', '```bad\nx\n```', true],
  ])('wants a refresh pass only when one would draw: %s', (_, markdown, wanted) => {
    const { host } = rig(markdown, { live: recorder(), kept: recorder({ persistent: true }), bad: recorder({ throws: true }) });
    expect(host.refreshWanted()).toBe(wanted);
  });

  it('wants a refresh pass for a persistent render drawn for another object', () => {
    let objectId = 'obj-1';
    const kept = recorder({ persistent: true });
    const root = document.createElement('div');
    document.body.replaceChildren(root);
    const map = new Map<string, CodeRenderer>([['kept', { pluginId: 'p', language: 'kept', render: kept.render, persistent: true, context: {} }]]);
    const host = new RenderHost({ renderers: () => map, objectId: () => objectId, theme: () => ({ mode: 'paper', token: () => '' }) });
    const engine = new EditorEngine(root, { dashList: true, readOnly: false, displaySource: (s) => s, decorate: host.decorate, onChange: () => undefined });
    engine.receive('```kept\nk\n```', true);
    expect(host.refreshWanted()).toBe(false);
    objectId = 'obj-2';
    expect(host.refreshWanted()).toBe(true);
    engine.decorate(true);
    expect([host.refreshWanted(), kept.drawings.length]).toEqual([false, 2]);
  });

  it('moves a persistent render into its rebuilt block and disposes renders of removed blocks', () => {
    const kept = recorder({ persistent: true });
    const { engine, blocks } = rig('a\n\n```kept\nk\n```\n\nb', { kept });
    const area = blocks()[0].querySelector('.core-code-render');
    // Undo-like rebuild of the whole text: the block element is new.
    engine.receive('a\n\n```kept\nk\n```\n\nb', true);
    expect(blocks()[0].querySelector('.core-code-render')).toBe(area);
    expect(kept.drawings).toHaveLength(1);
    // An edit on both sides of the block without a blank line builds it again.
    const before = blocks()[0];
    engine.apply({ text: 'A\n```kept\nk\n```\nB', caret: 0 }, true);
    expect(blocks()[0]).not.toBe(before);
    expect(blocks()[0].querySelector('.core-code-render')).toBe(area);
    expect(kept.drawings).toHaveLength(1);
    engine.apply({ text: 'a\n\nb', caret: 0 }, true);
    expect(kept.drawings[0].disposed).toBe(true);
  });

  it('leaves no area when a render throws', () => {
    const { blocks } = rig('```bad\nx\n```', { bad: recorder({ throws: true }) });
    expect(blocks()[0].querySelector('.core-code-render')).toBeNull();
  });

  it('redraws a block after a pause in typing inside it', () => {
    const mermaid = recorder();
    const { host, blocks } = rig('```mermaid\ngraph TD\n```', { mermaid });
    const block = blocks()[0];
    block.querySelector('code')!.firstChild!.textContent = 'graph LR';
    host.codeChanged(block);
    vi.advanceTimersByTime(REDRAW_AFTER_EDIT_MS - 1);
    expect(mermaid.drawings).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(mermaid.drawings.map((d) => d.source)).toEqual(['graph TD', 'graph LR']);
  });
});

describe('updateSource from a render', () => {
  const cases: { name: string; text: unknown; edit?: string; done: boolean }[] = [
    { name: 'a new text', text: 'graph LR', done: true },
    { name: 'not a string', text: 42, done: false },
    { name: 'a fence line inside', text: 'graph LR\n```', done: false },
    { name: 'after the code changed under it', text: 'graph LR', edit: 'graph BT', done: false },
  ];
  it.each(cases)('$name', ({ text, edit, done }) => {
    const kept = recorder({ persistent: true });
    const { blocks, changes } = rig('```mermaid\ngraph TD\n```', { mermaid: kept });
    if (edit !== undefined) {
      blocks()[0].querySelector('code')!.firstChild!.textContent = edit;
    }
    expect(kept.drawings[0].call.updateSource(text)).toBe(done);
    if (done) {
      expect(changes.at(-1)).toBe('```mermaid\ngraph LR\n```');
      // The render remembered the new source: no second drawing.
      expect(kept.drawings).toHaveLength(1);
    } else {
      expect(changes).toEqual([]);
    }
  });
});

describe('renderers from the snapshot', () => {
  it('takes the first registration of a language in plugin order and skips plugins without a context', () => {
    const render = () => undefined;
    const entry = (pluginId: string, blocks: Record<string, unknown>[]) => ({ pluginId, codeBlocks: blocks }) as unknown as ExtensionSnapshot;
    const map = renderersOf(
      [
        entry('a.first', [{ id: 'chart', render, persistent: true }]),
        entry('b.second', [{ id: 'chart', render }, { id: 'table', render }]),
        entry('c.gone', [{ id: 'graph', render }]),
      ],
      (id) => (id === 'c.gone' ? undefined : ({ manifest: { id } } as never)),
    );
    expect([...map.entries()].map(([language, r]) => [language, r.pluginId, r.persistent])).toEqual([
      ['chart', 'a.first', true],
      ['table', 'b.second', false],
    ]);
  });
});

describe('Edit code in the code menu', () => {
  it('is offered first for a block showing a render, and not for others', () => {
    const { blocks } = rig('```mermaid\ngraph\n```\n\n```js\nx\n```', { mermaid: recorder() });
    const [rendered, plain] = blocks();
    const labels = (block: HTMLElement) =>
      menuItems({ menu: { block, anchor: block, kind: 'code' }, readOnly: false, onClose() {}, onCopy() {}, onAction() {}, onLanguage() {}, onEditCode() {} }, (s) => s)
        .slice(0, 2)
        .map((item) => item.label);
    expect(labels(rendered)).toEqual(['Edit code', 'Copy code']);
    expect(labels(plain)[0]).toBe('Copy code');
  });
});
