import { readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it, vi } from 'vitest';

import { buildHelpLibrary, HELP_CHAPTERS, helpLibrary, helpPage } from '../../help/pages';
import { createSlugger, FRONT_MATTER_KEYS, helpSections, MISSING_FRONT_MATTER, parseHelpSource, slugOf } from '../../help/source';

const PUBLIC_HELP = fileURLToPath(new URL('../../public/help/', import.meta.url));

describe('slugs', () => {
  it.each([
    ['Setup', 'setup'],
    ['C++ & Rust!', 'c-rust'],
    ['  Two   blanks here ', 'two-blanks-here'],
    ['Files & links', 'files-links'],
    ['Zażółć', 'za'],
  ])('%j → %j', (heading, slug) => {
    expect(slugOf(heading)).toBe(slug);
  });

  it('numbers the repeats of one page', () => {
    const slug = createSlugger();
    expect(['Setup', 'Other', 'Setup', 'setup!'].map(slug)).toEqual(['setup', 'other', 'setup-2', 'setup-3']);
  });
});

describe('front matter', () => {
  it.each([
    ['no front matter', '# Title\ntext', MISSING_FRONT_MATTER],
    ['no closing line', '---\nid: a\ntitle: A\nkeywords: a\n', MISSING_FRONT_MATTER],
    ['no id', '---\ntitle: A\nkeywords: a\n---\nbody', FRONT_MATTER_KEYS],
    ['no keywords', '---\nid: a\ntitle: A\n---\nbody', FRONT_MATTER_KEYS],
    ['an empty title', '---\nid: a\ntitle:\nkeywords: a\n---\nbody', FRONT_MATTER_KEYS],
  ])('%s fails with its text', (_, source, error) => {
    expect(parseHelpSource(source)).toEqual({ ok: false, error });
  });

  it('reads CRLF lines, splits at the first colon and drops the leading blank space of the body', () => {
    const parsed = parseHelpSource('---\r\nid:  x \r\ntitle: A: B\r\nkeywords: one  two\r\nplugin: corvane.x\r\n---\r\n\r\n  Body\r\nline');
    expect(parsed).toEqual({
      ok: true,
      page: { id: 'x', title: 'A: B', keywords: ['one', 'two'], plugin: 'corvane.x', body: 'Body\nline' },
    });
  });
});

describe('sections', () => {
  it('starts with the page, splits at level 1-3 headings outside fences and numbers repeated slugs', () => {
    const page = { id: 'p', title: 'Page', keywords: ['k1', 'k2'], plugin: null, body: 'intro\n## Setup\na\n```\n# not a heading\n```\n#### deep\n### Setup\nb' };
    expect(helpSections(page)).toEqual([
      { pageId: 'p', pageTitle: 'Page', heading: 'Page', slug: '', text: 'intro', keywords: 'k1 k2' },
      { pageId: 'p', pageTitle: 'Page', heading: 'Setup', slug: 'setup', text: 'a\n```\n# not a heading\n```\n#### deep', keywords: 'k1 k2' },
      { pageId: 'p', pageTitle: 'Page', heading: 'Setup', slug: 'setup-2', text: 'b', keywords: 'k1 k2' },
    ]);
  });
});

describe('the manual', () => {
  it('loads every page of the contents with its id and title, in chapter order', () => {
    const { pages } = helpLibrary();
    expect(pages.map((p) => p.id)).toEqual(HELP_CHAPTERS.flatMap((c) => c.pages));
    expect(pages).toHaveLength(25);
    const titles = Object.fromEntries(pages.map((p) => [p.id, p.title]));
    expect(titles).toMatchObject({
      'getting-started': 'Getting started',
      containers: 'Organising your work',
      'kinds-of-items': 'Kinds of items',
      plugins: 'About plugins',
      'plugin-calendar': 'Calendar integrations',
      'plugin-work-models': 'Tasks, Issues and Projects',
      'plugin-views': 'Views and Dashboards',
      'market-plugins': 'Market plugins',
      settings: 'Settings',
    });
    for (const page of pages) {
      expect(page.plugin !== null, page.id).toBe(page.id.startsWith('plugin-'));
    }
    expect(helpPage('plugin-whiteboard')?.plugin).toBe('corvane.whiteboard');
  });

  it('leaves out a page that fails to load and reports it', () => {
    const report = vi.fn();
    const library = buildHelpLibrary(
      { 'a.md': '---\nid: a\ntitle: A\nkeywords: k\n---\n# H', 'b.md': 'no front matter' },
      [{ title: 'C', pages: ['a', 'b'] }],
      report,
    );
    expect(library.pages.map((p) => p.id)).toEqual(['a']);
    expect(library.sections.map((s) => s.slug)).toEqual(['', 'h']);
    expect(report).toHaveBeenCalledWith('b.md', MISSING_FRONT_MATTER);
  });

  it('shows the first page for an unknown id', () => {
    expect(helpPage('no-such-page')?.id).toBe('getting-started');
  });

  it('links only to headings that exist and media that have a light and a dark file', () => {
    const { pages, sections } = helpLibrary();
    const ids = new Set(pages.map((p) => p.id));
    const targets = new Set(sections.map((s) => `${s.pageId}#${s.slug}`));
    let files: string[] = [];
    try {
      files = readdirSync(PUBLIC_HELP);
    } catch {
      files = [];
    }
    for (const page of pages) {
      for (const [, id, slug] of page.body.matchAll(/\]\(help:([^)#]+)(?:#([^)]+))?\)/g)) {
        expect(ids.has(id!), `${page.id} → ${id}`).toBe(true);
        if (slug !== undefined) {
          expect(targets.has(`${id}#${slug}`), `${page.id} → ${id}#${slug}`).toBe(true);
        }
      }
      for (const [, name, ext] of page.body.matchAll(/\((?:\/)?help\/([^)]+)\.(webp|webm)\)/g)) {
        expect(files, `${page.id}: ${name}.${ext}`).toContain(`${name}.${ext}`);
        expect(files, `${page.id}: ${name}.dark.${ext}`).toContain(`${name}.dark.${ext}`);
      }
    }
  });
});
