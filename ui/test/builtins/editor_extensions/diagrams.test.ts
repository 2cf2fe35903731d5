import { describe, expect, it } from 'vitest';

import { DARK_TEXT, LIGHT_TEXT, parseColour, settingColour, toHex } from '../../../builtins/editor-extensions/colour';
import { compareSnippets } from '../../../builtins/editor-extensions/compare';
import { diagramSetup, ownTheme, type PageLook } from '../../../builtins/editor-extensions/diagram_config';
import { DiagramDrawer, withBackground, type DiagramRenderer } from '../../../builtins/editor-extensions/diagram_draw';
import { DEFAULT_SETTINGS, readSettings, storeColour, type DiagramSettings } from '../../../builtins/editor-extensions/settings';

const PAGE: Record<string, string> = {
  '--corvane-surface': '#202020',
  '--corvane-raised': '#303030',
  '--corvane-hover': 'rgba(255, 255, 255, 0.5)',
  '--corvane-border': '#444',
  '--corvane-text': '#eeeeee',
  '--corvane-muted': '#999999',
  '--corvane-accent': '#7557e8',
  '--corvane-highlight-yellow': '#fff3a3',
  '--corvane-warning': '#e0a000',
};

function page(night: boolean, tokens: Record<string, string> = PAGE): PageLook {
  return { night, token: (name) => tokens[name] ?? '' };
}

const settings = (over: Partial<DiagramSettings> = {}): DiagramSettings => ({ ...DEFAULT_SETTINGS, ...over });

describe('diagram configuration', () => {
  const cases: {
    name: string;
    source?: string;
    night?: boolean;
    page?: PageLook;
    settings?: Partial<DiagramSettings>;
    theme: string;
    vars?: Record<string, unknown>;
    noVars?: string[];
    fixedLight?: boolean;
    background?: string | null;
  }[] = [
    {
      name: 'page colours for auto in the page mode',
      night: true,
      page: page(true),
      theme: 'base',
      vars: { darkMode: true, background: '#202020', primaryColor: '#303030', clusterBkg: '#909090', nodeBorder: '#7557e8', noteBorderColor: '#e0a000', clusterBorder: '#444444' },
    },
    { name: 'no page colours when the mode differs', night: false, page: page(true), theme: 'neutral', noVars: ['primaryColor'] },
    { name: 'no page colours when one is missing', night: true, page: page(true, { ...PAGE, '--corvane-warning': '' }), theme: 'dark', noVars: ['primaryColor'] },
    { name: 'no page colours for a set theme', night: false, page: page(false), settings: { theme: 'forest' }, theme: 'forest', noVars: ['primaryColor'] },
    {
      name: 'front matter theme keeps its own and ignores set colours',
      source: '---\nconfig:\n  theme: forest\n---\nflowchart TD\n  A --> B',
      settings: { colours: { nodeFill: '#ffffff', line: '#ff0000', background: '#000000' } },
      theme: 'neutral',
      noVars: ['primaryColor', 'lineColor'],
      background: null,
    },
    {
      name: 'a light fill picks dark node text',
      settings: { colours: { nodeFill: '#f0f0f0' } },
      theme: 'neutral',
      vars: { primaryColor: '#f0f0f0', stateBkg: '#f0f0f0', nodeTextColor: DARK_TEXT, actorTextColor: DARK_TEXT },
    },
    { name: 'a dark fill picks light node text', settings: { colours: { nodeFill: '#203040' } }, theme: 'neutral', vars: { primaryTextColor: LIGHT_TEXT } },
    { name: 'a set node text wins', settings: { colours: { nodeFill: '#203040', nodeText: '#abcdef' } }, theme: 'neutral', vars: { primaryTextColor: '#abcdef' } },
    { name: 'set colours override page colours', night: true, page: page(true), settings: { colours: { line: '#00ff00' } }, theme: 'base', vars: { lineColor: '#00ff00', arrowheadColor: '#00ff00' } },
    { name: 'night without page colours', night: true, page: page(true, {}), theme: 'dark', fixedLight: false },
    { name: 'a light own theme in night', source: '%%{init: {"theme": "forest"}}%%\ngraph TD', night: true, theme: 'dark', fixedLight: true },
    { name: 'a dark own theme in night', source: '%%{init: {"theme": "dark"}}%%\ngraph TD', night: true, theme: 'dark', fixedLight: false },
    { name: 'a set theme without background in night', night: true, settings: { theme: 'default' }, theme: 'default', fixedLight: true },
    { name: 'a set theme with background in night', night: true, settings: { theme: 'default', colours: { background: '#111111' } }, theme: 'default', fixedLight: false, background: '#111111' },
  ];
  it.each(cases)('$name', (c) => {
    const night = c.night ?? false;
    const setup = diagramSetup(c.source ?? 'flowchart TD\n  A --> B', night, settings(c.settings), c.page ?? page(night, {}));
    expect(setup.config.theme).toBe(c.theme);
    for (const [name, value] of Object.entries(c.vars ?? {})) {
      expect(setup.config.themeVariables?.[name], name).toBe(value);
    }
    for (const name of c.noVars ?? []) {
      expect(setup.config.themeVariables?.[name], name).toBeUndefined();
    }
    if (c.fixedLight !== undefined) {
      expect(setup.fixedLight).toBe(c.fixedLight);
    }
    if (c.background !== undefined) {
      expect(setup.background).toBe(c.background);
    }
  });

  it('reads look and layout from the settings', () => {
    const setup = diagramSetup('graph TD', false, settings({ handDrawn: true, elk: true }), page(false, {}));
    expect([setup.config.look, setup.config.layout]).toEqual(['handDrawn', 'elk']);
  });

  it.each([
    ['---\ntheme: forest\n---\ngraph', 'forest'],
    ['%%{ init: { \'theme\': \'dark\' } }%%\ngraph', 'dark'],
    ['graph TD\n  theme: x', null],
    ['graph\n---\ntheme: forest\n---', null],
  ])('own theme of %j is %j', (source, theme) => {
    expect(ownTheme(source)).toBe(theme);
  });
});

