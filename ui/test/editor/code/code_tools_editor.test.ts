// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { formatActionById } from '../../../editor/code/actions';
import { menuItems } from '../../../editor/code/CodeMenu';
import { CODE_LANGUAGES } from '../../../editor/code/detect';
import { HIGHLIGHT_NAMES } from '../../../editor/code/highlight';
import { CodeToolsController, DETECT_DELAY_MS, blockCode } from '../../../editor/code/tools';
import { EditorEngine } from '../../../editor/surface/engine';

function rig(markdown: string) {
  const root = document.createElement('div');
  root.contentEditable = 'true';
  document.body.replaceChildren(root);
  const tools = new CodeToolsController();
  const changes: string[] = [];
  const engine = new EditorEngine(root, {
    dashList: true,
    readOnly: false,
    displaySource: (s) => s,
    decorate: tools.decorate,
    onCodeChange: tools.codeChanged,
    onChange: (md) => changes.push(md),
  });
  engine.receive(markdown, true);
  const blocks = () => Array.from(root.querySelectorAll<HTMLElement>('pre.core-code-block'));
  return { engine, root, tools, changes, blocks };
}

// A stand-in for the page's highlight registry, which the test DOM lacks.
class FakeHighlight extends Set<AbstractRange> {}
const registry = new Map<string, FakeHighlight>();

beforeEach(() => {
  vi.useFakeTimers();
  registry.clear();
  vi.stubGlobal('CSS', { highlights: registry });
  vi.stubGlobal('Highlight', FakeHighlight);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const rangeText = (r: AbstractRange) => (r.startContainer as Text).data.slice(r.startOffset, r.endOffset);
const highlightedText = (name: string) => Array.from(registry.get(name) ?? []).map(rangeText);

describe('language detection in the editor', () => {
  it('sets the language 700 ms after the last edit, with an undo step', () => {
    const { tools, blocks, changes, engine } = rig('a\n\n```\nSELECT id\nFROM t\n```\n\nb');
    const block = blocks()[0]!;
    tools.codeChanged(block);
    vi.advanceTimersByTime(DETECT_DELAY_MS - 1);
    tools.codeChanged(block);
    vi.advanceTimersByTime(DETECT_DELAY_MS - 1);
    expect(changes).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(changes).toEqual(['a\n\n```sql\nSELECT id\nFROM t\n```\n\nb']);
    expect(blocks()[0]!.getAttribute('data-lang')).toBe('sql');
    expect(highlightedText(HIGHLIGHT_NAMES.keyword)).toEqual(['SELECT', 'FROM']);
    engine.undo();
    expect(changes[changes.length - 1]).toBe('a\n\n```\nSELECT id\nFROM t\n```\n\nb');
  });

  it('never re-detects a chosen language and detects at once on blur', () => {
    const { tools, blocks, changes } = rig('```text\nSELECT 1 FROM t\n```\n\n```\n{"a": 1}\n```');
    const [chosen, open] = blocks();
    tools.codeChanged(chosen!);
    tools.codeChanged(open!);
    tools.flush();
    expect(changes).toEqual(['```text\nSELECT 1 FROM t\n```\n\n```json\n{"a": 1}\n```']);
    vi.advanceTimersByTime(DETECT_DELAY_MS);
    expect(changes).toHaveLength(1);
  });
});

describe('highlighting', () => {
  it('rescans only the changed block and clears what it added', () => {
    const { tools, blocks, root } = rig('```sql\nselect 1\n```\n\n```python\ndef f(): pass\n```');
    const [sql, python] = blocks();
    const before = Array.from(registry.get(HIGHLIGHT_NAMES.keyword)!);
    expect(before.map(rangeText)).toEqual(['select', 'def', 'pass']);
    python!.querySelector('code')!.firstChild!.textContent = 'return x';
    tools.codeChanged(python!);
    const after = Array.from(registry.get(HIGHLIGHT_NAMES.keyword)!);
    expect(after.map(rangeText)).toEqual(['select', 'return']);
    expect(after[0]).toBe(before[0]);
    tools.highlighter.highlightRegion(root);
    expect(Array.from(registry.get(HIGHLIGHT_NAMES.keyword)!)[0]).toBe(before[0]);
    expect(blockCode(sql!)).toBe('select 1');
    tools.dispose();
    expect(Object.values(HIGHLIGHT_NAMES).map((name) => registry.get(name)?.size ?? 0)).toEqual([0, 0, 0]);
  });

  it('after an edit colours the blocks it built and clears the ones it removed, leaving the others', () => {
    const { engine } = rig('```sql\nselect 1\n```\n\ntext\n\n```python\ndef f(): pass\n```');
    const keywords = () => Array.from(registry.get(HIGHLIGHT_NAMES.keyword)!);
    const [select, def, pass] = keywords();
    engine.apply({ text: engine.text.replace('text', 'more text'), caret: 0 }, true);
    expect(keywords()).toEqual([select, def, pass]);
    engine.apply({ text: engine.text.replace('select 1', 'select 2'), caret: 0 }, true);
    expect(keywords().map(rangeText)).toEqual(['def', 'pass', 'select']);
    expect(keywords().slice(0, 2)).toEqual([def, pass]);
    engine.apply({ text: engine.text.replace(/\n\n```python[^]*$/, ''), caret: 0 }, true);
    expect(keywords().map(rangeText)).toEqual(['select']);
  });
});

describe('code and language menus', () => {
  it('applies format actions with refusals as notices', () => {
    const { tools, blocks, changes } = rig('```json\n{"a":1,"a":2}\n```\n\n```\nb\na\n```');
    const [json, lines] = blocks();
    const notices: string[] = [];
    tools.applyAction(json!, formatActionById('json-pretty')!, (m) => notices.push(m));
    expect(notices).toEqual(['The key “a” appears twice; formatting would drop one.']);
    tools.applyAction(lines!, formatActionById('lower-case')!, (m) => notices.push(m));
    expect(changes).toEqual([]);
    tools.applyAction(lines!, formatActionById('sort-lines')!, (m) => notices.push(m));
    expect(changes).toEqual(['```json\n{"a":1,"a":2}\n```\n\n```\na\nb\n```']);
    tools.setLanguage(blocks()[1]!, 'text');
    expect(changes[changes.length - 1]).toBe('```json\n{"a":1,"a":2}\n```\n\n```text\na\nb\n```');
  });

  it('offers the items each opener should', () => {
    const { blocks } = rig('```json\n{}\n```\n\n```go\nx\n```');
    const [json, go] = blocks();
    const props = (block: HTMLElement, kind: 'code' | 'format' | 'language', readOnly = false) => ({
      menu: { block, anchor: block, kind },
      readOnly,
      onClose: () => undefined,
      onCopy: () => undefined,
      onAction: () => undefined,
      onLanguage: () => undefined,
    });
    const keys = (p: ReturnType<typeof props>) => menuItems(p, (s) => s).map((i) => i.key);
    expect(keys(props(json!, 'code')).slice(0, 3)).toEqual(['copy', 'json-pretty', 'json-minify']);
    expect(keys(props(go!, 'format'))[0]).toBe('sort-lines');
    expect(keys(props(go!, 'code', true))).toEqual(['copy']);
    const languages = menuItems(props(go!, 'language'), (s) => s);
    expect(languages.map((i) => i.key)).toEqual([...CODE_LANGUAGES]);
    expect(languages.filter((i) => i.checked).map((i) => i.key)).toEqual(['go']);
  });
});
