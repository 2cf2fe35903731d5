// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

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
class FakeHighlight extends Set<Range> {}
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

const highlightedText = (name: string) => Array.from(registry.get(name) ?? []).map((r) => r.toString());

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
    expect(before.map(String)).toEqual(['select', 'def', 'pass']);
    python!.querySelector('code')!.firstChild!.textContent = 'return x';
    tools.codeChanged(python!);
    const after = Array.from(registry.get(HIGHLIGHT_NAMES.keyword)!);
    expect(after.map(String)).toEqual(['select', 'return']);
    expect(after[0]).toBe(before[0]);
    tools.highlighter.highlightRegion(root);
    expect(Array.from(registry.get(HIGHLIGHT_NAMES.keyword)!)[0]).toBe(before[0]);
    expect(blockCode(sql!)).toBe('select 1');
    tools.dispose();
    expect(Object.values(HIGHLIGHT_NAMES).map((name) => registry.get(name)?.size ?? 0)).toEqual([0, 0, 0]);
  });
});