describe('settings and colours', () => {
  function memory() {
    const values = new Map<string, unknown>();
    return { values, get: (k: string) => values.get(k), set: (k: string, v: unknown) => void values.set(k, v), delete: (k: string) => void values.delete(k) };
  }

  it('stores a valid colour in lower case and refuses anything else', () => {
    const storage = memory();
    expect(storeColour(storage, 'nodeFill', '#AABBCC')).toBe(true);
    expect(storeColour(storage, 'line', '#abc')).toBe(false);
    expect(storeColour(storage, 'line', 'red')).toBe(false);
    expect(Object.fromEntries(storage.values)).toEqual({ 'mermaid.color.nodeFill': '#aabbcc' });
  });

  it('reads unknown themes as auto and ignores malformed stored colours', () => {
    const storage = memory();
    storage.set('mermaid.theme', 'sepia');
    storage.set('mermaid.handDrawn', 'yes');
    storage.set('mermaid.color.line', '#12345');
    storage.set('mermaid.color.groupFill', '#ABCDEF');
    expect(readSettings(storage)).toEqual({ theme: 'auto', handDrawn: false, elk: false, colours: { groupFill: '#abcdef' } });
  });

  it.each([
    ['#fff', '#ffffff'],
    ['rgb(10, 20, 30)', '#0a141e'],
    ['rgba(0, 0, 0, 0.5)', '#808080'],
    ['rgb(255 0 0 / 50%)', '#ff8080'],
    ['#00000080', '#7f7f7f'],
  ])('resolves %s over white to %s', (text, hex) => {
    expect(toHex(parseColour(text)!)).toBe(hex);
  });

  it('accepts only six-digit setting colours', () => {
    expect([settingColour('#A1B2C3'), settingColour('#a1b2c'), settingColour(7)]).toEqual(['#a1b2c3', null, null]);
  });
});

describe('comparison', () => {
  const kinds = (source: string) => compareSnippets(source).entries.map((e) => [e.kind, e.left ?? null, e.right ?? null]);

  it('without a separator lists every line as removed', () => {
    const comparison = compareSnippets('one\ntwo');
    expect([comparison.separated, comparison.marked]).toEqual([false, true]);
    expect(kinds('one\ntwo')).toEqual([
      ['removed', 'one', null],
      ['removed', 'two', null],
    ]);
  });

  it('gives changed pairs first, then removed, then added lines, per run', () => {
    expect(kinds('keep\nold 1\nold 2\nold 3\nend\r\n=====\nkeep\nnew 1\nend\nextra')).toEqual([
      ['same', 'keep', 'keep'],
      ['changed', 'old 1', 'new 1'],
      ['removed', 'old 2', null],
      ['removed', 'old 3', null],
      ['same', 'end', 'end'],
      ['added', null, 'extra'],
    ]);
  });

  it('splits at the first separator only, trimmed', () => {
    const comparison = compareSnippets('a\n  =====  \nb\n=====\nc');
    expect([comparison.earlier, comparison.later]).toEqual([['a'], ['b', '=====', 'c']]);
  });

  it('marks nothing past 2,000 lines', () => {
    const lines = (n: number, tag: string) => Array.from({ length: n }, (_, i) => `${tag} ${i}`).join('\n');
    const comparison = compareSnippets(`${lines(1500, 'a')}\n=====\n${lines(600, 'b')}`);
    expect([comparison.marked, comparison.entries.length, comparison.earlier.length, comparison.later.length]).toEqual([false, 0, 1500, 600]);
  });
});

describe('diagram drawing', () => {
  function fake() {
    const calls: { id: string; text: string; config: Record<string, unknown> }[] = [];
    let config: Record<string, unknown> = {};
    const renderer: DiagramRenderer = {
      initialize: (c) => void (config = c),
      render: async (id, text) => {
        calls.push({ id, text, config });
        if (text.includes('bad')) {
          throw new Error('Parse error on line 1');
        }
        return { svg: `<svg style="max-width: 10px;">${text}</svg>` };
      },
    };
    let loads = 0;
    const drawer = new DiagramDrawer(async () => {
      loads += 1;
      return renderer;
    }, null);
    return { drawer, calls, loads: () => loads };
  }
  const setup = diagramSetup('graph', false, DEFAULT_SETTINGS, page(false, {}));

  it('draws the same diagram once for two notes, one at a time, strict and not started on load', async () => {
    const { drawer, calls, loads } = fake();
    const [a, b] = await Promise.all([drawer.draw('graph A', setup), drawer.draw('graph A', setup)]);
    await drawer.draw('graph A', setup);
    expect(a).toBe(b);
    expect(calls.map((c) => c.id)).toEqual(['corvane-mermaid-0']);
    expect(calls[0].config).toMatchObject({ securityLevel: 'strict', startOnLoad: false, suppressErrorRendering: true, theme: 'neutral' });
    expect(loads()).toBe(1);
  });

  it('keeps the 64 most recently used diagrams', async () => {
    const { drawer, calls } = fake();
    for (let i = 0; i < 64; i++) {
      await drawer.draw(`graph ${i}`, setup);
    }
    await drawer.draw('graph 0', setup);
    await drawer.draw('graph 64', setup);
    expect(drawer.cache.size).toBe(64);
    await drawer.draw('graph 0', setup);
    await drawer.draw('graph 1', setup);
    expect(calls.map((c) => c.text).slice(64)).toEqual(['graph 64', 'graph 1']);
  });

  it('passes errors on, caches nothing for them, and retries a failed load', async () => {
    const { drawer, calls } = fake();
    await expect(drawer.draw('bad', setup)).rejects.toThrow('Parse error on line 1');
    await expect(drawer.draw('bad', setup)).rejects.toThrow('Parse error');
    expect(calls).toHaveLength(2);
    let attempts = 0;
    const flaky = new DiagramDrawer(async () => {
      attempts += 1;
      if (attempts === 1) {
        throw new Error('chunk failed');
      }
      return { initialize() {}, render: async () => ({ svg: '<svg></svg>' }) };
    }, null);
    await expect(flaky.draw('graph', setup)).rejects.toThrow('chunk failed');
    await expect(flaky.draw('graph', setup)).resolves.toBe('<svg></svg>');
  });

  it('sets a chosen background on the SVG root', () => {
    expect(withBackground('<svg id="x" style="max-width: 10px;"><g/></svg>', '#112233')).toBe('<svg id="x" style="max-width: 10px; background-color: #112233;"><g/></svg>');
    expect(withBackground('<svg id="x"><g style="a"/></svg>', '#112233')).toBe('<svg id="x" style="background-color: #112233;"><g style="a"/></svg>');
  });
});
